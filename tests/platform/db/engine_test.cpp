/*
 * Runs the database engine end to end on sandboxed copies of fixture files: connecting, opening,
 * binding fields, comparing text, failing and reporting busy. The Engine fixture gives each test a
 * sandbox and a database DB1; a test puts a file behind the data source with useFixture, then
 * opens queries, which find DB1 by name and connect it themselves. Expected rows come from the
 * sample's CSV export or are written out in the test. The last tests check that reading leaves a
 * file's bytes alone and which character set the table reader is told to use.
 */
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/db/TSession.h"
#include "platform/db/TStringField.h"
#include "platform/db/database_error.h"
#include "platform/db/engine.h"
#include "platform/db/engine_queries.h"
#include "platform/db/reader_process.h"
#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Failures show text, not bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using db::EDatabaseError;
using db::TDatabase;
using db::TQuery;
using db::TStringField;

using testsupport::cities;
using testsupport::districts;
using testsupport::kDataSource;
using testsupport::Query;
using testsupport::QueryShape;
using testsupport::roads;
using testsupport::Rows;
using testsupport::s;
using testsupport::sampleRows;

// A file that cannot be opened gives an empty array, which differs from the hash of an empty file:
// that one is 32 bytes long.
QByteArray contentHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

class Engine : public ::testing::Test {
protected:
    // Only the name is set here. Connecting comes later, so a test can first put a file in place,
    // swap it or leave it out.
    Engine() { database.setAliasName(kDataSource); }

    // The data source names a copy of the fixture, never the fixture itself.
    QString useFixture(const char* fixture)
    {
        const QString path = sandbox.copyFixture(QString::fromUtf8(fixture), QStringLiteral("commondb1.mdb"));
        sandbox.writeDataSource(kDataSource, path);
        return path;
    }

    QString connectFailure()
    {
        try {
            database.setConnected(true);
        } catch (const EDatabaseError& error) {
            return error.message();
        }
        // Success has a text of its own, so comparing with an expected message fails readably when
        // the connect unexpectedly works. The database then stays connected.
        return QStringLiteral("(connected)");
    }

    // Members are destroyed in reverse order, so the database goes before the sandbox that holds
    // its file.
    testsupport::OdbcSandbox sandbox;
    TDatabase database{QStringLiteral("DB1")};
};

// Leaves the engine able to start whatever a test does.
struct FailingStart {
    FailingStart() { db::Engine::failStartForTesting(true); }
    // The switch is static, not part of one database: left on, it would fail the tests that follow
    // in the same process.
    ~FailingStart() { db::Engine::failStartForTesting(false); }
};

TEST_F(Engine, ConnectsAndDisconnects)
{
    useFixture("small.mdb");
    EXPECT_EQ(TDatabase::find(QStringLiteral("DB1")), &database);
    database.setConnected(true);
    EXPECT_TRUE(database.isConnected());
    try {
        database.setAliasName(QStringLiteral("other"));
        ADD_FAILURE() << "alias changed on an open database";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Cannot perform this operation on an open database"));
    }
    database.setConnected(false);
    EXPECT_FALSE(database.isConnected());
    // Disconnecting a closed database does nothing and throws nothing. The alias below is still
    // the first one: neither the refused change nor the disconnects touched it.
    database.setConnected(false);
    EXPECT_EQ(database.aliasName(), kDataSource);
}

TEST_F(Engine, ReadsEveryCityWithFieldsInDeclaredOrder)
{
    useFixture("small.mdb");
    Query query(cities());
    EXPECT_EQ(query.readAll(), sampleRows(QStringLiteral("city.csv")));
    EXPECT_EQ(query.fields[0]->size(), 5);
    EXPECT_EQ(query.fields[1]->size(), 14);

    // readAll left the cursor past the last row; first goes back to the start without another
    // open.
    query.query.first();
    EXPECT_EQ(query.fields[1]->asString(), s("臺北市"));
}

TEST_F(Engine, DisconnectClosesTheQueriesOnTheDatabase)
{
    useFixture("small.mdb");
    Query query(cities());
    query.query.open();
    database.setConnected(false);
    EXPECT_FALSE(query.query.isActive());
    // A field of a closed query reads as empty and does not keep the value of the row it last
    // stood on.
    EXPECT_TRUE(query.fields[0]->asString().isEmpty());
    EXPECT_EQ(query.readAll().size(), 22u); // reconnects and copies again
}

// A closed query's statement is kept for the next open of the same text: what it reads then is
// what the new parameters select, beside another open query of the same text, after another
// table's copy has joined the statement database and after a reconnect.
TEST_F(Engine, AStatementKeptForTheNextOpenReadsWhatItsNewParametersSelect)
{
    useFixture("small.mdb");
    // These are the rows of block.csv whose first column is A, the number of 臺北市; G is 宜蘭縣. The
    // two lists differ in length too, 12 rows against 13, so a result for the wrong city cannot
    // pass.
    const Rows taipei = sampleRows(QStringLiteral("block.csv"), 0, QStringLiteral("A"));
    const Rows yilan = sampleRows(QStringLiteral("block.csv"), 0, QStringLiteral("G"));
    ASSERT_EQ(yilan.size(), 13u);
    Query first(districts(s("臺北市")));
    Query second(districts(s("宜蘭縣")));
    EXPECT_EQ(first.readAll(), taipei);
    first.query.close();
    // Both queries share one text, so a parameter left over from the first would bring the rows of
    // 臺北市 here.
    EXPECT_EQ(second.readAll(), yilan);

    // The second query is still open at its end. It goes back to row 0 while the first moves on to
    // row 1, so one cursor shared by both would show in the two comparisons below.
    second.query.first();
    first.query.open(); // the same text while the other is open
    first.query.next();
    EXPECT_EQ(first.fields[2]->asString(), taipei[1][2]);
    EXPECT_EQ(second.fields[2]->asString(), yilan[0][2]);
    first.query.close();
    second.query.close();

    Query road(roads(QStringLiteral("A"), QStringLiteral("01")));
    EXPECT_FALSE(road.readAll().empty());
    EXPECT_EQ(second.readAll(), yilan);
    second.query.close();
    database.setConnected(false);
    EXPECT_EQ(second.readAll(), yilan);
    // New parameters are accepted while the query is open; the close makes the next readAll run
    // the statement with them.
    second.query.setParams({s("臺北市")});
    second.query.close();
    EXPECT_EQ(second.readAll(), taipei);
}

TEST_F(Engine, FindsTheDistrictsOfACityThroughTheSingleRowSubQuery)
{
    useFixture("small.mdb");
    Query query(districts(s("臺北市")));
    const Rows expected = sampleRows(QStringLiteral("block.csv"), 0, QStringLiteral("A"));
    // The count is checked first, so that an empty expectation cannot agree with an empty result.
    ASSERT_EQ(expected.size(), 12u);
    EXPECT_EQ(query.readAll(), expected);
}

TEST_F(Engine, ComparesTextAsTheAccessEngineDoes)
{
    useFixture("edge-values.mdb");
    struct Case {
        const char* city;
        std::vector<const char*> districts;
    };
    // Letter case and trailing blanks do not count in a comparison, but every other character
    // does. The city stored as 新港市 with two blanks is found with none and with four, while 新港
    // finds nothing. What is read back keeps its own case and blanks, as CD1 beside cd2 and the
    // padded 海口區 show.
    const Case cases[] = {
        {"AB1", {"CD1", "cd2"}},
        {"ab1", {"CD1", "cd2"}}, // letter case does not count
        {"o'brien市", {"O'Neil區"}},
        {"新港市", {"海口區  "}}, // stored with two trailing blanks
        {"新港市    ", {"海口區  "}},
        {"新港", {}},
        {"無此市", {}}, // the sub-query finds no row: no district, no error
    };
    for (const Case& c : cases) {
        Query query(districts(s(c.city)));
        QStringList found;
        for (const QStringList& row : query.readAll())
            found << row[2];
        QStringList expected;
        for (const char* district : c.districts)
            expected << s(district);
        EXPECT_EQ(found, expected) << c.city;
        EXPECT_TRUE(query.query.isActive()) << c.city;
    }
}

TEST_F(Engine, ReadsValuesWholeUntrimmedAndNullsAsEmpty)
{
    useFixture("edge-values.mdb");
    Query query(cities());
    std::map<QString, QString> names;
    std::map<QString, bool> nulls;
    query.query.open();
    for (; !query.query.eof(); query.query.next()) {
        names[query.fields[0]->asString()] = query.fields[1]->asString();
        nulls[query.fields[0]->asString()] = query.fields[1]->isNull();
    }
    // A null reads as an empty string, and comparing with QString() cannot tell the two apart, so
    // isNull is what marks Y5 as null. The two blanks stored after Y4's name must survive the
    // reading.
    EXPECT_EQ(names[QStringLiteral("Y4")], s("新港市  "));
    EXPECT_EQ(names[QStringLiteral("Y5")], QString());
    EXPECT_TRUE(nulls[QStringLiteral("Y5")]);
    EXPECT_FALSE(nulls[QStringLiteral("Y4")]);

    Query longRoad(roads(QStringLiteral("Y2"), QStringLiteral("01")));
    QStringList names2;
    for (const QStringList& row : longRoad.readAll())
        names2 << row[4];
    // Two roads with the same name stay two rows, and the long name arrives uncut.
    EXPECT_EQ(names2,
              (QStringList{s("重複路"), s("重複路"), s("長長長長長長長長長長長長長長長長長長長路"), s("Main St")}));
}

TEST_F(Engine, ASubQueryWithTwoRowsFailsTheOpen)
{
    useFixture("duplicate-names.mdb");
    // The sub-query does not depend on the district row, so its second match already fails the
    // open, and the query is left closed. The message starts with the query's own name.
    Query query(districts(s("臺北市")));
    EXPECT_EQ(query.openFailure(), s("Qy2: At most one record can be returned by this subquery"));
    EXPECT_FALSE(query.query.isActive());
}

TEST_F(Engine, ASubQueryFailingOnALaterRowFailsNextAndLeavesTheQueryAtItsEnd)
{
    useFixture("duplicate-names.mdb");
    // This sub-query uses c.cityno, so it is worked out anew for each city. The open brings the
    // first row and one next the second; only the third city has two matching districts, so the
    // error comes from the second next.
    Query query({QStringLiteral("Qy1"),
                 s("select c.citynm, (select single_value(b.areano) from block b where b.cityno = c.cityno and "
                   "b.areanm = '板橋區') as areano from city c"),
                 {},
                 {{"Qy1citynm", "citynm", 14}, {"Qy1areano", "areano", 5}}});
    query.query.open();
    query.query.next(); // A2
    try {
        query.query.next(); // F: 板橋區 twice
        ADD_FAILURE() << "no error on the third row";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.message(), s("Qy1: At most one record can be returned by this subquery"));
    }
    // Unlike a failed open, a failed next leaves the query open. It counts as being at its end, so
    // a loop that runs until eof stops and does not ask for the bad row again.
    EXPECT_TRUE(query.query.isActive());
    EXPECT_TRUE(query.query.eof());
}

TEST_F(Engine, FieldsThatCannotBeBoundFailTheOpenEveryTime)
{
    struct Case {
        const char* fixture;
        QueryShape shape;
        QString message;
    };
    const Case cases[] = {
        {"missing-codeno.mdb", districts(s("臺北市")), QStringLiteral("Qy2: Field 'codeno' not found")},
        {"missing-roadno.mdb", roads(QStringLiteral("A"), QStringLiteral("01")),
         QStringLiteral("Qy3: Field 'roadno' not found")},
        {"numeric-cityno.mdb", cities(),
         QStringLiteral("Qy1: Type mismatch for field 'cityno', expecting: String actual: Integer")},
    };
    useFixture("small.mdb");
    for (const Case& c : cases) {
        // The data source stays; the file it names changes under it between connections.
        database.setConnected(false);
        // The disconnect has to come first: a connected database goes on with the tables it has
        // already copied, and only a new connection reads the file put here.
        sandbox.copyFixture(QString::fromUtf8(c.fixture), QStringLiteral("commondb1.mdb"));
        Query query(c.shape);
        EXPECT_EQ(query.openFailure(), c.message) << c.fixture;
        EXPECT_FALSE(query.query.isActive()) << c.fixture;
        // The second open must go through the same checks again and not succeed on something the
        // first one left behind.
        EXPECT_EQ(query.openFailure(), c.message) << c.fixture << ", second open";
        EXPECT_FALSE(query.query.isActive()) << c.fixture;
    }
}

TEST_F(Engine, BindsFieldsByNameWhateverTheColumnOrderCaseAndWidth)
{
    useFixture("variant-schema.mdb");
    Query city(cities());
    // The statement has no order by, so the rows come as the file holds them, G before A. Within a
    // row the values follow the declared fields, not the table's columns.
    EXPECT_EQ(city.readAll(), (Rows{{QStringLiteral("G"), s("宜蘭縣")}, {QStringLiteral("A"), s("臺北市")}}));
    EXPECT_EQ(city.fields[0]->size(), 5);
    // A bound field takes the smaller of the declared and the actual width: 14 declared over a
    // column of 10 gives 10. The declared width is kept beside it.
    EXPECT_EQ(city.fields[1]->size(), 10); // CITYNM is narrower than declared
    EXPECT_EQ(city.fields[1]->declaredSize(), 14);

    Query district(districts(s("臺北市")));
    EXPECT_EQ(district.readAll(),
              (Rows{{QStringLiteral("A"), QStringLiteral("01"), s("中正區"), QStringLiteral("100")}}));

    Query road(roads(QStringLiteral("G"), QStringLiteral("05")));
    EXPECT_EQ(road.readAll(),
              (Rows{{QStringLiteral("262"), QStringLiteral("G"), QStringLiteral("05"), QStringLiteral("000001"),
                     s("中山路二段")},
                    {QStringLiteral("262"), QStringLiteral("G"), QStringLiteral("05"), QStringLiteral("000002"),
                     s("一二三四五六七八九十一二三四五六七八九路")}}));
    EXPECT_EQ(road.fields[4]->size(), 30); // wider than declared: the declared width stays
}

TEST_F(Engine, ParametersAreValuesNeverStatementText)
{
    useFixture("small.mdb");
    // Pasted into the statement, the first value would make the condition true for every city.
    // Bound as a parameter, each one is just a city name that no row has, so the result is empty
    // and not an error.
    for (const char* value : {"x' or '1'='1", "臺北市; drop table city", "臺北市' --"}) {
        Query query(districts(s(value)));
        EXPECT_TRUE(query.readAll().empty()) << value;
    }
    // All 22 cities are still there after the value that spells out a drop table.
    Query city(cities());
    EXPECT_EQ(city.readAll().size(), 22u);
}

TEST_F(Engine, AStatementOnATableTheSourceLacksFails)
{
    useFixture("no-address-table.mdb");
    Query query(roads(QStringLiteral("A"), QStringLiteral("01")));
    EXPECT_EQ(query.openFailure(), QStringLiteral("Qy3: Table 'address' does not exist in data source '6693ddfc'"));
    // The missing table fails only the statement that names it: the connection holds, and another
    // table can still be read.
    Query city(cities());
    EXPECT_EQ(city.readAll(), (Rows{{QStringLiteral("A"), s("臺北市")}}));
}

TEST_F(Engine, AnUnknownDataSourceFailsNamingIt)
{
    // No fixture is used here, so the sandbox has no data source to find. Only the two ends of the
    // message are compared; the text between them is left open.
    const QString message = connectFailure();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot open data source '6693ddfc': "))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("no data source of this name is registered"))) << message.toStdString();
    EXPECT_FALSE(database.isConnected());
}

TEST_F(Engine, ADataSourceWithoutAnyNameFailsClearly)
{
    database.setAliasName(QString());
    // With no source name to report, the message names the database.
    EXPECT_EQ(connectFailure(), QStringLiteral("Cannot open database 'DB1': no data source is named"));
}

TEST_F(Engine, AQueryOnAnUndefinedDatabaseFails)
{
    // An undefined database name is accepted by the constructor and by setSql; it is looked up
    // only when the query opens.
    TQuery other(QStringLiteral("Qy9"), QStringLiteral("DB9"));
    other.setSql(QStringLiteral("select * from city"));
    try {
        other.open();
        ADD_FAILURE() << "opened on no database";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Qy9: Database 'DB9' is not defined"));
    }
}

TEST_F(Engine, AnUnusableDatabaseFileFailsEveryConnectTheSameWay)
{
    const QString path = sandbox.file(QStringLiteral("commondb1.mdb"));
    sandbox.writeDataSource(kDataSource, path);
    struct Case {
        const char* what;
        std::function<void()> make;
        QString reason;
    };
    // The cases share one path and build on each other, so their order matters. The first needs
    // the path unused, the next two write a file there, and the last has to remove that file
    // before a folder can take its name.
    const Case cases[] = {
        {"missing", [] {}, QStringLiteral("the database file %1 does not exist").arg(path)},
        {"empty", [&] { QFile(path).open(QIODevice::WriteOnly); },
         QStringLiteral("%1 is not an Access database").arg(path)},
        {"truncated",
         [&] {
             QFile source(testsupport::fixture(QStringLiteral("small.mdb")));
             QFile target(path);
             // The first 4096 bytes are enough for the file to pass as an Access database, but not
             // to hold its tables, which gives a different message from the empty file.
             if (source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly | QIODevice::Truncate))
                 target.write(source.read(4096));
         },
         QStringLiteral("the database file %1 is damaged: the driver finds no tables in it").arg(path)},
        {"folder",
         [&] {
             QFile::remove(path);
             QDir().mkpath(path);
         },
         QStringLiteral("%1 is a folder, not a database file").arg(path)},
    };
    for (const Case& c : cases) {
        c.make();
        const QString message = QStringLiteral("Cannot open data source '6693ddfc': ") + c.reason;
        EXPECT_EQ(connectFailure(), message) << c.what;
        EXPECT_FALSE(database.isConnected()) << c.what;
        // Opening a query tries the connection itself and passes on the same message with the
        // query's name in front. Asking twice shows that a failed attempt is not taken for a
        // connection.
        Query query(cities());
        EXPECT_EQ(query.openFailure(), QStringLiteral("Qy1: ") + message) << c.what;
        EXPECT_EQ(query.openFailure(), QStringLiteral("Qy1: ") + message) << c.what << ", again";
    }
}

TEST_F(Engine, AnEngineThatCannotStartFailsTheConnect)
{
    useFixture("small.mdb");
    {
        FailingStart failing;
        EXPECT_EQ(connectFailure(), db::engineStartFailureMessage());
        Query query(cities());
        EXPECT_EQ(query.openFailure(), QStringLiteral("Qy1: ") + db::engineStartFailureMessage());
    }
    // The guard has gone out of scope, so starting works again. The failed attempts are not
    // remembered: the same database object now connects.
    database.setConnected(true);
    EXPECT_TRUE(database.isConnected());
}

TEST_F(Engine, ASessionThatCannotStartSaysSoOnceThenAnswersNo)
{
    useFixture("small.mdb");
    db::TSession session(QStringLiteral("Session"));
    FailingStart failing;
    try {
        // The first question makes the session start, and that failure is thrown once. Later
        // questions are answered with false, unlike a database, which tries again at each connect.
        session.isAlias(QString());
        ADD_FAILURE() << "the failed start passed unnoticed";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.message(), db::engineStartFailureMessage());
    }
    EXPECT_FALSE(session.isAlias(QString()));
    // With the switch off a new start would succeed and find this configured name, so the false
    // below can only come from the remembered failure.
    db::Engine::failStartForTesting(false);
    EXPECT_FALSE(session.isAlias(kDataSource)); // it does not try again
    EXPECT_FALSE(session.isActive());
}

TEST_F(Engine, TellsConfiguredDataSourcesAndRemovesThem)
{
    useFixture("small.mdb");
    db::TSession session(QStringLiteral("Session"));
    EXPECT_TRUE(session.isAlias(kDataSource));
    // Data source names are compared without regard to letter case; the next name differs in its
    // last letter and is not found.
    EXPECT_TRUE(session.isAlias(QStringLiteral("6693DDFC")));
    EXPECT_FALSE(session.isAlias(QStringLiteral("6693ddfd")));
    EXPECT_FALSE(session.isAlias(QString()));
    EXPECT_TRUE(session.isActive());
    session.deleteAlias(kDataSource);
    EXPECT_FALSE(session.isAlias(kDataSource));
    // The file itself is read, because isAlias could also answer no if the name were merely
    // forgotten in memory.
    QFile ini(sandbox.odbcIni());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(kDataSource.toUtf8()));
}

// Every open reports, and so does every thousandth row a table's copy brings; a wait for the
// table reader that lasts longer than half a second reports as well, as often as the machine
// is slow, so the copies' counts are lower bounds. Once copied, each open reports exactly once.
TEST_F(Engine, ReportsBusyAtEveryOpenAndWhileCopyingLongTables)
{
    useFixture("small.mdb");
    int reports = 0;
    // The reporter refers to a local variable and the engine keeps it after this call, so it has
    // to be taken away before the test returns. The checks in between are EXPECT, which do not
    // return early as ASSERT would.
    db::Engine::setBusyReporter([&] { ++reports; });
    Query city(cities());
    city.readAll();
    EXPECT_GE(reports, 1);
    const int beforeRoads = reports;
    Query road({QStringLiteral("Qy3"), QStringLiteral("select * from address"), {}, {}});
    road.readAll(); // 1,648 rows copied: the open and the thousandth row
    EXPECT_GE(reports - beforeRoads, 2);

    // Both queries are closed so that readAll opens them anew. Their tables are already copied, so
    // each open adds exactly one report: 1 after the cities, 2 after the roads.
    city.query.close();
    road.query.close();
    reports = 0;
    city.readAll();
    EXPECT_EQ(reports, 1);
    road.readAll();
    EXPECT_EQ(reports, 2);
    db::Engine::setBusyReporter(nullptr);
}

// Every value exactly as the sample holds it, the twenty road names with a character beyond
// U+FFFF (a surrogate pair in the file) among them.
TEST_F(Engine, ReadsTheWholeShippedRoadList)
{
    const QString path = sandbox.copyFixture(QStringLiteral("commondb1.mdb"), QStringLiteral("commondb1.mdb"));
    sandbox.writeDataSource(kDataSource, path);
    // The roads query lends only its field list; its statement and its two parameters are not
    // used, since this one selects every row.
    Query road({QStringLiteral("Qy3"), QStringLiteral("select * from address"), {}, roads({}, {}).fields});
    const Rows rows = road.readAll();
    const Rows expected = sampleRows(QStringLiteral("address.csv"));
    ASSERT_EQ(rows.size(), 43520u);
    ASSERT_EQ(expected.size(), 43520u);
    // The sizes were checked above, so both lists can be indexed. Comparing row by row stops at
    // the first difference and names it, where comparing whole lists would print 43,520 rows.
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], expected[i]) << "row " << i;
}

// Reading never writes: every fixture's copy keeps its bytes through a whole session.
class FixtureFile : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureFile, KeepsItsBytes)
{
    testsupport::OdbcSandbox sandbox;
    const QString fixture = QString::fromUtf8(GetParam());
    const QString path = sandbox.copyFixture(fixture, QStringLiteral("commondb1.mdb"));
    sandbox.writeDataSource(kDataSource, path);
    // The hash is taken from the original fixture, so the comparison at the end covers the copying
    // as well as the reading.
    const QByteArray before = contentHash(testsupport::fixture(fixture));
    {
        // The inner block destroys the queries and the database before the file is hashed again,
        // so a write made while closing would be seen too.
        TDatabase database(QStringLiteral("DB1"));
        database.setAliasName(kDataSource);
        for (const char* table : {"city", "block", "address"}) {
            // No fields are declared, so fixtures with a missing or mistyped column can still be
            // read to their end.
            Query query({QStringLiteral("Qy"), QStringLiteral("select * from ") + QString::fromUtf8(table), {}, {}});
            try {
                query.readAll();
            } catch (const EDatabaseError&) {
                // no-address-table.mdb: the table is missing, the file still must not change
            }
        }
    }
    EXPECT_EQ(contentHash(path), before);
    EXPECT_EQ(contentHash(testsupport::fixture(fixture)), before);
}

INSTANTIATE_TEST_SUITE_P(Engine, FixtureFile,
                         ::testing::Values("small.mdb", "edge-values.mdb", "variant-schema.mdb", "missing-codeno.mdb",
                                           "missing-roadno.mdb", "numeric-cityno.mdb", "duplicate-names.mdb",
                                           "empty-city.mdb", "no-address-table.mdb", "commondb1.mdb"));

} // namespace

namespace {

// The whole entry, name and value, has to match, so the same variable with another value does not
// count.
bool holds(const std::vector<std::string>& environment, const char* entry)
{
    return std::find(environment.begin(), environment.end(), std::string(entry)) != environment.end();
}

} // namespace

// Access 97 files keep their text in the code page of the system that wrote them; this tool's
// come from Traditional Chinese systems.
TEST(TableReader, ReadsJet3TextAsBig5UnlessTheUserSaysOtherwise)
{
    const QByteArray before = qgetenv("MDB_JET3_CHARSET");
    // qgetenv gives an empty array both for an unset variable and for an empty one, so whether it
    // was set is noted apart. Both are read before the variable is removed, and the end of the
    // test restores that state.
    const bool wasSet = qEnvironmentVariableIsSet("MDB_JET3_CHARSET");
    qunsetenv("MDB_JET3_CHARSET");
    EXPECT_TRUE(holds(db::detail::tableReaderEnvironment(), "MDB_JET3_CHARSET=CP950"));
    qputenv("MDB_JET3_CHARSET", "CP936");
    const std::vector<std::string> chosen = db::detail::tableReaderEnvironment();
    EXPECT_TRUE(holds(chosen, "MDB_JET3_CHARSET=CP936"));
    // The user's choice replaces the default. Two entries for one name would leave it to the
    // reader which of them counts.
    EXPECT_FALSE(holds(chosen, "MDB_JET3_CHARSET=CP950"));
    if (wasSet)
        qputenv("MDB_JET3_CHARSET", before);
    else
        qunsetenv("MDB_JET3_CHARSET");
}
