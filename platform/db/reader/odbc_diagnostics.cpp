/*
 * Walks the diagnostic records of an ODBC handle and joins the messages that pass as printable
 * text, leaving out the rest.
 */
#include "platform/db/reader/odbc_diagnostics.h"

#include <QStringList>

#include <sql.h>
#include <sqlext.h>

namespace db::reader {
namespace {

bool readable(const QString& text)
{
    // A replacement character means the bytes were not UTF-8, so the message would be garbage to a
    // reader.
    if (text.isEmpty() || text.contains(QChar::ReplacementCharacter))
        return false;
    for (const QChar c : text)
        if (!c.isPrint() && !c.isSpace())
            return false;
    return true;
}

} // namespace

QString diagnostics(short handleType, void* handle)
{
    QStringList messages;
    // Records count from 1; the first call that fails, normally for want of a further record, ends
    // the walk.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLCHAR text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, record, state, &native, text, sizeof text, &length)))
            break;
        const QString message = QString::fromUtf8(reinterpret_cast<const char*>(text)).trimmed();
        if (readable(message))
            messages << message;
    }
    return messages.join(QStringLiteral("; "));
}

} // namespace db::reader
