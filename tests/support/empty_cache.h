#pragma once
// Every test begins with an empty cache folder of its own ($XDG_CACHE_HOME), so that no copy
// kept by another test (or by the user's own program) stands in for the table reader; the
// tests of the kept copies point it where they want it.
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

class EmptyCacheForEachTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        folder_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CACHE_HOME", folder_->path().toUtf8());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { folder_.reset(); }

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

inline void giveEachTestAnEmptyCache()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new EmptyCacheForEachTest);
}

} // namespace testsupport
