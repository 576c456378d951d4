#include "platform/odbcsetup/config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>

// libodbcinst's own answer for the system configuration folder (what `odbcinst -j` prints);
// it is exported, but declared only in unixODBC's private headers.
extern "C" char* odbcinst_system_file_path(char* buffer);

namespace odbcsetup {
namespace {

// A writer that finds the file replaced while it waited for the lock starts again; this many
// times at most, which only a file replaced without end exhausts.
constexpr int kAttempts = 100;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the file's text lives: the path itself, or the regular file its link resolves to.
// Nothing for a dangling link and for anything that is not a regular file.
enum class Found { Regular, Missing, Unusable };
Found locate(const std::string& path, std::string& target)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? Found::Missing : Found::Unusable;
    target = path;
    if (S_ISLNK(status.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return Found::Unusable;
        target = resolved;
        std::free(resolved);
        if (::stat(target.c_str(), &status) != 0)
            return Found::Unusable;
    }
    return S_ISREG(status.st_mode) ? Found::Regular : Found::Unusable;
}

bool readAll(int fd, std::string& text)
{
    text.clear();
    char buffer[8192];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, std::size_t(got));
        offset += got;
    }
}

// A write past the process's file size limit (ulimit -f) raises SIGXFSZ, which ends the process.
// Held back in this thread while the new text is written, it leaves the write failing with
// EFBIG instead, which refuses the change like any other failed write; the signal it raised is
// then taken back rather than delivered.
class FileSizeSignalHeld {
public:
    FileSizeSignalHeld()
    {
        sigemptyset(&signal_);
        sigaddset(&signal_, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &signal_, &previous_);
    }
    ~FileSizeSignalHeld()
    {
        const int writeError = errno; // the caller tells why the write failed
        const timespec now{0, 0};
        if (!sigismember(&previous_, SIGXFSZ))
            while (sigtimedwait(&signal_, nullptr, &now) == SIGXFSZ) {}
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = writeError;
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

private:
    sigset_t signal_{};
    sigset_t previous_{};
};

bool writeAll(int fd, const std::string& text)
{
    const FileSizeSignalHeld held;
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += std::size_t(put);
    }
    return true;
}

constexpr std::size_t kSuffixLength = 16;

std::string randomSuffix()
{
    static std::mt19937_64 generator{std::random_device{}() ^ (std::uint64_t(::getpid()) << 32)};
    char suffix[kSuffixLength + 1];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
    return suffix;
}

// The new text on its way in: a file without a name while it is written, where the file system
// can (so that a kill leaves nothing behind), named only to be renamed over the old file.
class NewFile {
public:
    NewFile(int folder, const std::string& targetName) : folder_(folder), base_('.' + targetName + '.')
    {
        if (::access("/proc/self/fd", X_OK) == 0)
            fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        for (int attempt = 0; fd_ < 0 && attempt < kAttempts; ++attempt) {
            name_ = base_ + randomSuffix();
            fd_ = ::openat(folder_, name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            name_.clear();
    }
    ~NewFile()
    {
        if (!name_.empty())
            ::unlinkat(folder_, name_.c_str(), 0);
        if (fd_ >= 0)
            ::close(fd_);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int fd() const { return fd_; }

    bool replace(const std::string& targetName)
    {
        if (name_.empty() && !giveName())
            return false;
        if (::renameat(folder_, name_.c_str(), folder_, targetName.c_str()) != 0)
            return false;
        name_.clear();
        return true;
    }

private:
    bool giveName()
    {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const std::string name = base_ + randomSuffix();
            if (::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                name_ = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    int folder_;
    std::string base_;
    std::string name_;
    int fd_ = -1;
};

// The new file gets the old one's owner and mode, or the change is not made.
bool keepAttributes(int fd, const struct stat& old)
{
    struct stat fresh {};
    if (::fstat(fd, &fresh) != 0)
        return false;
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

bool replaceWith(const std::string& target, const struct stat& old, const std::string& text)
{
    const Descriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return false;
    NewFile file(folder.get(), nameOf(target));
    if (file.fd() < 0 || !writeAll(file.fd(), text) || !keepAttributes(file.fd(), old) || ::fsync(file.fd()) != 0
        || !file.replace(nameOf(target)))
        return false;
    // The rename itself lasts once the folder is on disk.
    ::fsync(folder.get());
    return true;
}

// The name a new text of the file `targetName` is given just before its rename.
bool isNewTextName(const std::string& name, const std::string& targetName)
{
    const std::string base = '.' + targetName + '.';
    if (name.size() != base.size() + kSuffixLength || name.compare(0, base.size(), base) != 0)
        return false;
    return name.find_first_not_of("0123456789abcdef", base.size()) == std::string::npos;
}

// A writer killed between naming its new text and the rename leaves that text under its
// name. New texts are named only under the lock, so with the lock held every one found is such
// a leftover, and goes.
void removeLeftNewTexts(const std::string& target)
{
    DIR* folder = ::opendir(folderOf(target).c_str());
    if (!folder)
        return;
    const std::string targetName = nameOf(target);
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        if (isNewTextName(entry->d_name, targetName)
            && ::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

bool lock(int fd)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// Still the file the path leads to, now that the lock is held? A writer that held the lock
// before may have renamed a new file over it.
bool stillCurrent(const std::string& path, const std::string& target, const struct stat& locked)
{
    std::string now;
    struct stat status {};
    return locate(path, now) == Found::Regular && now == target && ::stat(target.c_str(), &status) == 0
        && sameFile(status, locked);
}

enum class Step { Done, Failed, Again };

// One attempt on the regular file target; created tells that this attempt made it, empty.
Step rewriteLocked(const std::string& path, const std::string& target, bool created, const Edit& edit,
                   FailedStep& failedStep)
{
    failedStep = FailedStep::Reading;
    const Descriptor fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return Step::Failed;
    if (!lock(fd.get()))
        return Step::Failed;
    if (!stillCurrent(path, target, status))
        return Step::Again;
    removeLeftNewTexts(target);
    std::string old;
    if (!readAll(fd.get(), old))
        return Step::Failed;
    failedStep = FailedStep::Nothing;
    const std::optional<std::string> edited = edit(old);
    if (edited && *edited != old)
        failedStep = FailedStep::Writing;
    const bool done = edited && (*edited == old || replaceWith(target, status, *edited));
    // An empty file this attempt made for nothing goes again; the lock still keeps others out.
    if (!done && created && old.empty())
        ::unlink(target.c_str());
    return done ? Step::Done : Step::Failed;
}

} // namespace

bool rewrite(const std::string& path, const Edit& edit, WhenMissing whenMissing, FailedStep* failedStep)
{
    FailedStep step = FailedStep::Nothing;
    const auto failed = [&](FailedStep at) {
        if (failedStep)
            *failedStep = at;
        return false;
    };
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string target;
        bool created = false;
        switch (locate(path, target)) {
        case Found::Unusable:
            return failed(FailedStep::Reading);
        case Found::Missing: {
            const std::optional<std::string> edited = edit(std::string());
            if (!edited || edited->empty())
                return edited.has_value() || failed(FailedStep::Nothing);
            if (whenMissing == WhenMissing::LeaveAlone)
                return failed(FailedStep::Nothing);
            // The lock needs a file: an empty one stands for the missing file until the new text
            // is renamed over it.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                return failed(FailedStep::Writing);
            ::close(fd);
            target = path;
            created = true;
            break;
        }
        case Found::Regular:
            break;
        }
        switch (rewriteLocked(path, target, created, edit, step)) {
        case Step::Done:
            return true;
        case Step::Failed:
            return failed(step);
        case Step::Again:
            break;
        }
    }
    return failed(FailedStep::Nothing);
}

std::string systemFile()
{
    char folder[4096 + 1] = {};
    return std::string(odbcinst_system_file_path(folder)) + "/odbc.ini";
}

std::string userFile()
{
    const char* named = std::getenv("ODBCINI");
    if (named && *named)
        return named;
    const struct passwd* user = ::getpwuid(::getuid());
    const char* home = user && user->pw_dir ? user->pw_dir : "/home";
    return std::string(home) + "/.odbc.ini";
}

} // namespace odbcsetup
