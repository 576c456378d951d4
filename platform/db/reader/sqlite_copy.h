#pragma once
// The statement database's side of a table's copy: the table created with the declared types the
// lookups compare by, its rows inserted, everything of one copy committed together, and the
// staging database a copy SQLite puts in list order is read into first.

#include "platform/db/shared/table_info.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

namespace db::reader {

// Runs the statement. Throws EDatabaseError with SQLite's reason.
void execute(sqlite3* lite, const QByteArray& statement);

// The table in that schema, with the position column where one is given.
QByteArray createStatement(const shared::TableInfo& table, const QByteArray& schema,
                           const QString& positionColumn = {});
// An insert of one row of the table, a parameter a column, and one for the position column
// last where the table has one.
QByteArray insertStatement(const shared::TableInfo& table, const QByteArray& schema, bool withPosition = false);

// An index on the copy for the lookups that select by those columns; none when one is missing.
void createIndex(sqlite3* lite, const shared::TableInfo& table, const QStringList& columns);

class Prepared {
public:
    // Throws EDatabaseError with SQLite's reason.
    Prepared(sqlite3* lite, const QByteArray& statement);
    ~Prepared();
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Everything of one copy commits together or not at all, the new table included.
class Transaction {
public:
    explicit Transaction(sqlite3* lite);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    sqlite3* lite_;
    bool committed_ = false;
};

// Where the reader cannot put a copy's rows in list order itself (a selecting column that is not
// text), they are read into a staging database first and moved in SQLite's order after the last
// row has come, each row where its name belongs.
class Staging {
public:
    explicit Staging(sqlite3* lite);
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

private:
    sqlite3* lite_;
};

} // namespace db::reader
