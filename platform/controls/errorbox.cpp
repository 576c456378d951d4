/*
 * Turns exceptions into modal message boxes. guarded runs a handler and passes the text of a
 * standard exception, or a fixed text for anything else, to showErrorBox, which frees the input,
 * shows the box and restores the focus. showFatalBox stands apart: it takes the kind and message
 * as strings, so it needs no live exception.
 */
#include "platform/controls/errorbox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace vcl {

QString programTitle(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    // The first dot counts, so "/opt/MYAPP.v2.bin" gives "Myapp"; a name such as ".bin" ends up
    // empty.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString errorBoxText(const QString& message)
{
    // The full stop is 0x2E: "Disk full" gains one and "Stop!" (0x21) does not, but "Retry?"
    // (0x3F) becomes "Retry?.".
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

QString exceptionMessage(const std::exception& e) { return QString::fromUtf8(e.what()); }

namespace {

// A mouse capture or an open drop-down list would keep input from the box.
void cancelCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    while (QWidget* popup = QApplication::activePopupWidget()) {
        // A popup that refuses to close would stay the active one and keep this loop running for
        // ever.
        if (!popup->close())
            break;
    }
}

} // namespace

void showErrorBox(const QString& message)
{
    QPointer<QWidget> active = QApplication::activeWindow();
    // An open drop-down list is a window of its own; the focus goes back to the one it belongs to.
    if (active && active->windowType() == Qt::Popup && active->parentWidget())
        active = active->parentWidget()->window();
    cancelCapture();
    // Read only after the popups are gone, and kept in a QPointer because widgets may be deleted
    // while the box runs its event loop.
    QPointer<QWidget> focus = active ? active->focusWidget() : QApplication::focusWidget();
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), errorBoxText(message), QMessageBox::Ok,
                    active);
    box.exec();
    if (active)
        active->activateWindow();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

bool guarded(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        showErrorBox(exceptionMessage(e));
    } catch (...) {
        showErrorBox(QStringLiteral("Unknown exception"));
    }
    return false;
}

void showFatalBox(const QString& kind, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    QStringLiteral("Exception %1: %2").arg(kind, errorBoxText(message)), QMessageBox::Ok);
    box.exec();
}

QString exceptionKind(const std::exception& e)
{
    int status = 0;
    // The demangler allocates with malloc, hence std::free; on failure the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : typeid(e).name());
}

} // namespace vcl
