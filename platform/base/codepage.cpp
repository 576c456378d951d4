/*
 * Measures and cuts Unicode texts by the bytes they would take in code page 950, and turns file
 * names into text to show. Measuring and cutting both step through a text with charBytes, so they
 * agree on what one character is and how wide it is. ASCII is answered without iconv; other
 * characters go through one shared converter that has no lock, which ties these calls to one
 * thread.
 */
#include "platform/base/codepage.h"

#include <QStringDecoder>

#include <iconv.h>

#include <array>
#include <cerrno>
#include <optional>

namespace base::cp950 {
namespace {

// One converter for the life of the process; the window runs on one thread.
class Converter {
public:
    Converter() : cd_(iconv_open("CP950", "UTF-8")) {}
    ~Converter()
    {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Bytes of one character (one code point, given as UTF-8), or 2 when it has no form.
    int bytesOf(const QByteArray& utf8)
    {
        // Without a converter, each character beyond ASCII counts two, the width of a double-byte
        // Big5 character.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return 2;
        // Returns the descriptor to its initial state, so that an earlier conversion that failed
        // cannot influence this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::array<char, 8> out{};
        char* in = const_cast<char*>(utf8.constData());
        size_t inLeft = static_cast<size_t>(utf8.size());
        char* outPtr = out.data();
        size_t outLeft = out.size();
        if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return 2;
        return static_cast<int>(out.size() - outLeft);
    }

private:
    iconv_t cd_;
};

int charBytes(const QString& text, qsizetype& i)
{
    const QChar c = text.at(i);
    if (c.unicode() < 0x80) {
        ++i;
        return 1;
    }
    const qsizetype length = (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    static Converter converter;
    const int bytes = converter.bytesOf(text.mid(i, length).toUtf8());
    // Steps over both halves of a surrogate pair, or over one unit otherwise; the callers' loops
    // rely on this to move on.
    i += length;
    return bytes;
}

// The text of bytes that are code page 950 throughout, or nothing.
std::optional<QString> fromCp950(const QByteArray& bytes)
{
    const iconv_t cd = iconv_open("UTF-8", "CP950");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray utf8(bytes.size() * 2 + 4, '\0'); // UTF-8 takes at most 1.5 times the bytes
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* out = utf8.data();
    size_t outLeft = static_cast<size_t>(utf8.size());
    const bool whole = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    if (!whole)
        return std::nullopt;
    // outLeft is the room not used. Four bytes holding two Han characters get a buffer of 12, fill
    // 6 of it, and are cut to 12 - 6 = 6.
    utf8.truncate(utf8.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(utf8);
}

bool isTrimmed(QChar c) { return c.unicode() <= 0x20; }

} // namespace

int byteLength(const QString& text)
{
    int bytes = 0;
    for (qsizetype i = 0; i < text.size();)
        bytes += charBytes(text, i);
    return bytes;
}

QString fittingPrefix(const QString& text, int maxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A trial position: i moves only once the character is known to fit. With maxBytes 5,
        // three double-byte characters keep two, since the third would make 6.
        qsizetype next = i;
        const int b = charBytes(text, next);
        if (bytes + b > maxBytes)
            break;
        bytes += b;
        i = next;
    }
    return text.left(i);
}

QString fileNameForDisplay(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error, where a decoder with state would
    // wait for more bytes.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return fromCp950(bytes).value_or(text);
}

QString trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    // For a text of blanks only, begin has reached end and the result is empty.
    return text.mid(begin, end - begin);
}

} // namespace base::cp950
