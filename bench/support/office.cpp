/*
 * Builds a server's file tree in one temporary folder: install/ for the program, odbc/ for the
 * shared ODBC configuration, clerks/N/ for each clerk and cold/N for empty cache folders. The
 * constructor does the work in a fixed order, since each step uses what the one before it left:
 * installed files, ODBC files, desks with their X servers, then the helper programs, which run in
 * clerk 0's environment. After that the start methods only put together command lines and
 * environments from the same paths, and the odbc.ini methods read the shared file afresh at each
 * call.
 */
#include "support/office.h"

#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace bench {
namespace {

// Compared with a whole trimmed line when sections are filtered, but searched for as plain text in
// odbcIniHoldsOurSection.
constexpr char kOurSection[] = "[6693ddfc]";

// An office's odbc.ini as an administrator left it: a comment, other data sources.
constexpr char kOtherDataSources[] = "; data sources of this server\n"
                                     "[ODBC Data Sources]\n"
                                     "payroll = Microsoft Access Driver (*.mdb)\n"
                                     "\n"
                                     "[payroll]\n"
                                     "Driver      = Microsoft Access Driver (*.mdb)\n"
                                     "DBQ         = /srv/office/payroll.mdb\n"
                                     "Description = wages, kept apart\n"
                                     "\n"
                                     "[stock]\n"
                                     "Driver=Microsoft Access Driver (*.mdb)\n"
                                     "DBQ=/srv/office/stock.mdb\n";

QString programUnderTest()
{
    // An empty PROJECT1 counts as unset. The path is made absolute because the reader and the
    // setup library are looked up in the program's folder.
    const char* chosen = std::getenv("PROJECT1");
    return QFileInfo(QString::fromLocal8Bit(chosen && *chosen ? chosen : PROJECT1_EXECUTABLE)).absoluteFilePath();
}

// The setup library of the program's own build, else this build's.
QString setupLibraryBeside(const QString& program)
{
    const QString beside = QFileInfo(program).absolutePath() + QStringLiteral("/libmdbsetup.so");
    return QFileInfo::exists(beside) ? beside : QStringLiteral(PROJECT1_SETUP_LIBRARY);
}

void copyExecutable(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite, so a target that already exists ends in the exception too.
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString());
    // A copy takes over the permissions of its source; setting them here gives the owner read,
    // write and execute whatever the source had.
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void makePrivateFolder(const QString& folder)
{
    // Creates missing parents as well, but only the last folder gets the owner-only permissions
    // below, which Qt expects of XDG_RUNTIME_DIR.
    QDir().mkpath(folder);
    QFile(folder).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray readAll(const std::string& file)
{
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
    QFile in(QString::fromStdString(file));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

// The order of the members matters: they are destroyed in reverse, so the connection x closes
// before the server it talks to ends.
struct Office::Desk {
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<XSession> x;
};

Office::Office(int clerks)
{
    if (!root_.isValid())
        throw std::runtime_error("no temporary folder");
    // The installed program: Project1, its table reader, commondb1.mdb, in one folder.
    const QString program = programUnderTest();
    QDir().mkpath(QString::fromStdString(path("install")));
    copyExecutable(program, QString::fromStdString(path("install/Project1")));
    // This build's window with its hooks, beside the same file: it tells where the boxes are.
    copyExecutable(QStringLiteral(PROJECT1_WINDOW_PROBE), QString::fromStdString(path("install/window_probe")));
    // canonicalFilePath is empty when the file does not exist, which the check below relies on; it
    // also resolves links, so the new link points at the real reader.
    const QString reader =
        QFileInfo(QFileInfo(program).absolutePath() + QStringLiteral("/project1-reader")).canonicalFilePath();
    if (reader.isEmpty() || !QFile::link(reader, QString::fromStdString(path("install/project1-reader"))))
        throw std::runtime_error("no project1-reader beside " + program.toStdString());
    const QString database = QString::fromStdString(path("install/commondb1.mdb"));
    if (!QFile::copy(testsupport::fixture(QStringLiteral("commondb1.mdb")), database))
        throw std::runtime_error("cannot copy commondb1.mdb");
    QFile(database).setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    // The one ODBC configuration of the server.
    const QString odbc = QString::fromStdString(path("odbc"));
    QDir().mkpath(odbc);
    if (!testsupport::registerDriver(odbc, setupLibraryBeside(program)))
        throw std::runtime_error("registering the Access driver failed");
    // Opening with WriteOnly truncates, so odbc.ini holds just the other data sources from here
    // on, whatever registering the driver left in it. It is closed before any program is started
    // that could read it.
    QFile ini(odbc + QStringLiteral("/odbc.ini"));
    if (!ini.open(QIODevice::WriteOnly) || ini.write(kOtherDataSources) < 0)
        throw std::runtime_error("cannot write odbc.ini");
    ini.close();

    // The folders come first because the server is given a file inside home, and the session needs
    // the display name of a running server. "/cache" is the folder that warmCache names.
    for (int clerk = 0; clerk < clerks; ++clerk) {
        const std::string home = path("clerks/" + std::to_string(clerk));
        for (const char* folder : {"/cache", "/runtime", "/config", "/data"})
            makePrivateFolder(QString::fromStdString(home + folder));
        auto desk = std::make_unique<Desk>();
        desk->server = std::make_unique<XvfbServer>(home + "/xvfb.txt");
        desk->x = std::make_unique<XSession>(desk->server->display().c_str());
        desks_.push_back(std::move(desk));
    }

    // The bare window's lists, read once through the driver, before any timing.
    RunningProgram prepare({PROJECT1_USABLE_FLOOR, "--prepare", database.toStdString(), path("lists.sqlite")},
                           environment(0, warmCache(0)), path("prepare.txt"));
    // Anything but exit code 0 fails, including the -1 that wait gives after 120 s or for a killed
    // program. The environment is clerk 0's, so an Office needs at least one clerk: with none,
    // desks_.at(0) throws.
    if (prepare.wait(120000) != 0)
        throw std::runtime_error("the bare window's lists were not prepared (" + path("prepare.txt") + ")");

    // A cache folder of its own keeps clerk 0's warm cache untouched by these runs. It takes
    // cold/0, so the first cold start a benchmark asks for gets cold/1.
    std::vector<std::string> offscreen = environment(0, newCache());
    offscreen.push_back("QT_QPA_PLATFORM=offscreen");
    // RunningProgram keeps all the entries it is given, so the xcb entry has to go or the name
    // would stand there twice. The erase needs environment() to list exactly this text; change
    // both together.
    offscreen.erase(std::find(offscreen.begin(), offscreen.end(), "QT_QPA_PLATFORM=xcb"));
    programAreas_ = readWindowAreas({path("install/window_probe"), "--areas"}, offscreen);
    floorAreas_ = readWindowAreas({PROJECT1_USABLE_FLOOR, "--areas"}, offscreen);
}

// Defined here, where Desk is complete, as the unique_ptrs in desks_ require. The desks go before
// root_, so the X servers end before their folders are removed.
Office::~Office() = default;

std::string Office::path(const std::string& name) const
{
    return QDir(root_.path()).filePath(QString::fromStdString(name)).toStdString();
}

XSession& Office::x(int clerk) const { return *desks_.at(std::size_t(clerk))->x; }

pid_t Office::server(int clerk) const { return desks_.at(std::size_t(clerk))->server->pid(); }

std::string Office::programPath() const { return path("install/Project1"); }

std::vector<std::string> Office::environment(int clerk, const std::string& cache) const
{
    const std::string home = path("clerks/" + std::to_string(clerk));
    // ODBCSYSINI is the same for all clerks, while ODBCINI and the XDG folders lie in the clerk's
    // own home. The cache is a parameter, which is what makes a start warm or cold.
    return {"ODBCSYSINI=" + path("odbc"),
            "ODBCINI=" + home + "/odbc.ini",
            "XDG_CACHE_HOME=" + cache,
            "XDG_RUNTIME_DIR=" + home + "/runtime",
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_DATA_HOME=" + home + "/data",
            "DISPLAY=" + desks_.at(std::size_t(clerk))->server->display(),
            "QT_QPA_PLATFORM=xcb",
            "LC_ALL=C.UTF-8"};
}

ClerkStart Office::programStart(int clerk, const std::string& cache) const
{
    return programStartUnder({}, clerk, cache);
}

ClerkStart Office::programStartUnder(const std::vector<std::string>& command, int clerk, const std::string& cache) const
{
    // The command's words come first: {"/usr/bin/tool", "-x"} gives /usr/bin/tool -x
    // .../install/Project1, and an empty command starts the program directly.
    std::vector<std::string> arguments(command);
    arguments.push_back(programPath());
    return {arguments, environment(clerk, cache), path("clerks/" + std::to_string(clerk) + "/stderr.txt")};
}

ClerkStart Office::floorStart(int clerk, const char* cities) const
{
    // lists.sqlite is the file that the constructor's --prepare run was given, so this start
    // depends on that run having succeeded.
    return {{PROJECT1_USABLE_FLOOR, cities, path("install/commondb1.mdb"), path("lists.sqlite")},
            environment(clerk, warmCache(clerk)),
            path("clerks/" + std::to_string(clerk) + "/stderr.txt")};
}

std::string Office::warmCache(int clerk) const { return path("clerks/" + std::to_string(clerk) + "/cache"); }

std::string Office::newCache()
{
    // The counter only goes up, so a number is not used again even after removeCache, and the
    // folder is new each time.
    const std::string folder = path("cold/" + std::to_string(caches_++));
    makePrivateFolder(QString::fromStdString(folder));
    return folder;
}

void Office::removeCache(const std::string& folder) { QDir(QString::fromStdString(folder)).removeRecursively(); }

QByteArray Office::odbcIniBesideOurSection() const
{
    QByteArray kept;
    bool inOurs = false;
    // Each header line switches inOurs on or off, and the header itself is judged after the
    // switch: of [stock], ours, [payroll], the lines from our header up to the one before
    // [payroll] are dropped. Lines before the first header are kept. Each kept piece gets a
    // newline, also the empty piece after a final newline, so "a\n" comes back as "a\n\n".
    for (const QByteArray& line : readAll(path("odbc/odbc.ini")).split('\n')) {
        if (line.startsWith('['))
            inOurs = line.trimmed() == kOurSection;
        if (!inOurs)
            kept += line + '\n';
    }
    return kept;
}

bool Office::odbcIniHoldsOurSection() const { return readAll(path("odbc/odbc.ini")).contains(kOurSection); }

} // namespace bench
