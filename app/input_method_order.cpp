#include "app/input_method_order.h"

#include <QApplication>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>
#include <vector>

namespace app {
namespace {

Q_LOGGING_CATEGORY(orderLog, "project1.keyorder")

using HeldTexts = std::vector<std::unique_ptr<QEvent>>;

bool acceptsInputMethod(QObject* object)
{
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(object, &query);
    return query.value(Qt::ImEnabled).toBool();
}

// The module's answer to a key is a one-boolean D-Bus reply ("used"), handed to the module
// by a QDBusPendingCallWatcher in a queued call; the key it passes on is queued for the window
// during that call. Every text event the module sends after such a call waits here until the
// key has reached the window (a key the window receives while answers wait is the oldest one).
class InputMethodOrder : public QObject {
public:
    InputMethodOrder(QObject* parent, bool usedKeysMayComeBack)
        : QObject(parent)
        , usedKeysMayComeBack_(usedKeysMayComeBack)
    {
        // Should a key answered as passed on never reach the window, its texts are not lost.
        leftoverRelease_.setSingleShot(true);
        leftoverRelease_.setInterval(200);
        connect(&leftoverRelease_, &QTimer::timeout, this, [this] { releaseLeftovers(); });
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event == passing_)
            return false;
        switch (event->type()) {
        case QEvent::MetaCall:
            if (auto* watcher = qobject_cast<QDBusPendingCallWatcher*>(receiver))
                noteAnswer(*watcher);
            return false;
        case QEvent::InputMethod:
            textSinceAnswer_ = true;
            if (isCommitOfTheFocusMove(receiver, *static_cast<QInputMethodEvent*>(event)))
                return true;
            if (waiting_.empty())
                return false;
            waiting_.back().emplace_back(event->clone());
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (waiting_.empty() || !receiver->isWindowType())
                return false;
            deliverThenRelease(receiver, *event);
            return true;
        default:
            return false;
        }
    }

private:
    void noteAnswer(QDBusPendingCallWatcher& watcher)
    {
        if (!watcher.isFinished() || watcher.isError() || watcher.reply().signature() != QLatin1String("b"))
            return;
        const bool used = QDBusPendingReply<bool>(watcher).value();
        // fcitx5 hands an Enter back by a ForwardKey signal after answering "used"; an answer
        // "used" that composed nothing may be such a key.
        const bool keyComesBack = !used || (usedKeysMayComeBack_ && !textSinceAnswer_);
        textSinceAnswer_ = false;
        if (!keyComesBack)
            return;
        waiting_.emplace_back();
        leftoverRelease_.start();
    }

    // The input method passed the key on, so it had nothing composed when it took it: what Qt
    // has it commit into the box being left, as the focus moves, was typed after the key. Its
    // own commit of that text comes later, into the next box.
    bool isCommitOfTheFocusMove(QObject* receiver, const QInputMethodEvent& text) const
    {
        return leaving_ && receiver == leaving_ && QApplication::focusWidget() == leaving_
            && !text.commitString().isEmpty();
    }

    void deliverThenRelease(QObject* window, QEvent& key)
    {
        HeldTexts after = std::move(waiting_.front());
        waiting_.pop_front();
        std::unique_ptr<QEvent> copy(key.clone());
        passing_ = copy.get();
        leaving_ = key.type() == QEvent::KeyPress && movesTheFocus(static_cast<QKeyEvent&>(key))
            ? QApplication::focusWidget() : nullptr;
        QCoreApplication::sendEvent(window, copy.get());
        leaving_ = nullptr;
        passing_ = nullptr;
        key.setAccepted(copy->isAccepted());
        release(after);
    }

    // Sent as the module sends them: to whatever has the focus now.
    void release(HeldTexts& texts)
    {
        for (std::unique_ptr<QEvent>& text : texts) {
            QObject* focus = QGuiApplication::focusObject();
            if (!focus)
                continue;
            if (!acceptsInputMethod(focus)) {
                // Keys typed after the focus key were composed for the box left: the box
                // now focused takes no input method, so the composition is given up.
                qCWarning(orderLog) << "input method text typed after a focus key dropped in a box that takes none";
                QGuiApplication::inputMethod()->reset();
                continue;
            }
            passing_ = text.get();
            QCoreApplication::sendEvent(focus, text.get());
            passing_ = nullptr;
        }
        texts.clear();
    }

    void releaseLeftovers()
    {
        while (!waiting_.empty()) {
            HeldTexts texts = std::move(waiting_.front());
            waiting_.pop_front();
            release(texts);
        }
    }

    static bool movesTheFocus(const QKeyEvent& key)
    {
        const int code = key.key();
        return code == Qt::Key_Return || code == Qt::Key_Enter || code == Qt::Key_Tab || code == Qt::Key_Backtab;
    }

    std::deque<HeldTexts> waiting_;
    QWidget* leaving_ = nullptr;
    QEvent* passing_ = nullptr;
    bool textSinceAnswer_ = false;
    const bool usedKeysMayComeBack_;
    QTimer leftoverRelease_;
};

} // namespace

void keepInputMethodOrder(QApplication& application)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    const QByteArray module = qgetenv("QT_IM_MODULE");
    if (module != "ibus" && !module.startsWith("fcitx"))
        return;
    application.installEventFilter(new InputMethodOrder(&application, false));
}

} // namespace app
