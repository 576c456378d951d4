/*
 * Turns a key press into the character a box receives, trying the fixed keys first, then Ctrl and
 * Alt, then the event's text.
 */
#include "platform/controls/typed_character.h"

#include <QKeyEvent>

namespace vcl {

std::optional<QString> typedCharacter(const QKeyEvent& event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return QString(kEnterChar);
    if (key == Qt::Key_Backspace)
        return QString(kBackspaceChar);
    if (key == Qt::Key_Escape)
        return QString(kEscapeChar);
    // Ctrl with Alt, which is how Windows reports AltGr, passes on to the text below.
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
        // Ctrl+C gives 67 - 65 + 1 = 3.
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return QString(QChar(key - Qt::Key_A + 1));
        return std::nullopt;
    }
    // Alt with a key is a menu or system command, never a typed character.
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier))
        return std::nullopt;
    const QString text = event.text();
    if (text.isEmpty())
        return std::nullopt;
    // One control character refuses the whole text, such as Tab's 9.
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    return text;
}

} // namespace vcl
