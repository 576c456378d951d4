#include "support/bare_road_list.h"

#include "platform/db/shared/sqlite_functions.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFont>
#include <QLineEdit>
#include <QStringList>
#include <QStringListModel>
#include <QWidget>

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace bench {
namespace {

// The road statement's shape, each inner lookup a plain scalar sub-query.
constexpr char kRoadStatement[] =
    "select * from address where cityno = (select cityno from city where citynm = ?)"
    " and areano = (select areano from block where areanm = ? and cityno = (select cityno from city where citynm = ?))";

void execute(sqlite3* database, const std::string& statement)
{
    char* error = nullptr;
    if (sqlite3_exec(database, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "sqlite3_exec failed";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// Copies the rows a query on the engine's database reads into a table of the bare database.
void copyRows(sqlite3* engine, const char* select, sqlite3* own, const char* insert, int columns)
{
    sqlite3_stmt* from = nullptr;
    sqlite3_stmt* to = nullptr;
    if (sqlite3_prepare_v2(engine, select, -1, &from, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(own, insert, -1, &to, nullptr) != SQLITE_OK) {
        sqlite3_finalize(from);
        throw std::runtime_error(std::string("cannot copy rows: ") + select);
    }
    while (sqlite3_step(from) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c)
            sqlite3_bind_text(to, c + 1, reinterpret_cast<const char*>(sqlite3_column_text(from, c)),
                              sqlite3_column_bytes(from, c), SQLITE_TRANSIENT);
        sqlite3_step(to);
        sqlite3_reset(to);
    }
    sqlite3_finalize(from);
    sqlite3_finalize(to);
}

// The three tables in a database of its own, their rows in the order the engine stores them (so
// a district's roads come in list order), the roads indexed as the engine's copy is. Their text
// compares as Access text does, letter case and trailing blanks aside, as every lookup must:
// the index's walk compares each entry so. The engine's database is only read.
sqlite3* copyTables(sqlite3* engine, BareRoadList::Text comparison)
{
    sqlite3* own = nullptr;
    if (sqlite3_open(":memory:", &own) != SQLITE_OK || db::shared::registerAccessFunctions(own) != SQLITE_OK)
        throw std::runtime_error("cannot open the bare database");
    const std::string text = comparison == BareRoadList::Text::AsAccessComparesIt
        ? std::string(" TEXT COLLATE ") + db::shared::kTextCollation
        : std::string(" TEXT");
    execute(own, "CREATE TABLE city (cityno" + text + ", citynm" + text + ")");
    execute(own, "CREATE TABLE block (cityno" + text + ", areano" + text + ", areanm" + text + ", codeno" + text + ")");
    execute(own,
            "CREATE TABLE address (CODENO" + text + ", CITYNO" + text + ", areano" + text + ", roadno" + text
                + ", roadnm" + text + ")");
    execute(own, "BEGIN");
    copyRows(engine, "SELECT cityno, citynm FROM city ORDER BY rowid", own, "INSERT INTO city VALUES (?, ?)", 2);
    copyRows(engine, "SELECT cityno, areano, areanm, codeno FROM block ORDER BY rowid", own,
             "INSERT INTO block VALUES (?, ?, ?, ?)", 4);
    copyRows(engine, "SELECT CODENO, CITYNO, areano, roadno, roadnm FROM address ORDER BY rowid", own,
             "INSERT INTO address VALUES (?, ?, ?, ?, ?)", 5);
    execute(own, "COMMIT");
    execute(own, "CREATE INDEX address_by_district ON address (CITYNO, areano)");
    return own;
}

QFont bandFont()
{
    QFont font(QStringLiteral("AR PL UMing TW"));
    font.setPixelSize(16);
    return font;
}

} // namespace

BareRoadList::BareRoadList(sqlite3* engineDatabase, Text comparison)
{
    database_ = copyTables(engineDatabase, comparison);
    if (sqlite3_prepare_v2(database_, kRoadStatement, -1, &roads_, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(database_));
    window_ = std::make_unique<QWidget>();
    window_->setFont(bandFont());
    window_->resize(485, 205);
    roadBox_ = new QComboBox(window_.get());
    roadBox_->setEditable(true);
    roadBox_->setGeometry(317, 50, 145, 24);
    roadNames_ = new QStringListModel(roadBox_);
    roadBox_->setModel(roadNames_);
    line_ = new QLineEdit(window_.get());
    line_->setGeometry(9, 136, 465, 24);
    window_->show();
    QApplication::processEvents();
}

BareRoadList::~BareRoadList()
{
    sqlite3_finalize(roads_);
    sqlite3_close(database_);
}

void BareRoadList::refill(const QString& city, const QString& district)
{
    const QByteArray cityText = city.toUtf8();
    const QByteArray districtText = district.toUtf8();
    sqlite3_reset(roads_);
    sqlite3_bind_text(roads_, 1, cityText.constData(), int(cityText.size()), SQLITE_STATIC);
    sqlite3_bind_text(roads_, 2, districtText.constData(), int(districtText.size()), SQLITE_STATIC);
    sqlite3_bind_text(roads_, 3, cityText.constData(), int(cityText.size()), SQLITE_STATIC);
    QElapsedTimer stage;
    stage.start();
    const auto lap = [&stage] {
        const qint64 ns = stage.nsecsElapsed();
        stage.start();
        return ns;
    };
    QStringList names;
    while (sqlite3_step(roads_) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(roads_, 4)),
                                   sqlite3_column_bytes(roads_, 4));
    shares_.walkNs += lap();
    roadNames_->setStringList(names);
    roadBox_->setCurrentIndex(-1);
    roadBox_->clearEditText();
    line_->setText(city + district);
    shares_.fillNs += lap();
    QApplication::processEvents(); // the repaint
    shares_.paintNs += lap();
    ++shares_.refills;
}

int BareRoadList::roads() const { return roadNames_->rowCount(); }

} // namespace bench
