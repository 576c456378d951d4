// Registers mdbtools' ODBC driver under the name the program asks for, with the setup library
// beside this tool, where unixODBC keeps its drivers (odbcinst.ini in the folder ODBCSYSINI names,
// else the one unixODBC was built with); or takes one registration back. Registrations are
// counted in UsageCount as odbcinst -i -d / -u -d count them (a section without a count counts
// one), so that each package that registers the driver can take its own back; but only the
// driver's own lines change, through the setup library's editor (one whole-file rewrite under a
// lock), every other byte stays, a leading UTF-8 byte-order mark included.
// A section of that name which the package did not write is never rewritten: where it serves
// mdbtools' driver it is used as it is and counted; where it serves another driver it is left
// alone and the install refused (exit code 3).
// The installed package runs it as root from its maintainer scripts, which keep what install
// printed and hand it back to remove:
//   register_driver install          prints "added" (a new section) or "found COUNT" (COUNT: the
//                                    section's UsageCount as it was, "-" for none)
//   register_driver update           points a section the package added at this tool's setup
//                                    library and mdbtools' driver again; its other lines stay
//   register_driver remove added LINE_ENDS   one count less; at none the section goes, with
//                                    the LINE_ENDS line ends the registration put before it
//   register_driver remove found COUNT       one count less, COUNT as it was once it is back there
//   register_driver made added | made found COUNT   exit 0 where the file shows that registration
//                                    made (the section stands; it counts one more than COUNT), 1
//                                    where not: what a run killed before it noted it did
#include "data/reference_tables.h"
#include "platform/base/module_path.h"
#include "platform/odbcsetup/config_file.h"
#include "platform/odbcsetup/ini_text.h"
#include "tools/driver_section.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kDriverName = reference::kDriverDescription;
constexpr const char* kDescription = "MDB Tools ODBC driver for Access files";
constexpr const char* kSetupLibrary = "libmdbsetup.so";
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
constexpr int kServesAnotherDriver = 3;

std::string setupLibraryBesideThisTool()
{
    const std::string self = base::moduleFileName().toStdString();
    return self.substr(0, self.rfind('/') + 1) + kSetupLibrary;
}

// An edit of the text after a leading byte-order mark, which an editor on Windows puts there
// and which stays in front of the edited text.
odbcsetup::Edit keepingByteOrderMark(const odbcsetup::Edit& edit)
{
    return [edit](const std::string& old) -> std::optional<std::string> {
        if (!old.starts_with(kByteOrderMark))
            return edit(old);
        const std::optional<std::string> edited = edit(old.substr(3));
        return edited ? std::optional(kByteOrderMark + *edited) : std::nullopt;
    };
}

std::optional<std::string> countText(const std::string& text)
{
    return odbcsetup::valueOf(text, kDriverName, "UsageCount");
}

// The registrations a section counts, as unixODBC counts them: one for a section without a count.
long usageCount(const std::optional<std::string>& count)
{
    return count ? std::max(0L, std::strtol(count->c_str(), nullptr, 10)) : 1;
}

std::optional<std::string> withCount(const std::string& text, long count)
{
    return odbcsetup::withSection(text, kDriverName, {{"UsageCount", std::to_string(count)}});
}

std::optional<std::string> withOurLibraries(const std::string& text, const std::string& setup)
{
    return odbcsetup::withSection(text, kDriverName, {{"Driver", PROJECT1_MDBTOOLS_DRIVER}, {"Setup", setup}});
}

std::optional<std::string> withNewSection(const std::string& text, const std::string& setup)
{
    return odbcsetup::withSection(
        text, kDriverName,
        {{"Description", kDescription}, {"Driver", PROJECT1_MDBTOOLS_DRIVER}, {"Setup", setup}, {"UsageCount", "1"}});
}

// What install did, printed for the maintainer scripts; or why it did nothing.
struct Outcome {
    std::string report;
    std::string refusal;
};

std::optional<std::string> registered(const std::string& text, const std::string& setup, Outcome& outcome)
{
    if (!odbcsetup::hasSection(text, kDriverName)) {
        outcome.report = "added";
        return withNewSection(text, setup);
    }
    const std::string driver = odbcsetup::valueOf(text, kDriverName, "Driver").value_or("");
    if (!driversection::servesMdbtools(driver)) {
        outcome.refusal = "the section serves another driver (Driver=" + driver
            + ") and is left as it is; it stands in the way of mdbtools' Access driver: rename or remove "
              "it, then register again (dpkg-reconfigure taiwan-address-entry)";
        errno = 0;
        return std::nullopt;
    }
    const std::optional<std::string> count = countText(text);
    outcome.report = "found " + count.value_or("-");
    return withCount(text, usageCount(count) + 1);
}

std::optional<std::string> updated(const std::string& text, const std::string& setup)
{
    return odbcsetup::hasSection(text, kDriverName) ? withOurLibraries(text, setup) : withNewSection(text, setup);
}

std::optional<std::string> withOneLessAdded(const std::string& text, std::size_t lineEnds)
{
    if (!odbcsetup::hasSection(text, kDriverName))
        return text;
    const long count = usageCount(countText(text));
    if (count > 1)
        return withCount(text, count - 1);
    return odbcsetup::withoutSection(text, kDriverName, lineEnds);
}

// A section found in the file keeps standing; once the count is back where it was found, so is
// its UsageCount line (or its lack of one).
std::optional<std::string> withOneLessFound(const std::string& text, const std::string& countAsFound)
{
    if (!odbcsetup::hasSection(text, kDriverName))
        return text;
    const long count = usageCount(countText(text)) - 1;
    const bool hadNoCount = countAsFound == "-";
    if (count != usageCount(hadNoCount ? std::nullopt : std::optional(countAsFound)))
        return withCount(text, std::max(0L, count));
    if (hadNoCount)
        return odbcsetup::withoutKey(text, kDriverName, "UsageCount");
    return odbcsetup::withSection(text, kDriverName, {{"UsageCount", countAsFound}});
}

int usage()
{
    std::fprintf(stderr,
                 "usage: register_driver install | update | remove added LINE_ENDS | remove found COUNT | made added | "
                 "made found COUNT\n");
    return 2;
}

int refused(const std::string& file, const char* what, const std::string& why)
{
    std::fprintf(stderr, "register_driver: %s: the driver '%s' could not be %s: %s\n", file.c_str(), kDriverName, what,
                 why.c_str());
    return 1;
}

bool rewriteKeepingMark(const std::string& file, const odbcsetup::Edit& edit, odbcsetup::WhenMissing whenMissing)
{
    return odbcsetup::rewrite(file, keepingByteOrderMark(edit), whenMissing);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    const std::string file = driversection::driversFile();
    const std::string setup = setupLibraryBesideThisTool();
    const auto create = odbcsetup::WhenMissing::Create;
    const auto leave = odbcsetup::WhenMissing::LeaveAlone;
    if (args == std::vector<std::string>{"install"}) {
        Outcome outcome;
        if (rewriteKeepingMark(
                file, [&](const std::string& old) { return registered(old, setup, outcome); }, create)) {
            std::printf("%s\n", outcome.report.c_str());
            return 0;
        }
        if (!outcome.refusal.empty()) {
            std::fprintf(stderr, "register_driver: %s: [%s]: %s\n", file.c_str(), kDriverName, outcome.refusal.c_str());
            return kServesAnotherDriver;
        }
        return refused(file, "registered", std::strerror(errno));
    }
    if (args == std::vector<std::string>{"update"}) {
        if (rewriteKeepingMark(
                file, [&](const std::string& old) { return updated(old, setup); }, create))
            return 0;
        return refused(file, "registered", std::strerror(errno));
    }
    if ((args.size() == 2 && args[0] == "made" && args[1] == "added")
        || (args.size() == 3 && args[0] == "made" && args[1] == "found")) {
        const std::optional<std::string> text = driversection::driversText();
        if (!text || !odbcsetup::hasSection(*text, kDriverName))
            return 1;
        if (args[1] == "added")
            return 0;
        const std::optional<std::string> countAsFound = args[2] == "-" ? std::nullopt : std::optional(args[2]);
        return usageCount(countText(*text)) == usageCount(countAsFound) + 1 ? 0 : 1;
    }
    if (args.size() == 3 && args[0] == "remove" && (args[1] == "added" || args[1] == "found")) {
        const std::string& given = args[2];
        const odbcsetup::Edit edit = args[1] == "added"
            ? odbcsetup::Edit(
                [&](const std::string& old) { return withOneLessAdded(old, std::strtoul(given.c_str(), nullptr, 10)); })
            : odbcsetup::Edit([&](const std::string& old) { return withOneLessFound(old, given); });
        if (rewriteKeepingMark(file, edit, leave))
            return 0;
        return refused(file, "unregistered", std::strerror(errno));
    }
    return usage();
}
