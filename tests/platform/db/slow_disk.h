#pragma once
// A folder on a slow disk for the table reader's tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// A folder on a disk that reads 256 kB a second, as a slow network share does: a loop device
// whose reads the block I/O controller throttles (cgroup v2 io.max, else v1's blkio throttle),
// for this process and the reader it starts. Empty reason: it stands.
class SlowDisk {
public:
    explicit SlowDisk(const QString& work);
    ~SlowDisk();
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;
    const QString& skipReason() const { return reason_; }
    QString folder() const { return work_ + QStringLiteral("/disk"); }

private:
    static bool writeTo(const QString& path, const QByteArray& text);
    QString run(const QString& program, const QStringList& arguments, bool* ok = nullptr);
    QString build();
    // Joins a new cgroup whose reads from the device are throttled.
    QString throttle(const QByteArray& device);

    QString work_;
    QString reason_;
    QString device_;
    bool mounted_ = false;
    QString group_;
    QString previousGroup_;
};

} // namespace testsupport
