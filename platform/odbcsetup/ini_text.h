#pragma once
// Editing one section of an odbc.ini text and nothing else: every byte outside the lines that
// change stays as it was (comments, blank lines, spacing, order, other sections).
//
// Lines are read the way unixODBC reads them: a line whose first character after blanks is
// '[' opens a section named by what lies between it and ']' (trimmed, any letter case); '#'
// or ';' begins a comment; any other line is "key = value".

#include <optional>
#include <string>
#include <vector>

namespace odbcsetup {

// unixODBC reads a line in pieces of at most this many bytes; a longer line falls apart into
// a bogus second line.
inline constexpr std::size_t kLongestLine = 999;

struct Value {
    std::string key;
    std::string value;
};

// Whether a text can stand in a line as it is: no CR, LF or NUL.
bool fitsInALine(const std::string& text);

bool hasSection(const std::string& text, const std::string& section);

// The text with the section holding these values: a key the section has keeps its line, its
// spelling and the blanks around '=' and gets the new value; keys it lacks are added after its
// last key; its other lines stay, and so does every later section, one of the same name
// included (unixODBC reads the first). Without such a section one is appended at the end. Nothing when a line to be
// written would be longer than unixODBC reads.
std::optional<std::string> withSection(const std::string& text, const std::string& section,
                                       const std::vector<Value>& values);

// The text without the section: its header and its lines go, except the comments that end
// it, which belong to what follows.
std::string withoutSection(const std::string& text, const std::string& section);

// The text without the first section of that name as the package's scripts cut it (the purge's
// debian/cut-section alike): from its header to its last entry, the blank and comment lines
// after that left to what follows, but for blank lines that end the text; and without the last
// lineEnds line ends before its header, where they stand there: what an append of the section
// put between the text and it.
std::string withoutSection(const std::string& text, const std::string& section, std::size_t lineEnds);

// The text without the key's lines in the first section of that name; every other line stays.
std::string withoutKey(const std::string& text, const std::string& section, const std::string& key);

// The value of the key's first line in the section, trimmed; nothing without such a line.
std::optional<std::string> valueOf(const std::string& text, const std::string& section, const std::string& key);

} // namespace odbcsetup
