#pragma once
// The full path of the running executable, as the system reports it (bytes, unconverted).
#include <QByteArray>

namespace base {

QByteArray moduleFileName();

// Lets a test stand the program in another folder; an empty path returns to the real one.
void setModuleFileNameForTesting(const QByteArray& path);

} // namespace base
