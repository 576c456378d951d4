/*
 * Gives a test its database files and a private ODBC configuration. The sandbox constructor points
 * the environment at its temporary folder first, then fills in odbcinst.ini through the
 * registration script or leaves it empty; copied fixtures and data source sections go into the
 * same folder. Setup failures abort the test process through qFatal.
 */
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

namespace testsupport {

QString fixture(const QString& fileName)
{
    if (fileName == QLatin1String("commondb1.mdb"))
        return QStringLiteral(PROJECT1_SOURCE_DIR "/data/commondb1.mdb");
    return QStringLiteral(PROJECT1_FIXTURES "/") + fileName;
}

bool registerDriver(const QString& odbcSysIni, const QString& setupLibrary)
{
    QProcess script;
    script.start(QStringLiteral(PROJECT1_SOURCE_DIR "/scripts/register-driver.sh"), {odbcSysIni, setupLibrary});
    // False also when the script cannot start, crashes or runs longer than 30 seconds.
    return script.waitForFinished(30000) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

OdbcSandbox::OdbcSandbox(bool withDriver, const QString& setupLibrary)
    : previous_(qgetenv("ODBCSYSINI")), hadPrevious_(qEnvironmentVariableIsSet("ODBCSYSINI"))
{
    // unixODBC reads ODBCSYSINI once per process and keeps it: one sandbox per test process.
    static bool created = false;
    // The flag stays set after the sandbox is destroyed, so a second one aborts even when the two
    // never overlap.
    if (created)
        qFatal("a second ODBC sandbox in one process would not be seen by unixODBC");
    created = true;
    qputenv("ODBCSYSINI", dir_.path().toUtf8());
    // The user's own data sources stay out of it, and no file appears in $HOME.
    qputenv("ODBCINI", dir_.filePath(QStringLiteral("user-odbc.ini")).toUtf8());
    if (withDriver && !registerDriver(dir_.path(), setupLibrary))
        qFatal("registering the Access driver failed");
    // Opening for writing is enough to create an empty odbcinst.ini.
    if (!withDriver)
        QFile(dir_.filePath("odbcinst.ini")).open(QIODevice::WriteOnly);
}

OdbcSandbox::~OdbcSandbox()
{
    // qgetenv returns an empty array for both an unset and an empty variable; the separate flag
    // keeps the two apart.
    if (hadPrevious_)
        qputenv("ODBCSYSINI", previous_);
    else
        qunsetenv("ODBCSYSINI");
}

QString OdbcSandbox::copyFixture(const QString& fixtureName, const QString& asName) const
{
    const QString target = dir_.filePath(asName);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy refuses to overwrite, so an earlier copy of that name has to go first.
    QFile::remove(target);
    if (!QFile::copy(fixture(fixtureName), target))
        qFatal("cannot copy fixture %s", qPrintable(fixtureName));
    // The copy takes over the fixture's permissions; a read-only fixture would otherwise give a
    // database that cannot be written.
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

void OdbcSandbox::writeDataSource(const QString& dsn, const QString& databasePath) const
{
    QFile ini(odbcIni());
    // Appending keeps the sections already there; a repeated name adds a second section.
    if (!ini.open(QIODevice::Append | QIODevice::Text))
        qFatal("cannot write odbc.ini");
    QTextStream out(&ini);
    out << "[" << dsn << "]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=" << databasePath
        << "\nDatabase=" << databasePath << "\n";
}

QString OdbcSandbox::odbcIni() const { return dir_.filePath("odbc.ini"); }

} // namespace testsupport
