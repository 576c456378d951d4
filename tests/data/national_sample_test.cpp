// The national sample: names beyond the basic plane, the copy ahead of the lookup tables, and
// the forms clerks type.
#include "data/list_helpers.h"
#include "platform/base/list_order.h"
#include "platform/controls/errorbox.h"
#include "platform/db/TDatabase_impl.h"
#include "platform/db/TQuery.h"
#include "platform/db/TStringField.h"
#include "support/case_names.h"
#include "support/form_fixture.h"
#include "support/sample_data.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

using listhelpers::entries;
using listhelpers::pick;
using listhelpers::s;
using testsupport::FormFixture;
using testsupport::typeText;

namespace {

struct SampleRoad {
    QString city, district, road;
};

// The roads of the national sample with a character beyond U+FFFF, with their city and district.
std::vector<SampleRoad> roadsBeyondTheBasicPlane()
{
    std::map<QString, QString> cities;
    for (const QStringList& row : testsupport::sampleRows(QStringLiteral("city.csv")))
        cities[row.value(0)] = row.value(1);
    std::map<QString, QString> districts;
    for (const QStringList& row : testsupport::sampleRows(QStringLiteral("block.csv")))
        districts[row.value(0) + QLatin1Char('/') + row.value(1)] = row.value(2);
    std::vector<SampleRoad> found;
    for (const QStringList& row : testsupport::sampleRows(QStringLiteral("address.csv"))) {
        const QString road = row.value(4);
        if (std::any_of(road.begin(), road.end(), [](QChar c) { return c.isHighSurrogate(); }))
            found.push_back({cities[row.value(1)], districts[row.value(1) + QLatin1Char('/') + row.value(2)], road});
    }
    return found;
}

} // namespace

TEST(NationalSample, ListsAndComposesTheNamesBeyondTheBasicPlaneWhole)
{
    const std::vector<SampleRoad> roads = roadsBeyondTheBasicPlane();
    ASSERT_EQ(roads.size(), 20u);
    FormFixture fixture(QStringLiteral("commondb1.mdb"));
    TForm1& form = fixture.form();
    for (const SampleRoad& r : roads) {
        pick(*form.CB_city, r.city);
        pick(*form.CB_Block, r.district);
        EXPECT_TRUE(entries(*form.CB_Address).contains(r.road)) << r.road.toStdString();
        pick(*form.CB_Address, r.road);
        EXPECT_EQ(form.Ed6->text(), r.city + r.district + r.road);
    }
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
}

// After the first paint the lookups' tables are copied while the window is idle, the road
// table with the index its statement selects by; a pick then finds them ready.
// The wait ends when the copies are in or the reader has stopped working ahead (its own watch
// ends a reader that makes no progress), not after a time that a loaded machine may exhaust;
// only the turns before the copies are asked for are counted.
TEST(CopyAhead, CopiesTheLookupTablesWhileTheWindowIsIdle)
{
    FormFixture fixture;
    TForm1& form = fixture.form();
    constexpr int kTurnsBeforeTheRequest = 500;
    const auto copyingAhead = [&] {
        const auto& reader = db::detail::DatabaseInternals::of(form.DB1).reader;
        return reader && reader->copyingAhead();
    };
    bool asked = false;
    for (int turn = 0; !form.DB1.hasCopy(QStringLiteral("address")); ++turn) {
        asked = asked || copyingAhead();
        if (asked ? !copyingAhead() : turn >= kTurnsBeforeTheRequest)
            break;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    for (const char* table : {"city", "block", "address"})
        EXPECT_TRUE(form.DB1.hasCopy(QString::fromLatin1(table))) << table;

    db::TQuery indexes(QStringLiteral("Qy9"), QStringLiteral("DB1"));
    db::TStringField column(QStringLiteral("Qy9name"), QStringLiteral("name"), 30);
    indexes.addField(column);
    indexes.setSql(QStringLiteral("select name from pragma_index_info('address_lookup')"));
    indexes.open();
    QStringList columns;
    for (; !indexes.eof(); indexes.next())
        columns << column.asString();
    EXPECT_EQ(columns, (QStringList{QStringLiteral("CITYNO"), QStringLiteral("areano")}));

    // Each copy keeps each row's place in the list order of the names its list shows, so that a
    // list is filled without comparing names.
    for (const auto& [table, shown] : {std::pair{"city", "citynm"}, {"block", "areanm"}, {"address", "roadnm"}}) {
        db::TQuery rows(QStringLiteral("Qy9"), QStringLiteral("DB1"));
        db::TStringField name(QStringLiteral("Qy9name"), QString::fromLatin1(shown), 30);
        rows.addField(name);
        rows.setSql(QStringLiteral("select * from %1 order by \"%2.position\"")
                        .arg(QString::fromLatin1(table), QString::fromLatin1(shown)));
        rows.open();
        QStringList names;
        bool numbered = true;
        for (; !rows.eof(); rows.next()) {
            names << name.asString();
            numbered = numbered && name.listPosition() == names.size();
        }
        EXPECT_TRUE(numbered) << table;
        QStringList sorted = names;
        base::listorder::sort(sorted);
        EXPECT_EQ(names, sorted) << table;
        EXPECT_GT(names.size(), 0) << table;
    }

    pick(*form.CB_city, s("臺北市"));
    pick(*form.CB_Block, s("中正區"));
    EXPECT_GT(form.CB_Address->count(), 0);
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
}

namespace {

// The line of the three lists' boxes, as the composition writes it when only they are filled.
QString listedLine(const TForm1& form)
{
    return form.CB_city->text().trimmed() + form.CB_Block->text().trimmed() + form.CB_Address->text().trimmed();
}

struct SpelledStep {
    const char* box;
    const char* typed; // typed character by character into the box, whose text is selected
    const char* field; // what the box shows then
    int listedBelow; // entries in the list below it afterwards (-1: not checked)
};

} // namespace

// Clerks type 台 where the lists write 臺 (and the reverse), and half-width digits where they
// write full-width ones: the completion finds the item, keeps what was typed, and the lookups
// find the rows of the name as the box shows it. The line follows the boxes at every character.
TEST(NationalSample, CompletesAndLooksUpTheFormsClerksType)
{
    FormFixture fixture(QStringLiteral("commondb1.mdb"));
    TForm1& form = fixture.form();
    const std::map<std::string, vcl::TComboBox*> boxes{
        {"city", form.CB_city}, {"district", form.CB_Block}, {"road", form.CB_Address}};
    const SpelledStep steps[] = {
        {"city", "台北", "台北市", 12}, {"district", "中正", "中正區", -1}, {"road", "八德路1", "八德路1段", -1},
        {"city", "新北", "新北市", 29}, {"district", "瑞芳", "瑞芳區", -1}, {"road", "臺電", "臺電新邨", -1},
    };
    for (const SpelledStep& step : steps) {
        vcl::TComboBox* box = boxes.at(step.box);
        form.ED->setFocus();
        box->setFocus(); // the box is entered with its text selected
        const QString typed = s(step.typed);
        for (QChar c : typed) {
            typeText(box, QString(c));
            EXPECT_EQ(form.Ed6->text(), listedLine(form)) << step.typed;
        }
        EXPECT_EQ(box->text(), s(step.field)) << step.typed;
        if (step.listedBelow >= 0) {
            EXPECT_EQ(box == form.CB_city ? form.CB_Block->count() : form.CB_Address->count(), step.listedBelow)
                << step.typed;
        }
        if (box == form.CB_Block) {
            EXPECT_GT(form.CB_Address->count(), 0) << step.typed;
        }
    }
    EXPECT_EQ(form.Ed6->text(), s("新北市瑞芳區臺電新邨"));
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
}
