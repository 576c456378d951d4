// The digest the kept copies are proved by: SHA-256 as every other tool computes it, fed in
// pieces or at once, and ready for the next contents once read.
#include "platform/db/content_digest.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using db::detail::ContentDigest;

QByteArray hex(const QByteArray& digest) { return digest.toHex(); }

TEST(ContentDigest, IsSha256OfWhatWasAddedWhetherInPiecesOrAtOnce)
{
    struct Case {
        QByteArray contents;
        QByteArray sha256;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(ContentDigest::hash(c.contents)), c.sha256) << c.contents.size() << " bytes";
        ContentDigest pieces;
        for (qsizetype at = 0; at < c.contents.size(); at += 4093)
            pieces.addData(c.contents.mid(at, 4093));
        EXPECT_EQ(hex(pieces.result()), c.sha256) << c.contents.size() << " bytes in pieces";
    }
}

TEST(ContentDigest, StartsAfreshOnceItsResultIsRead)
{
    ContentDigest digest;
    digest.addData("stale");
    ASSERT_EQ(digest.result().size(), 32);
    digest.addData("abc");
    EXPECT_EQ(hex(digest.result()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
