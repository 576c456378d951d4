// The program's start, its error boxes and how it ends.
#include "app/application.h"
#include "platform/base/module_path.h"
#include "platform/controls/errorbox.h"
#include "support/form_fixture.h"
#include "support/sample_data.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using testsupport::MessageBoxRecorder;

namespace {

using testsupport::s;

// The title is the file name without its folder, cut at the first dot, with the first character
// kept as it is and the rest in lower case. So ADDRESS.EXE gives Address, pROJECT gives project,
// and .hidden, whose first dot comes first, gives an empty title.
TEST(ProgramTitle, FromTheExecutableName)
{
    struct Case {
        const char* path;
        const char* title;
    };
    const Case cases[] = {{"/opt/x/ADDRESS.EXE", "Address"},
                          {"/usr/bin/Project1", "Project1"},
                          {"my.prog.bin", "my"},
                          {"/a/b/pROJECT", "project"},
                          {"/a/.hidden", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(vcl::programTitle(s(c.path)), s(c.title)) << c.path;
}

// A full stop is added when the last character's code is greater than that of the full stop
// itself, 0x2E. A slash (0x2F), digits, letters and Chinese characters get one; a hyphen (0x2D),
// comma, bracket, exclamation mark and blank do not. An empty message stays empty.
TEST(ErrorBox, FullStopAfterALastCharacterBeyondIt)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {{"", ""},
                          {"Failed", "Failed."},
                          {"Failed.", "Failed."},
                          {"code 7", "code 7."},
                          {"a/", "a/."},
                          {"找不到資料", "找不到資料."},
                          {"(x)", "(x)"},
                          {"stop!", "stop!"},
                          {"a,", "a,"},
                          {"a-", "a-"},
                          {"blank ", "blank "}};
    for (const Case& c : cases)
        EXPECT_EQ(vcl::errorBoxText(s(c.message)), s(c.shown)) << c.message;
}

TEST(ErrorBox, StopIconSingleOkTitledWithTheProgram)
{
    // The expected box title below is this name, so it is set before the failure.
    QApplication::setApplicationName(QStringLiteral("Project1"));
    MessageBoxRecorder recorder;
    EXPECT_FALSE(vcl::guarded([] { throw std::runtime_error("Qy1: Field 'citynm' not found"); }));
    // Stops the test here if there is no box, since the next line indexes the first one.
    ASSERT_EQ(recorder.boxes().size(), 1u);
    const auto& box = recorder.boxes()[0];
    EXPECT_EQ(box.title, QStringLiteral("Project1"));
    EXPECT_EQ(box.text, QStringLiteral("Qy1: Field 'citynm' not found."));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // A body that does not throw makes guarded return true, and the count stays at the one box
    // from before.
    EXPECT_TRUE(vcl::guarded([] {}));
    EXPECT_EQ(recorder.boxes().size(), 1u);
}

TEST(ErrorBox, FocusComesBackAfterOkAndAnOpenListClosesFirst)
{
    testsupport::FormFixture fixture;
    TForm1& form = fixture.form();
    form.Ed2->setFocus();
    form.CB_city->showPopup();
    ASSERT_TRUE(form.CB_city->view()->isVisible());
    // Starts as true so that the test also fails if the timer never fires.
    bool listOpenWhileBoxShown = true;
    // Queued before the failure, because guarded returns after the box is closed. The zero timer
    // can then fire in the event loop that runs while the box is up, which is the moment to look
    // at the list.
    QTimer::singleShot(0, [&] { listOpenWhileBoxShown = form.CB_city->view()->isVisible(); });
    vcl::guarded([] { throw std::runtime_error("boom"); });
    EXPECT_FALSE(listOpenWhileBoxShown);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form, 2000));
    EXPECT_EQ(QApplication::focusWidget(), form.Ed2);
    EXPECT_EQ(form.Ed2->color(), TForm1::focusColor());
}

// Gives each test its own folder with the database in it and makes the program believe its
// executable lies there. The module name is process-wide, so the destructor clears it for the
// tests that follow.
class RunTest : public ::testing::Test {
protected:
    testsupport::OdbcSandbox sandbox;
    RunTest()
    {
        sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
        base::setModuleFileNameForTesting(sandbox.file(QStringLiteral("Project1")).toUtf8());
    }
    ~RunTest() override { base::setModuleFileNameForTesting({}); }
    int run(const app::RunHooks& hooks)
    {
        // QApplication keeps references to argc and argv, so these locals have to live until
        // app::run returns. The name is a writable array because argv is not const.
        int argc = 1;
        char name[] = "Project1";
        char* argv[] = {name, nullptr};
        return app::run(argc, argv, hooks);
    }
};

TEST_F(RunTest, ClosingTheWindowEndsWithZero)
{
    MessageBoxRecorder recorder;
    bool wasVisible = false;
    app::RunHooks hooks;
    // The hook has to close the window, or the message loop would go on and run would not return.
    // The state is collected into a flag here because the form is gone afterwards, as the null
    // Form1 below confirms.
    hooks.whenRunning = [&](TForm1& form) {
        wasVisible = form.isVisible() && form.CB_city->count() == 22 && form.focusWidget() == form.CB_city;
        form.close();
    };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(wasVisible);
    EXPECT_TRUE(recorder.boxes().empty()) << recorder.texts().join('|').toStdString();
    EXPECT_EQ(Form1, nullptr);
}

// Qt's own command-line options act on nothing: the window keeps its title, direction, place
// and style, and the platform stays the one the environment names (offscreen here, where
// -platform xcb would find no display).
TEST_F(RunTest, QtTakesNoOptionsFromTheCommandLine)
{
    // The probe is copied under the program's name into the sandbox, so that it finds the database
    // and the reader in its own folder.
    const QString program = sandbox.file(QStringLiteral("Project1"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PROJECT1_RUN_PROBE), program));
    // Its table reader beside it, where the program looks for it.
    const QString reader =
        QFileInfo(QStringLiteral(PROJECT1_RUN_PROBE)).absolutePath() + QStringLiteral("/project1-reader");
    ASSERT_TRUE(QFile::link(QFileInfo(reader).canonicalFilePath(), sandbox.file(QStringLiteral("project1-reader"))));
    QProcess probe;
    probe.setWorkingDirectory(sandbox.path());
    probe.start(program,
                {QStringLiteral("-qwindowtitle"), QStringLiteral("Hacked"), QStringLiteral("-reverse"),
                 QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-style"),
                 QStringLiteral("windows"), QStringLiteral("-qwindowgeometry"), QStringLiteral("100x100+5+5")});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QString seen = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    // The argument line holds the program path alone, so the options have been dropped and not
    // merely ignored. The style is compared with this process's own, and the geometry is the
    // form's, not the 100x100+5+5 asked for.
    EXPECT_EQ(seen.toStdString(),
              (QStringList{QStringLiteral("title=Form1"), QStringLiteral("direction=ltr"),
                           QStringLiteral("arguments=") + program, QStringLiteral("platform=offscreen"),
                           QStringLiteral("style=") + QApplication::style()->name(),
                           QStringLiteral("geometry=160,166 485x205")})
                  .join(QLatin1Char('\n'))
                  .toStdString());
}

TEST_F(RunTest, AFailureWhileBuildingIsFatalWithOne)
{
    MessageBoxRecorder recorder;
    app::RunHooks hooks;
    // An exception from this hook stands for any failure while the form is being built. It ends
    // the run with 1, and its box carries a fixed title and names the exception's type as well as
    // its message.
    hooks.whileBuilding = [](TForm1&) { throw std::length_error("layout could not be read"); };
    EXPECT_EQ(run(hooks), 1);
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].title, QStringLiteral("Application Error"));
    EXPECT_TRUE(recorder.boxes()[0].text.contains(QStringLiteral("std::length_error")));
    EXPECT_TRUE(recorder.boxes()[0].text.contains(QStringLiteral("layout could not be read")));
}

} // namespace
