/*
 * Derives the database's path and its data source attributes from the program's folder.
 */
#include "data/reference_tables.h"

namespace reference {

QByteArray executableFolder(const QByteArray& executablePath)
{
    // "/opt/app/prog" gives "/opt/app", "/prog" gives "/", and "/a//prog" gives "/a//"; a path
    // without any "/" gives an empty folder.
    const qsizetype last = executablePath.lastIndexOf('/');
    if (last < 0)
        return {};
    if (last > 0 && executablePath.at(last - 1) != '/')
        return executablePath.left(last);
    return executablePath.left(last + 1);
}

QByteArray databasePath(const QByteArray& folder) { return folder + "/" + kDatabaseFileName; }

QByteArray dataSourceAttributes(const QByteArray& folder)
{
    QByteArray list;
    auto entry = [&list](const QByteArray& text) {
        list += text;
        list += '\0';
    };
    entry(QByteArray("DSN=") + kDataSourceName);
    entry("Driver=ODBCJT32.DLL");
    entry("DBQ=" + databasePath(folder));
    entry("Description=");
    entry("FIL=MS Access");
    entry("UID=");
    // The last entry has its own NUL already; this second one in a row marks the end of the list.
    list += '\0';
    return list;
}

} // namespace reference
