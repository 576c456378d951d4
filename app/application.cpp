#include "app/application.h"

#include "data/connection.h"
#include "data/reference_tables.h"
#include "platform/controls/errorbox.h"
#include "platform/base/module_path.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QTimer>

#include <memory>

namespace app {
namespace {

// The message loop's last guard: an exception no handler's own guard caught is shown in the
// error box, and the loop goes on.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        bool result = false;
        vcl::guarded([&] { result = QApplication::notify(receiver, event); });
        return result;
    }
};

} // namespace

TForm1* createForm(const RunHooks& hooks)
{
    auto form = std::make_unique<TForm1>();
    if (hooks.whileBuilding)
        hooks.whileBuilding(*form);
    Form1 = form.release();
    vcl::guarded([] { Form1->FormCreate(Form1); });
    return Form1;
}

int run(int& argc, char** argv, const RunHooks& hooks)
{
    // The driver connects and reads the catalog in the reader's process while Qt and the window
    // are built; the window's connection takes that reader if it fits, or starts its own.
    db::ReaderHeadStart readerAhead = reference::startReaderAhead(reference::executableFolder(base::moduleFileName()));
    // The program takes no arguments, and Qt gets none either, only the program's name: Qt's
    // own options (-qwindowtitle, -reverse, -platform, -style...) would change the window.
    // Tests and tools steer Qt through its environment (QT_QPA_PLATFORM) instead.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    std::unique_ptr<QApplication> ownApplication;
    if (!QApplication::instance())
        ownApplication = std::make_unique<GuardedApplication>(qtArgc, qtArgv);
    // The program's title names the application (its taskbar entry and its error boxes); the
    // display name stays unset, or X11 title bars would read "Form1 — Project1".
    QApplication::setApplicationName(vcl::programTitle(QApplication::applicationFilePath()));
    QApplication::setQuitOnLastWindowClosed(true);

    std::unique_ptr<TForm1> form;
    try {
        form.reset(createForm(hooks));
        readerAhead.discardUnused();
        form->show();
    } catch (const std::exception& e) {
        form.reset();
        readerAhead.discardUnused();
        vcl::showFatalBox(vcl::exceptionKind(e), vcl::exceptionMessage(e));
        return 1;
    }
    if (hooks.whenRunning)
        QTimer::singleShot(0, form.get(), [&] { hooks.whenRunning(*form); });
    const int code = QApplication::exec();
    form.reset();
    return code;
}

} // namespace app
