#include "platform/odbc_user_file.h"

#include <gtest/gtest.h>

namespace {

TEST(OdbcUserFile, OnlyAMissingUserFileIsReplacedByAnEmptyOne)
{
    struct Case { const char* odbcIni; const char* home; bool exists; const char* expected; };
    const Case cases[] = {
        {"", "/home/clerk", false, "/dev/null"},       // none yet: unixODBC would create it
        {"", "/home/clerk", true, ""},                 // the user's own data sources stay
        {"/srv/odbc/user.ini", "/home/clerk", false, ""}, // named by the user: left alone
        {"", "", false, ""},                           // no home known: nothing to keep out
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::userDataSourceFileOverride(c.odbcIni, c.home, c.exists), QByteArray(c.expected))
            << c.odbcIni << " " << c.home << " " << c.exists;
}

} // namespace
