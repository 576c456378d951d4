/*
 * Sets up a temporary folder that serves as both install folder and ODBC configuration folder. The
 * constructor registers the driver and places the database; addProgram then adds executables, and
 * environment gives the variables for starting them. The folder and its contents go when the
 * object does, so it must outlive the programs started from it.
 */
#include "support/program_folder.h"

#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace bench {

ProgramFolder::ProgramFolder()
{
    if (!testsupport::registerDriver(folder_.path(), QStringLiteral(PROJECT1_SETUP_LIBRARY)))
        throw std::runtime_error("registering the Access driver failed");
    const QString database = QString::fromStdString(path("commondb1.mdb"));
    if (!QFile::copy(testsupport::fixture(QStringLiteral("commondb1.mdb")), database))
        throw std::runtime_error("cannot copy commondb1.mdb");
    // The copy has its source's permissions, so write access for the owner is set here.
    QFile(database).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QDir(folder_.path()).mkdir(QStringLiteral("runtime"));
    QFile(QString::fromStdString(path("runtime")))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void ProgramFolder::addProgram(const QString& from, const char* name)
{
    const QString to = QString::fromStdString(path(name));
    // Fails if the name is already taken, so each program needs a name of its own.
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString());
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A program looks for its table reader beside itself only.
    const QString reader =
        QFileInfo(QFileInfo(from).absolutePath() + QStringLiteral("/project1-reader")).canonicalFilePath();
    const QString besideIt = QString::fromStdString(path("project1-reader"));
    // The folder holds one reader link: the first program that has a reader sets it, and later
    // programs share it. A program without a reader beside it is accepted and gets no link.
    if (!reader.isEmpty() && !QFileInfo::exists(besideIt) && !QFile::link(reader, besideIt))
        throw std::runtime_error("cannot link the table reader beside " + to.toStdString());
}

std::string ProgramFolder::path(const char* name) const
{
    return QDir(folder_.path()).filePath(QString::fromLatin1(name)).toStdString();
}

std::vector<std::string> ProgramFolder::environment(const char* platform) const
{
    // ODBCINI points into this folder, which keeps the data sources of the user running the
    // benchmark out of the start.
    return {"ODBCSYSINI=" + folder_.path().toStdString(), "ODBCINI=" + path("user-odbc.ini"),
            std::string("QT_QPA_PLATFORM=") + platform, "XDG_RUNTIME_DIR=" + path("runtime"), "LC_ALL=C.UTF-8"};
}

} // namespace bench
