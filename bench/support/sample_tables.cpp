#include "support/sample_tables.h"

#include "data/reference_tables.h"
#include "platform/db/TQuery.h"
#include "platform/db/shared/list_positions.h"

#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace bench {
namespace {

sqlite3* lastOpened = nullptr;

int remember(sqlite3* database, char**, const sqlite3_api_routines*)
{
    lastOpened = database;
    return SQLITE_OK;
}

// A sample file whole; its rows are split one at a time while they are inserted, so that
// nothing of them stays behind in the heap to be counted as the window's memory.
QByteArray readSampleFile(const char* name)
{
    QFile file(QStringLiteral(PROJECT1_SAMPLE_DATA "/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read ") + name);
    return file.readAll();
}

QStringList splitRow(QByteArrayView line)
{
    return QString::fromUtf8(line).remove(QLatin1Char('\r')).split(QLatin1Char(','));
}

void execute(sqlite3* database, const QString& statement)
{
    char* error = nullptr;
    if (sqlite3_exec(database, statement.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "sqlite3_exec failed";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// Where the engine's copy keeps its rows in list order, they are staged here first and moved
// in as the table reader moves them (db::shared::moveInListOrder). The staging is a file, and
// the sort spills to files: what the reader does in a process of its own leaves nothing behind
// in the heap of this one to be counted as the window's memory.
constexpr char kStaging[] = "bench_staging";

bool keepsListPositions(sqlite3* database, const QString& table, const QString& orderColumn)
{
    const QByteArray probe = "SELECT " + db::shared::quotedName(db::shared::listPositionColumn(orderColumn)) + " FROM "
        + db::shared::quotedName(table) + " LIMIT 0";
    sqlite3_stmt* statement = nullptr;
    const bool keeps = sqlite3_prepare_v2(database, probe.constData(), -1, &statement, nullptr) == SQLITE_OK;
    sqlite3_finalize(statement);
    return keeps;
}

QStringList quotedColumns(const QStringList& columns)
{
    QStringList quoted;
    for (const QString& column : columns)
        quoted << QString::fromUtf8(db::shared::quotedName(column));
    return quoted;
}

class Insert {
public:
    Insert(sqlite3* database, const QString& table, const QStringList& columns) : database_(database)
    {
        const QStringList marks(columns.size(), QStringLiteral("?"));
        const QByteArray text =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, quotedColumns(columns).join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                .toUtf8();
        if (sqlite3_prepare_v2(database, text.constData(), -1, &statement_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(database));
    }
    ~Insert() { sqlite3_finalize(statement_); }
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;

    void row(const QStringList& values)
    {
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QByteArray value = values[i].toUtf8();
            sqlite3_bind_text(statement_, int(i + 1), value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(statement_) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(database_));
        sqlite3_reset(statement_);
    }

private:
    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
};

// Inserts the rows of a sample file into a table, times over; in each copy after the first the
// marked columns get the copy's own mark. Returns the rows inserted.
long insertSampleRows(sqlite3* database, const QString& table, const QByteArray& text, const QStringList& columns,
                      int times, const QStringList& markedColumns)
{
    QList<bool> marked;
    for (const QString& column : columns)
        marked << markedColumns.contains(column, Qt::CaseInsensitive);
    Insert insert(database, table, columns);
    // Copies of a road are named as streets of one name often are told apart: 甲, 乙, 丙, ...
    static const QString marks = QString::fromUtf8("甲乙丙丁戊己庚辛壬癸");
    long inserted = 0;
    for (int copy = 0; copy < times; ++copy) {
        for (qsizetype start = text.indexOf('\n') + 1; start > 0 && start < text.size();) {
            qsizetype end = text.indexOf('\n', start);
            if (end < 0)
                end = text.size();
            const QByteArrayView line = QByteArrayView(text).sliced(start, end - start);
            start = end + 1;
            if (line.trimmed().isEmpty())
                continue;
            QStringList values = splitRow(line);
            for (qsizetype c = 0; copy > 0 && c < values.size() && c < marked.size(); ++c)
                if (marked[c])
                    values[c] += marks.at(copy - 1);
            insert.row(values);
            ++inserted;
        }
    }
    return inserted;
}

// The staged rows in list order, as a table of the staging file named `ordered`, made in a
// child process as the table reader makes them in its own: the sort and its collator take
// nothing of this process's memory.
void orderInChildProcess(const QString& stagingFile, const QString& staged, const QString& ordered, QStringList columns,
                         const QString& orderColumn, const QStringList& groupColumns)
{
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start the process that orders the rows");
    if (child == 0) {
        int code = 1;
        sqlite3* lite = nullptr;
        if (sqlite3_open(stagingFile.toUtf8().constData(), &lite) == SQLITE_OK) {
            try {
                execute(lite,
                        QStringLiteral("CREATE TABLE \"%1\" (%2)")
                            .arg(ordered,
                                 quotedColumns(columns << db::shared::listPositionColumn(orderColumn))
                                     .join(QStringLiteral(", "))));
                columns.removeLast();
                db::shared::moveInListOrder(lite, db::shared::quotedName(staged), db::shared::quotedName(ordered),
                                            columns, orderColumn, groupColumns);
                code = 0;
            } catch (...) {
            }
        }
        sqlite3_close(lite);
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the rows could not be put in list order");
}

// The schema that holds the engine's copy of a table: the first but the staging one.
QString schemaOf(sqlite3* database, const QString& table)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "SELECT schema FROM pragma_table_list WHERE name = ? COLLATE NOCASE AND schema <> ?",
                       -1, &statement, nullptr);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(statement, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, kStaging, -1, SQLITE_STATIC);
    QString schema;
    if (sqlite3_step(statement) == SQLITE_ROW)
        schema = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    if (schema.isEmpty())
        throw std::runtime_error("the engine holds no copy of " + name.toStdString());
    return schema;
}

// The engine holds each copy as an image of a fixed size, read in place; the benchmark's rows
// need room to grow. The schema is taken out and put back with room (resizable), or at its
// size as the engine holds it.
void reimage(sqlite3* database, const QString& schema, bool resizable)
{
    const QByteArray name = schema.toUtf8();
    sqlite3_int64 size = 0;
    unsigned char* image = sqlite3_serialize(database, name.constData(), &size, 0);
    if (!image)
        throw std::runtime_error("cannot take out the copy in " + name.toStdString());
    const unsigned flags = SQLITE_DESERIALIZE_FREEONCLOSE | (resizable ? SQLITE_DESERIALIZE_RESIZEABLE : 0);
    if (sqlite3_deserialize(database, name.constData(), image, size, size, flags) != SQLITE_OK)
        throw std::runtime_error("cannot put back the copy in " + name.toStdString());
    if (!resizable)
        execute(database,
                QStringLiteral("PRAGMA %1.mmap_size = %2")
                    .arg(QString::fromUtf8(db::shared::quotedName(schema)))
                    .arg(qint64(1) << 30));
}

// The statements that make the table's indexes again, once each is dropped: the table reader
// indexes a copy after its rows are in, so the benchmark's rows should not be indexed one by one.
QStringList dropIndexes(sqlite3* database, const QString& table)
{
    const QString schema = QString::fromUtf8(db::shared::quotedName(schemaOf(database, table)));
    sqlite3_stmt* statement = nullptr;
    const QByteArray list =
        QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
                       " AND tbl_name = ? COLLATE NOCASE")
            .arg(schema)
            .toUtf8();
    sqlite3_prepare_v2(database, list.constData(), -1, &statement, nullptr);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(statement, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    QStringList indexes, remake;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        indexes << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        // "CREATE INDEX <name> ON ..." made in the copy's own schema
        remake << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)))
                      .replace(QStringLiteral("CREATE INDEX "), QStringLiteral("CREATE INDEX %1.").arg(schema));
    }
    sqlite3_finalize(statement);
    for (const QString& index : indexes)
        execute(database,
                QStringLiteral("DROP INDEX %1.%2").arg(schema, QString::fromUtf8(db::shared::quotedName(index))));
    return remake;
}

long fillAsRead(sqlite3* database, const QString& name, const QByteArray& text, const QStringList& columns, int times,
                const QStringList& markedColumns)
{
    const QString live = QString::fromUtf8(db::shared::quotedName(name));
    execute(database, QStringLiteral("DELETE FROM %1").arg(live));
    return insertSampleRows(database, live, text, columns, times, markedColumns);
}

long fillInListOrder(sqlite3* database, const QString& stagingFile, const QString& name, const QByteArray& text,
                     const QStringList& columns, int times, const QStringList& markedColumns,
                     const QString& orderColumn, const QStringList& groupColumns)
{
    const QString live = QString::fromUtf8(db::shared::quotedName(name));
    const QString staged = QStringLiteral("%1.%2").arg(QLatin1String(kStaging), live);
    const QString ordered = name + QStringLiteral(".ordered");
    const QString list = quotedColumns(columns).join(QStringLiteral(", "));
    execute(database, QStringLiteral("CREATE TABLE %1 (%2)").arg(staged, list));
    execute(database, QStringLiteral("BEGIN"));
    const long inserted = insertSampleRows(database, staged, text, columns, times, markedColumns);
    execute(database, QStringLiteral("COMMIT"));
    orderInChildProcess(stagingFile, name, ordered, columns, orderColumn, groupColumns);
    const QStringList indexes = dropIndexes(database, name);
    execute(database, QStringLiteral("DELETE FROM %1").arg(live));
    const QString withPositions = list + QStringLiteral(", ")
        + QString::fromUtf8(db::shared::quotedName(db::shared::listPositionColumn(orderColumn)));
    execute(database,
            QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3.\"%4\" ORDER BY rowid")
                .arg(live, withPositions, QLatin1String(kStaging), ordered));
    for (const QString& index : indexes)
        execute(database, index);
    return inserted;
}

// Replaces a table's rows with those of its sample file, times over. Where the engine's copy
// keeps its rows in list order, they are staged in a file, ordered there, and moved in.
long fill(sqlite3* database, const QString& stagingFile, const char* table, const char* file, int times,
          const QStringList& markedColumns, const QString& orderColumn, const QStringList& groupColumns = {})
{
    if (times < 1 || times > 11)
        throw std::runtime_error("a table is filled one to eleven times");
    const QByteArray text = readSampleFile(file);
    const QStringList columns = splitRow(QByteArrayView(text).first(text.indexOf('\n')));
    const QString name = QString::fromLatin1(table);
    const QString schema = schemaOf(database, name);
    reimage(database, schema, true);
    const long inserted = keepsListPositions(database, name, orderColumn)
        ? fillInListOrder(database, stagingFile, name, text, columns, times, markedColumns, orderColumn, groupColumns)
        : fillAsRead(database, name, text, columns, times, markedColumns);
    reimage(database, schema, false);
    return inserted;
}

} // namespace

void rememberOpenedDatabases() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&remember)); }

sqlite3* lastOpenedDatabase() { return lastOpened; }

long fillFromSampleData(sqlite3* database, int times)
{
    if (!database)
        throw std::runtime_error("no statement database was opened");
    const QTemporaryDir scratch;
    const QString stagingFile = scratch.filePath(QStringLiteral("staging.db"));
    execute(database,
            QStringLiteral("ATTACH '%1' AS %2")
                .arg(QString(stagingFile).replace(QLatin1Char('\''), QStringLiteral("''")), QLatin1String(kStaging)));
    execute(database, QStringLiteral("PRAGMA %1.journal_mode = OFF").arg(QLatin1String(kStaging)));
    fill(database, stagingFile, "city", "city.csv", 1, {}, QStringLiteral("citynm"));
    fill(database, stagingFile, "block", "block.csv", 1, {}, QStringLiteral("areanm"));
    const long roads = fill(database, stagingFile, "address", "address.csv", times,
                            {QStringLiteral("roadno"), QStringLiteral("roadnm")}, QStringLiteral("roadnm"),
                            reference::kRoadIndexColumns);
    execute(database, QStringLiteral("DETACH %1").arg(QLatin1String(kStaging)));
    return roads;
}

void copyAllTables()
{
    db::TQuery query(QStringLiteral("CopyAll"), QStringLiteral("DB1"));
    for (const char* table : {"city", "block", "address"}) {
        query.setSql(QStringLiteral("select * from ") + QString::fromLatin1(table));
        query.open();
        query.close();
    }
}

} // namespace bench
