#pragma once
// Texts are Unicode strings; where the system counts bytes it counts them as the text would
// take in code page 950 (Big5), the code page its limits and widths were set for.
#include <QByteArray>
#include <QString>

namespace base::cp950 {

// Bytes the text takes in code page 950. A character with no code page 950 form counts two.
int byteLength(const QString& text);

// The longest leading part of text, in whole characters, that fits into maxBytes.
QString fittingPrefix(const QString& text, int maxBytes);

// Removes every leading and trailing character whose code is 0x20 or less (the blank and the
// control characters). The full-width blank stays.
QString trimmed(const QString& text);

// A file name (bytes, as the file system holds them) as a text to show: UTF-8 where the bytes
// are UTF-8, else code page 950 where they are that (a name from an old Windows share), else
// UTF-8 with replacement characters. For messages only: the bytes themselves name the file.
QString fileNameForDisplay(const QByteArray& bytes);

} // namespace base::cp950
