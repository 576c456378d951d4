// The setup library of the Access driver: unixODBC's SQLConfigDataSource loads it to add,
// change and remove the driver's data sources. It never shows a dialog; everything it writes
// comes from the attribute list ("DSN=...\0DBQ=...\0\0"). odbc.ini is shared by every ODBC
// program of the machine: each request is one locked, atomic rewrite that changes the one
// section and keeps every other byte (config_file.h, ini_text.h).

#include "platform/odbcsetup/config_file.h"
#include "platform/odbcsetup/ini_text.h"

#include <odbcinst.h>
#include <sql.h>

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Attribute {
    std::string key;
    std::string value;
    bool wellFormed = true;
};
using Attributes = std::vector<Attribute>;

// unixODBC's public headers leave TRUE and FALSE to the program.
constexpr BOOL kDone = 1;
constexpr BOOL kFailed = 0;

// Keys taken over from the list as they are. The list's Driver (the Windows DLL) is not among
// them: the section names the driver by its description instead.
constexpr const char* kCopiedKeys[] = {"Description", "FIL", "UID"};

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

Attributes parse(LPCSTR list)
{
    Attributes attributes;
    for (const char* entry = list; entry && *entry; entry += std::strlen(entry) + 1) {
        const std::string text(entry);
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            attributes.push_back({trimmed(text), {}, false});
        else
            attributes.push_back({trimmed(text.substr(0, equals)), text.substr(equals + 1)});
    }
    return attributes;
}

const std::string* find(const Attributes& attributes, const char* key)
{
    for (const Attribute& attribute : attributes)
        if (strcasecmp(attribute.key.c_str(), key) == 0)
            return &attribute.value;
    return nullptr;
}

BOOL refuse(DWORD code, const char* message)
{
    SQLPostInstallerError(code, message);
    return kFailed;
}

const std::string* dataSourceName(const Attributes& attributes)
{
    const std::string* name = find(attributes, "DSN");
    // SQLValidDSN lets line breaks pass.
    if (!name || name->empty() || !SQLValidDSN(name->c_str()) || !odbcsetup::fitsInALine(*name))
        return nullptr;
    return name;
}

// The section's keys from the list, in the order they are written. A value that cannot stand
// in one line of odbc.ini refuses the whole list.
std::optional<std::vector<odbcsetup::Value>> sectionValues(LPCSTR driver, const Attributes& attributes)
{
    std::vector<odbcsetup::Value> values;
    if (driver && *driver)
        values.push_back({"Driver", driver});
    // mdbtools reads Database; DBQ stays for programs that know the Windows driver's key.
    if (const std::string* path = find(attributes, "DBQ")) {
        values.push_back({"DBQ", *path});
        values.push_back({"Database", *path});
    }
    for (const char* key : kCopiedKeys)
        if (const std::string* value = find(attributes, key))
            values.push_back({key, *value});
    for (const odbcsetup::Value& value : values)
        if (!odbcsetup::fitsInALine(value.value))
            return std::nullopt;
    return values;
}

bool isSystemRequest(WORD request)
{
    return request == ODBC_ADD_SYS_DSN || request == ODBC_CONFIG_SYS_DSN || request == ODBC_REMOVE_SYS_DSN;
}

// SQLConfigDataSource turns the system requests into plain ones after choosing the system
// mode; a caller that asks for a system request directly gets the same file.
std::string configurationFile(WORD request)
{
    UWORD mode = ODBC_BOTH_DSN;
    SQLGetConfigMode(&mode);
    return isSystemRequest(request) || mode == ODBC_SYSTEM_DSN ? odbcsetup::systemFile() : odbcsetup::userFile();
}

BOOL writeSection(WORD request, const std::string& name, const std::vector<odbcsetup::Value>& values, bool mustExist)
{
    bool lineTooLong = false;
    bool absent = false;
    const auto edit = [&](const std::string& old) -> std::optional<std::string> {
        if (mustExist && !odbcsetup::hasSection(old, name)) {
            absent = true;
            return std::nullopt;
        }
        std::optional<std::string> edited = odbcsetup::withSection(old, name, values);
        lineTooLong = !edited;
        return edited;
    };
    const auto whenMissing = mustExist ? odbcsetup::WhenMissing::LeaveAlone : odbcsetup::WhenMissing::Create;
    errno = 0;
    odbcsetup::FailedStep failedStep = odbcsetup::FailedStep::Nothing;
    const std::string file = configurationFile(request);
    if (odbcsetup::rewrite(file, edit, whenMissing, &failedStep))
        return kDone;
    const int cause = errno;
    if (absent)
        return refuse(ODBC_ERROR_INVALID_DSN, "There is no such data source to configure");
    if (lineTooLong)
        return refuse(ODBC_ERROR_INVALID_KEYWORD_VALUE, "A line of the data source would be too long for odbc.ini");
    std::string message = failedStep == odbcsetup::FailedStep::Reading
        ? "The data source cannot be registered: " + file + " cannot be read"
        : "The data source cannot be written to " + file;
    if (cause != 0)
        message += std::string(": ") + std::strerror(cause);
    else if (failedStep == odbcsetup::FailedStep::Reading)
        message += ": it is not a regular file";
    return refuse(ODBC_ERROR_WRITING_SYSINFO_FAILED, message.c_str());
}

BOOL addDataSource(WORD request, LPCSTR driver, const Attributes& attributes)
{
    const std::string* name = dataSourceName(attributes);
    if (!name)
        return refuse(ODBC_ERROR_INVALID_DSN, "The attribute list names no valid data source (DSN=)");
    const std::string* path = find(attributes, "DBQ");
    if (!path || trimmed(*path).empty())
        return refuse(ODBC_ERROR_INVALID_KEYWORD_VALUE, "The attribute list names no database file (DBQ=)");
    if (!driver || !*driver)
        return refuse(ODBC_ERROR_INVALID_NAME, "No driver is named");
    const auto values = sectionValues(driver, attributes);
    if (!values)
        return refuse(ODBC_ERROR_INVALID_KEYWORD_VALUE, "A value holds a line break");
    return writeSection(request, *name, *values, false);
}

BOOL configureDataSource(WORD request, LPCSTR driver, const Attributes& attributes)
{
    const std::string* name = dataSourceName(attributes);
    if (!name)
        return refuse(ODBC_ERROR_INVALID_DSN, "The attribute list names no valid data source (DSN=)");
    const auto values = sectionValues(driver, attributes);
    if (!values)
        return refuse(ODBC_ERROR_INVALID_KEYWORD_VALUE, "A value holds a line break");
    return writeSection(request, *name, *values, true);
}

BOOL removeDataSource(WORD request, const Attributes& attributes)
{
    const std::string* name = dataSourceName(attributes);
    if (!name)
        return refuse(ODBC_ERROR_INVALID_DSN, "The attribute list names no valid data source (DSN=)");
    const auto edit = [&](const std::string& old) { return std::optional(odbcsetup::withoutSection(old, *name)); };
    odbcsetup::FailedStep failedStep = odbcsetup::FailedStep::Nothing;
    const std::string file = configurationFile(request);
    if (!odbcsetup::rewrite(file, edit, odbcsetup::WhenMissing::LeaveAlone, &failedStep)) {
        const std::string message = "The data source cannot be removed from " + file
            + (failedStep == odbcsetup::FailedStep::Reading ? ": it cannot be read" : "");
        return refuse(ODBC_ERROR_REMOVE_DSN_FAILED, message.c_str());
    }
    return kDone;
}

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND, WORD fRequest, LPCSTR lpszDriver,
                                                                         LPCSTR lpszAttributes)
{
    const Attributes attributes = parse(lpszAttributes);
    // A NUL inside a value would split it into an entry of its own, without '='.
    for (const Attribute& attribute : attributes)
        if (!attribute.wellFormed)
            return refuse(ODBC_ERROR_INVALID_KEYWORD_VALUE, "An entry of the attribute list is not keyword=value");
    switch (fRequest) {
    case ODBC_ADD_DSN:
    case ODBC_ADD_SYS_DSN:
        return addDataSource(fRequest, lpszDriver, attributes);
    case ODBC_CONFIG_DSN:
    case ODBC_CONFIG_SYS_DSN:
        return configureDataSource(fRequest, lpszDriver, attributes);
    case ODBC_REMOVE_DSN:
    case ODBC_REMOVE_SYS_DSN:
        return removeDataSource(fRequest, attributes);
    default:
        return refuse(ODBC_ERROR_INVALID_REQUEST_TYPE, "The request is not one the Access driver's setup knows");
    }
}
