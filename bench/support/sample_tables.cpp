#include "support/sample_tables.h"

#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QStringList>

#include <sqlite3.h>

#include <stdexcept>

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

class Insert {
public:
    Insert(sqlite3* database, const QString& table, const QStringList& columns) : database_(database)
    {
        QStringList names, marks;
        for (const QString& column : columns) {
            names << QLatin1Char('"') + column + QLatin1Char('"');
            marks << QStringLiteral("?");
        }
        const QByteArray text = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                    .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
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

// Fills a table from its file, times over; in each copy after the first the marked columns
// get the copy's own mark.
long fill(sqlite3* database, const char* table, const char* file, int times, const QStringList& markedColumns)
{
    if (times < 1 || times > 11)
        throw std::runtime_error("a table is filled one to eleven times");
    const QByteArray text = readSampleFile(file);
    const qsizetype headerEnd = text.indexOf('\n');
    const QStringList columns = splitRow(QByteArrayView(text).first(headerEnd));
    QList<bool> marked;
    for (const QString& column : columns)
        marked << markedColumns.contains(column, Qt::CaseInsensitive);
    execute(database, QStringLiteral("DELETE FROM \"%1\"").arg(QString::fromLatin1(table)));
    Insert insert(database, QString::fromLatin1(table), columns);
    // Copies of a road are named as streets of one name often are told apart: 甲, 乙, 丙, ...
    static const QString marks = QString::fromUtf8("甲乙丙丁戊己庚辛壬癸");
    long inserted = 0;
    for (int copy = 0; copy < times; ++copy) {
        for (qsizetype start = headerEnd + 1; start < text.size();) {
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

} // namespace

void rememberOpenedDatabases()
{
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&remember));
}

sqlite3* lastOpenedDatabase() { return lastOpened; }

long fillFromSampleData(sqlite3* database, int times)
{
    if (!database)
        throw std::runtime_error("no statement database was opened");
    execute(database, QStringLiteral("BEGIN"));
    fill(database, "city", "city.csv", 1, {});
    fill(database, "block", "block.csv", 1, {});
    const long roads = fill(database, "address", "address.csv", times, {QStringLiteral("roadno"), QStringLiteral("roadnm")});
    execute(database, QStringLiteral("COMMIT"));
    return roads;
}

} // namespace bench
