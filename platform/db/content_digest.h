#pragma once
// SHA-256 of a file's or a kept copy's contents, through OpenSSL's libcrypto. A start digests the
// database file and each kept copy it takes (a few MB); libcrypto uses the processor's SHA
// instructions where there are any and is an order of magnitude faster there than Qt's own
// implementation (QCryptographicHash), whose time the clerk would wait for at every start.

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace db::detail {

class ContentDigest {
public:
    ContentDigest();
    ~ContentDigest();
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;

    void addData(QByteArrayView bytes);
    // The 32 bytes of the digest of everything added, empty when it could not be taken (no
    // memory); the digest then starts afresh.
    QByteArray result();

    static QByteArray hash(QByteArrayView bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
    bool failed_ = false;
};

} // namespace db::detail
