/*
 * Builds a small ext4 image holding the sample database and the table reader, mounts it read-only
 * through a loop device and moves the running process into a cgroup that caps reads from that
 * device. The constructor does the whole setup and keeps the first failure as a sentence; an empty
 * one means success. The fields for device, mount and groups record how far the setup came, and
 * the destructor undoes just those steps, so a setup that stopped halfway is cleared up too.
 */
#include "platform/db/slow_disk.h"

#include "platform/db/reader_process.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace testsupport {

SlowDisk::SlowDisk(const QString& work) : work_(work) { reason_ = build(); }

SlowDisk::~SlowDisk()
{
    // The process leaves first: the kernel refuses to remove a cgroup that still has a process in
    // it.
    if (!previousGroup_.isEmpty())
        writeTo(previousGroup_ + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()));
    if (!group_.isEmpty())
        QDir().rmdir(group_);
    // A mounted file system holds its loop device, so the unmount comes before the detach.
    if (mounted_)
        run(QStringLiteral("umount"), {folder()});
    if (!device_.isEmpty())
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
}

bool SlowDisk::writeTo(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // The flush is part of the answer: QFile buffers, and the kernel accepts or refuses a cgroup
    // setting only when the bytes are really written.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

QString SlowDisk::run(const QString& program, const QStringList& arguments, bool* ok)
{
    const QString path = QStandardPaths::findExecutable(
        program,
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    QProcess process;
    process.start(path, arguments);
    // A program that was not found has an empty path and counts as failed; one still running after
    // 60 seconds does too, and is killed when the QProcess goes out of scope.
    const bool finished = !path.isEmpty() && process.waitForFinished(60000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
}

QString SlowDisk::build()
{
    // Checked before anything is created, so the destructor then has nothing to undo.
    if (::geteuid() != 0)
        return QStringLiteral("a loop device and a cgroup need root");
    const QString content = work_ + QStringLiteral("/content");
    const QString image = work_ + QStringLiteral("/disk.img");
    QDir().mkpath(content);
    QDir().mkpath(folder());
    if (!QFile::copy(testsupport::fixture(QStringLiteral("commondb1.mdb")), content + QStringLiteral("/commondb1.mdb")))
        return QStringLiteral("the sample cannot be copied");
    if (!QFile::copy(QFileInfo(QFile::decodeName(db::detail::tableReaderProgram())).canonicalFilePath(),
                     content + QStringLiteral("/project1-reader")))
        return QStringLiteral("the table reader cannot be copied");
    {
        // The inner block closes the image before mkfs.ext4 opens it; 32 << 20 is 32 MiB.
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 << 20))
            return QStringLiteral("no room for the disk image");
    }
    bool ok = false;
    // With -d, mkfs.ext4 fills the new file system from the content folder, so the image need not
    // be mounted for writing.
    QString said = run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-d"), content, image}, &ok);
    if (!ok)
        return QStringLiteral("mkfs.ext4 cannot make the disk: ") + said;
    device_ = run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &ok);
    if (!ok) {
        // On failure the output is an error message, not a device name; it must not stay in
        // device_, or the destructor would try to detach it.
        const QString why = device_;
        device_.clear();
        return QStringLiteral("no loop device: ") + why;
    }
    // Mounted after it was written: nothing of the file is in the page cache.
    said = run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("ro"), device_, folder()}, &ok);
    if (!ok)
        return QStringLiteral("the loop device cannot be mounted: ") + said;
    mounted_ = true;
    // For /dev/loop3 this reads /sys/block/loop3/dev, which holds "7:3" and a newline; trimmed, it
    // is the major:minor form both throttles take.
    QFile number(QStringLiteral("/sys/block/%1/dev").arg(QFileInfo(device_).fileName()));
    if (!number.open(QIODevice::ReadOnly))
        return QStringLiteral("the loop device has no number");
    return throttle(number.readAll().trimmed());
}

QString SlowDisk::throttle(const QByteArray& device)
{
    const QByteArray name = "project1-slow-disk-" + QByteArray::number(::getpid());
    QFile own(QStringLiteral("/proc/self/cgroup"));
    if (!own.open(QIODevice::ReadOnly))
        return QStringLiteral("the process's cgroups cannot be read");
    const QList<QByteArray> memberships = own.readAll().split('\n');
    const auto groupOf = [&](const QByteArray& prefix) {
        for (const QByteArray& line : memberships)
            if (line.startsWith(prefix))
                return QString::fromUtf8(line.mid(prefix.size()));
        return QString();
    };
    QFile controllers(QStringLiteral("/sys/fs/cgroup/cgroup.controllers"));
    if (controllers.open(QIODevice::ReadOnly) && controllers.readAll().split(' ').contains("io")) {
        previousGroup_ = QStringLiteral("/sys/fs/cgroup") + groupOf("0::");
        group_ = QStringLiteral("/sys/fs/cgroup/") + QString::fromUtf8(name);
        // The result is not checked here: unless the root group passes "io" on, the new group has
        // no io.max and the next write reports the failure.
        writeTo(QStringLiteral("/sys/fs/cgroup/cgroup.subtree_control"), "+io");
        if (!QDir().mkdir(group_) || !writeTo(group_ + QStringLiteral("/io.max"), device + " rbps=262144"))
            return QStringLiteral("cgroup v2 io.max cannot be set");
    } else if (QFileInfo::exists(QStringLiteral("/sys/fs/cgroup/blkio/blkio.throttle.read_bps_device"))) {
        for (const QByteArray& line : memberships) {
            // A v1 line such as "5:blkio:/a" gives the group "/a"; controllers mounted together
            // share a line, as in "5:cpu,blkio:/a", hence the second split.
            const QList<QByteArray> parts = line.split(':');
            if (parts.size() == 3 && parts[1].split(',').contains("blkio"))
                previousGroup_ = QStringLiteral("/sys/fs/cgroup/blkio") + QString::fromUtf8(parts[2]);
        }
        group_ = QStringLiteral("/sys/fs/cgroup/blkio/") + QString::fromUtf8(name);
        if (!QDir().mkdir(group_)
            || !writeTo(group_ + QStringLiteral("/blkio.throttle.read_bps_device"), device + " 262144"))
            return QStringLiteral("the blkio read throttle cannot be set");
    } else {
        return QStringLiteral("no block I/O controller (cgroup v2 io or v1 blkio) to slow the disk with");
    }
    // Joined last, once the limit stands. Processes started afterwards inherit the group, and so
    // the limit.
    if (!writeTo(group_ + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()))) {
        // The process never moved, so there is no group to go back to; group_ stays set and the
        // destructor still removes it.
        previousGroup_.clear();
        return QStringLiteral("this process cannot join the throttled cgroup");
    }
    return {};
}

} // namespace testsupport
