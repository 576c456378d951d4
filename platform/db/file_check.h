#pragma once
// What the engine can see of a database file before the driver touches it.

#include <QByteArray>
#include <QString>

namespace db::detail {

struct DatabaseFile {
    QByteArray location; // the path as the file system names it, bytes unconverted
    QString path; // the same, decoded for messages only
    int pageSize = 4096;
    int bytesPerChar = 2; // Jet 3 text is one byte a character, later formats two
    QString identity; // device, inode, size, modification and change times: the same string while the file is unchanged
};

// The identity the file at that path (its bytes, unconverted) has now; empty when it cannot be seen.
QString fileIdentity(const QByteArray& location);

// The identity of the file open at that descriptor; empty when it cannot be seen.
QString openFileIdentity(int fd);

// Checks that the file is a regular, readable file with a known Access header whose size is a
// whole number of its pages. Throws EDatabaseError with the reason, naming the file.
DatabaseFile checkDatabaseFile(const QByteArray& location);

} // namespace db::detail
