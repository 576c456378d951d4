#pragma once
// The full path of the running executable, as the system reports it (bytes, unconverted).
#include <QByteArray>

namespace base {

// Where the program stands, as its folder's files are looked for: the executable, unless a
// test stands it elsewhere.
QByteArray moduleFileName();
// The executable itself, whatever a test says: where the programs that ship beside it are.
QByteArray executableFile();

// Lets a test stand the program in another folder; an empty path returns to the real one.
void setModuleFileNameForTesting(const QByteArray& path);

} // namespace base
