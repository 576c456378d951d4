#include "support/empty_cache.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// The test programs of the layers below the window run inside a Qt application without widgets,
// as the engine runs inside the window's.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    testsupport::giveEachTestAnEmptyCache();
    return RUN_ALL_TESTS();
}
