#include "support/bare_road_list.h"

#include <QApplication>
#include <QComboBox>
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

constexpr char kSchema[] = "bare_floor";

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

// The three tables with plain text columns, their rows in the order the engine stores them
// (so a district's roads come in list order), the roads indexed as the engine's copy is.
void copyTables(sqlite3* engine)
{
    const std::string to = std::string(kSchema) + ".";
    execute(engine, "ATTACH ':memory:' AS " + std::string(kSchema));
    execute(engine, "CREATE TABLE " + to + "city (cityno TEXT, citynm TEXT)");
    execute(engine, "CREATE TABLE " + to + "block (cityno TEXT, areano TEXT, areanm TEXT, codeno TEXT)");
    execute(engine, "CREATE TABLE " + to + "address (CODENO TEXT, CITYNO TEXT, areano TEXT, roadno TEXT, roadnm TEXT)");
    execute(engine, "INSERT INTO " + to + "city SELECT cityno, citynm FROM city ORDER BY rowid");
    execute(engine, "INSERT INTO " + to + "block SELECT cityno, areano, areanm, codeno FROM block ORDER BY rowid");
    execute(engine, "INSERT INTO " + to + "address SELECT CODENO, CITYNO, areano, roadno, roadnm FROM address ORDER BY rowid");
    execute(engine, "CREATE INDEX " + to + "address_by_district ON address (CITYNO, areano)");
}

sqlite3* takeOut(sqlite3* engine)
{
    sqlite3_int64 size = 0;
    unsigned char* image = sqlite3_serialize(engine, kSchema, &size, 0);
    execute(engine, "DETACH " + std::string(kSchema));
    sqlite3* own = nullptr;
    if (!image || sqlite3_open(":memory:", &own) != SQLITE_OK
        || sqlite3_deserialize(own, "main", image, size, size, SQLITE_DESERIALIZE_FREEONCLOSE) != SQLITE_OK)
        throw std::runtime_error("cannot set up the bare copy of the tables");
    execute(own, "PRAGMA mmap_size = 1073741824"); // read in place, as the engine reads its copies
    return own;
}

QFont bandFont()
{
    QFont font(QStringLiteral("AR PL UMing TW"));
    font.setPixelSize(16);
    return font;
}

} // namespace

BareRoadList::BareRoadList(sqlite3* engineDatabase)
{
    copyTables(engineDatabase);
    database_ = takeOut(engineDatabase);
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
    QStringList names;
    while (sqlite3_step(roads_) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(roads_, 4)), sqlite3_column_bytes(roads_, 4));
    roadNames_->setStringList(names);
    roadBox_->setCurrentIndex(-1);
    roadBox_->clearEditText();
    line_->setText(city + district);
    QApplication::processEvents(); // the repaint
}

int BareRoadList::roads() const { return roadNames_->rowCount(); }

} // namespace bench
