#pragma once
// Changing an ODBC configuration file (odbc.ini) safely when many programs share it.
//
// One change is one whole-file rewrite under an exclusive flock on the file itself, which every
// copy of the setup library takes: read the whole file, edit the text, write the result to a
// new file in the same folder, fsync it, rename it over the old one, fsync the folder. A reader
// therefore sees the old file or the new one, whole, whatever happens meanwhile (a full disk, a
// read-only folder, a kill). The new file keeps the old one's mode and owner; a change that
// cannot keep them is not made.
//
// A symbolic link is followed to the regular file it names, which is changed in its own
// folder. A dangling link, a folder, a FIFO or any other kind of file is left alone.

#include <functional>
#include <optional>
#include <string>

namespace odbcsetup {

// Gives the new text for the old one, or nothing to refuse the change.
using Edit = std::function<std::optional<std::string>(const std::string& old)>;

enum class WhenMissing { Create, LeaveAlone };

// The step a failed rewrite stopped at: reading the old text (the file cannot be opened,
// locked or read, or is no regular file) or writing the new one; Nothing where the edit refused.
enum class FailedStep { Nothing, Reading, Writing };

// Applies the edit to the file; true when the file holds the edited text afterwards (or held
// it already). On failure errno is what the failing step left (EROFS, EACCES, EFBIG, ...), or
// unchanged where the edit refused. A missing file counts as empty: it is created only when the edit changes that
// and whenMissing allows it.
// failedStep, where given, tells which step failed.
bool rewrite(const std::string& path, const Edit& edit, WhenMissing whenMissing, FailedStep* failedStep = nullptr);

// The odbc.ini files unixODBC reads: the system one in the folder that ODBCSYSINI names (the
// configuration folder it was built with otherwise), and the user's, ODBCINI or ~/.odbc.ini.
std::string systemFile();
std::string userFile();

} // namespace odbcsetup
