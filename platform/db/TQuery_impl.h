#pragma once
// What an open query holds: its statement on the statement database, for its fields to read.

#include "platform/db/TQuery.h"

#include <QString>

struct sqlite3_stmt;

namespace db {

class TDatabase;

struct TQuery::Impl {
    sqlite3_stmt* statement = nullptr;
    TDatabase* database = nullptr;
    bool eof = true;
    bool onFirstRow = false; // nothing to run again to get back there
};

// A column of the statement's current row, read as the fields read it: its text (a null
// QString for a null), and its place in a list order (-1 where it holds none).
QString columnText(sqlite3_stmt* statement, int column);
qint64 columnPlace(sqlite3_stmt* statement, int column);

} // namespace db
