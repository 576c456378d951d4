/*
 * Builds key and input method events and delivers them synchronously, so the widget has handled
 * them when a call returns. Text and compositions go straight to the given widget, whereas single
 * keys go to whichever widget has the focus.
 */
#include "support/typing.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QTextCharFormat>
#include <QWidget>

namespace testsupport {

void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        // QTest only maps ASCII to keys; a Chinese character arrives as text, as an X server sends it.
        const QChar upper = c.toUpper();
        // Qt's codes for letter keys are those of the capitals: 'a' becomes 0x41, Qt::Key_A. A
        // character outside ASCII gets key 0 and is carried by the event's text alone.
        const int key = upper.unicode() < 0x80 && upper.isPrint() ? upper.unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = QApplication::focusWidget();
    // Without a focused widget the active window takes the key, so one of the two must exist.
    if (!target)
        target = QApplication::activeWindow();
    QTest::keyClick(target, key, modifiers);
}

void sendInputMethod(QWidget* box, const QString& composing, const QString& commit)
{
    QList<QInputMethodEvent::Attribute> attributes;
    if (!composing.isEmpty()) {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        // For a composition of two characters the underline covers 0 to 2 and the visible caret
        // stands at 2.
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, static_cast<int>(composing.size()),
                                                   underline)
                   << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, static_cast<int>(composing.size()), 1);
    }
    QInputMethodEvent event(composing, attributes);
    // With an empty composition this ends the composing and inserts the committed text, if there
    // is one.
    event.setCommitString(commit);
    QApplication::sendEvent(box, &event);
}

} // namespace testsupport
