// The setup library of the Access driver: unixODBC's SQLConfigDataSource loads it to add,
// change and remove the driver's data sources. It never shows a dialog; everything it writes
// comes from the attribute list ("DSN=...\0DBQ=...\0\0").

#include <sql.h>
#include <odbcinst.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Attribute {
    std::string key;
    std::string value;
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
            attributes.push_back({trimmed(text), {}});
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

bool write(const std::string& dataSource, const char* key, const std::string& value)
{
    return SQLWritePrivateProfileString(dataSource.c_str(), key, value.c_str(), "odbc.ini");
}

// The keys of the data source's section, NUL-separated; empty when there is no such section.
// Reading also makes unixODBC create the odbc.ini of the current mode, which it otherwise
// refuses to write into while it does not exist.
std::string sectionKeys(const std::string& dataSource)
{
    std::vector<char> keys(4096, '\0');
    const int length = SQLGetPrivateProfileString(dataSource.c_str(), nullptr, "", keys.data(), int(keys.size()), "odbc.ini");
    return length > 0 ? std::string(keys.data(), size_t(length)) : std::string();
}

bool writeKeys(const std::string& dataSource, const Attributes& attributes)
{
    // mdbtools reads Database; DBQ stays for programs that know the Windows driver's key.
    if (const std::string* path = find(attributes, "DBQ")) {
        if (!write(dataSource, "DBQ", *path) || !write(dataSource, "Database", *path))
            return false;
    }
    for (const char* key : kCopiedKeys)
        if (const std::string* value = find(attributes, key); value && !write(dataSource, key, *value))
            return false;
    return true;
}

const std::string* dataSourceName(const Attributes& attributes)
{
    const std::string* name = find(attributes, "DSN");
    if (!name || name->empty() || !SQLValidDSN(name->c_str()))
        return nullptr;
    return name;
}

BOOL addDataSource(LPCSTR driver, const Attributes& attributes)
{
    const std::string* name = dataSourceName(attributes);
    if (!name)
        return refuse(ODBC_ERROR_INVALID_DSN, "The attribute list names no valid data source (DSN=)");
    const std::string* path = find(attributes, "DBQ");
    if (!path || trimmed(*path).empty())
        return refuse(ODBC_ERROR_INVALID_KEYWORD_VALUE, "The attribute list names no database file (DBQ=)");
    if (!driver || !*driver)
        return refuse(ODBC_ERROR_INVALID_NAME, "No driver is named");
    sectionKeys(*name);
    // SQLWriteDSNToIni replaces an earlier section of the same name, so adding twice leaves one.
    if (!SQLWriteDSNToIni(name->c_str(), driver) || !writeKeys(*name, attributes))
        return refuse(ODBC_ERROR_WRITING_SYSINFO_FAILED, "The data source cannot be written to odbc.ini");
    return kDone;
}

BOOL configureDataSource(LPCSTR driver, const Attributes& attributes)
{
    const std::string* name = dataSourceName(attributes);
    if (!name)
        return refuse(ODBC_ERROR_INVALID_DSN, "The attribute list names no valid data source (DSN=)");
    if (sectionKeys(*name).empty())
        return refuse(ODBC_ERROR_INVALID_DSN, "There is no such data source to configure");
    const bool written = (!driver || !*driver || write(*name, "Driver", driver)) && writeKeys(*name, attributes);
    if (!written)
        return refuse(ODBC_ERROR_WRITING_SYSINFO_FAILED, "The data source cannot be written to odbc.ini");
    return kDone;
}

BOOL removeDataSource(const Attributes& attributes)
{
    const std::string* name = dataSourceName(attributes);
    if (!name)
        return refuse(ODBC_ERROR_INVALID_DSN, "The attribute list names no valid data source (DSN=)");
    if (!SQLRemoveDSNFromIni(name->c_str()))
        return refuse(ODBC_ERROR_REMOVE_DSN_FAILED, "The data source cannot be removed from odbc.ini");
    return kDone;
}

// SQLConfigDataSource turns the system requests into plain ones after choosing the system
// file; a caller that asks for a system request directly gets the same.
class SystemModeFor {
public:
    explicit SystemModeFor(WORD request)
    {
        if (request != ODBC_ADD_SYS_DSN && request != ODBC_CONFIG_SYS_DSN && request != ODBC_REMOVE_SYS_DSN)
            return;
        switched_ = SQLGetConfigMode(&previous_) && SQLSetConfigMode(ODBC_SYSTEM_DSN);
    }
    ~SystemModeFor()
    {
        if (switched_)
            SQLSetConfigMode(previous_);
    }
    SystemModeFor(const SystemModeFor&) = delete;
    SystemModeFor& operator=(const SystemModeFor&) = delete;

private:
    UWORD previous_ = ODBC_BOTH_DSN;
    bool switched_ = false;
};

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND, WORD fRequest, LPCSTR lpszDriver,
                                                                         LPCSTR lpszAttributes)
{
    const Attributes attributes = parse(lpszAttributes);
    const SystemModeFor mode(fRequest);
    switch (fRequest) {
    case ODBC_ADD_DSN:
    case ODBC_ADD_SYS_DSN:
        return addDataSource(lpszDriver, attributes);
    case ODBC_CONFIG_DSN:
    case ODBC_CONFIG_SYS_DSN:
        return configureDataSource(lpszDriver, attributes);
    case ODBC_REMOVE_DSN:
    case ODBC_REMOVE_SYS_DSN:
        return removeDataSource(attributes);
    default:
        return refuse(ODBC_ERROR_INVALID_REQUEST_TYPE, "The request is not one the Access driver's setup knows");
    }
}
