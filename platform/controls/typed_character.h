#pragma once
// The characters a key press means to a box, as the window's key handlers receive them.

#include <QChar>
#include <QString>

#include <optional>

class QKeyEvent;

namespace vcl {

inline constexpr QChar kEnterChar{13};
inline constexpr QChar kBackspaceChar{8};
inline constexpr QChar kEscapeChar{27};

// The character a key press means, as a box would receive it: Return and Enter 13, Backspace
// 8, Escape 27, Ctrl+A to Ctrl+Z 1 to 26, printable text itself. Keys that edit or move
// without a character (Delete, arrows, Home, End, Insert, function keys, Tab) give none.
std::optional<QString> typedCharacter(const QKeyEvent& event);

} // namespace vcl
