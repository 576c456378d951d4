#pragma once
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A database file of the test fixtures, e.g. "small.mdb"; "commondb1.mdb" is the shipped sample.
QString fixture(const QString& fileName);

// A temporary ODBC configuration folder: ODBCSYSINI points at it for the life of the object,
// with the Access driver registered by the project's own install step. Nothing touches /etc.
// unixODBC keeps the first ODBCSYSINI it reads, so a test process has one sandbox at most.
class OdbcSandbox {
public:
    // registerDriver false leaves odbcinst.ini without the driver; setupLibrary overrides the
    // project's setup library in the driver section (an empty string leaves Setup out).
    explicit OdbcSandbox(bool registerDriver = true, const QString& setupLibrary = QString(PROJECT1_SETUP_LIBRARY));
    ~OdbcSandbox();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    // Copies a fixture into the sandbox folder under a name of its own and returns its path.
    QString copyFixture(const QString& fixtureName, const QString& asName) const;
    // Writes the data source section directly, as an earlier registration would have left it.
    void writeDataSource(const QString& dsn, const QString& databasePath) const;
    QString odbcIni() const;

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// Runs the project's driver registration script for a folder; true on success.
bool registerDriver(const QString& odbcSysIni, const QString& setupLibrary);

} // namespace testsupport
