/*
 * Runs the real window in a test and answers its message boxes. The fixture prepares the sandbox
 * and the module path before it creates the form, while a recorder polls from a timer for open
 * boxes, notes their content and closes them. The polling depends on a running event loop.
 */
#include "support/form_fixture.h"

#include "app/application.h"
#include "platform/base/module_path.h"

#include <QApplication>
#include <QTest>

namespace testsupport {

MessageBoxRecorder::MessageBoxRecorder()
{
    // A modal box runs an event loop of its own, so the timer still fires while the code that
    // opened the box is waiting.
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

MessageBoxRecorder::~MessageBoxRecorder() { timer_.stop(); }

void MessageBoxRecorder::poll()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A closed box may still exist as a hidden widget; skipping it avoids recording it twice.
        if (!box || !box->isVisible())
            continue;
        // Recorded before the click, since closing may destroy the box.
        boxes_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }
}

QStringList MessageBoxRecorder::texts() const
{
    QStringList texts;
    for (const ShownBox& box : boxes_)
        texts << box.text;
    return texts;
}

FormFixture::FormFixture(const QString& databaseFixture, bool show)
    : FormFixture(FormOptions{databaseFixture, show, true, {}})
{
}

FormFixture::FormFixture(const FormOptions& options) : sandbox_(options.registerDriver)
{
    if (!options.database.isEmpty())
        sandbox_.copyFixture(options.database, QStringLiteral("commondb1.mdb"));
    // Runs after the database copy, so it can change or replace that file before the form sees it.
    if (options.prepare)
        options.prepare(sandbox_);
    base::setModuleFileNameForTesting(sandbox_.file(QStringLiteral("Project1")).toUtf8());
    QApplication::setApplicationName(QStringLiteral("Project1"));
    form_.reset(app::createForm());
    if (options.show)
        showAndActivate();
}

void FormFixture::showAndActivate()
{
    form_->show();
    form_->activateWindow();
    // After two seconds without activation the test goes on with a warning only.
    if (!QTest::qWaitForWindowActive(form_.get(), 2000))
        qWarning("the window did not become active");
    QApplication::processEvents();
}

FormFixture::~FormFixture()
{
    // The window goes first, while the module path and the sandbox folder are still in place.
    form_.reset();
    base::setModuleFileNameForTesting({});
}

QString boxText(const QWidget* box)
{
    if (auto* combo = qobject_cast<const vcl::TComboBox*>(box))
        return combo->text();
    // The box must be a combo box or a line edit, as the cast result is used unchecked.
    return qobject_cast<const QLineEdit*>(box)->text();
}

QColor boxColor(const QWidget* box)
{
    if (auto* combo = qobject_cast<const vcl::TComboBox*>(box))
        return combo->color();
    return qobject_cast<const vcl::TEdit*>(box)->color();
}

} // namespace testsupport
