/*
 * Reports the path of the running executable from /proc/self/exe, unless an override is set.
 */
#include "platform/base/module_path.h"

#include <unistd.h>

#include <array>

namespace base {
namespace {
QByteArray& overridePath()
{
    static QByteArray path;
    return path;
}
} // namespace

QByteArray moduleFileName()
{
    if (!overridePath().isEmpty())
        return overridePath();
    std::array<char, 4096> buffer{};
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink writes no closing NUL, so its length bounds the copy; on failure the path is empty.
    return length > 0 ? QByteArray(buffer.data(), static_cast<qsizetype>(length)) : QByteArray();
}

void setModuleFileNameForTesting(const QByteArray& path) { overridePath() = path; }

} // namespace base
