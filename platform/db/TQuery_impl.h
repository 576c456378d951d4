#pragma once
// What an open query holds: its statement on the statement database, for its fields to read.

#include "platform/db/TQuery.h"

struct sqlite3_stmt;

namespace db {

class TDatabase;

struct TQuery::Impl {
    sqlite3_stmt* statement = nullptr;
    TDatabase* database = nullptr;
    bool eof = true;
    bool onFirstRow = false; // nothing to run again to get back there
};

} // namespace db
