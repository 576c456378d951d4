#include "support/empty_cache.h"

#include <QApplication>
#include <gtest/gtest.h>

// Every test program runs inside one Qt application, as the window does.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // No display is needed, not even to list the tests.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::giveEachTestAnEmptyCache();
    return RUN_ALL_TESTS();
}
