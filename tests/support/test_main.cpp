#include <QApplication>
#include <gtest/gtest.h>

// Every test program runs inside one Qt application, as the window does.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
