#pragma once
// What the ODBC driver says about a failure, as text a message can carry.

#include <QString>

namespace db::reader {

// The readable diagnostic records of an ODBC handle, joined; empty when there are none or they
// are not text.
QString diagnostics(short handleType, void* handle);

} // namespace db::reader
