#pragma once
// A folder the program starts from as it would from its installed place: a copy of an executable
// beside a copy of commondb1.mdb, with an ODBC configuration of its own (the driver registered,
// ODBCSYSINI pointing at it), so that every start registers and connects as the real one does.
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace bench {

class ProgramFolder {
public:
    ProgramFolder();

    // Copies an executable into the folder under that name.
    void addProgram(const QString& from, const char* name);
    std::string path(const char* name) const;

    // The environment of a start from this folder, on the given Qt platform ("xcb", "offscreen").
    std::vector<std::string> environment(const char* platform) const;

private:
    QTemporaryDir folder_;
};

} // namespace bench
