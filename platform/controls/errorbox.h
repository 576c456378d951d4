#pragma once
// How a failure inside a handler reaches the user: the error box, and the fatal box for a
// failure outside every handler.
#include <QString>

#include <exception>
#include <functional>

namespace vcl {

// The program's title, from the executable's file name: no folder, nothing from the first
// "." on, the first character as it is and the rest in lower case.
QString programTitle(const QString& executablePath);

// The error box's text: the message, with "." appended when it is not empty and its last
// character comes after "." in character order.
QString errorBoxText(const QString& message);

// The message an exception carries.
QString exceptionMessage(const std::exception& e);

// Shows the error box (stop icon, single OK, titled with the application's name) after
// cancelling any mouse capture and closing an open drop-down list; the focus returns to where
// it was when the box is closed.
void showErrorBox(const QString& message);

// Runs a handler; an exception that escapes it is shown in the error box and goes no further.
// Returns whether the handler ran to its end.
bool guarded(const std::function<void()>& handler);

// The fatal box, titled "Application Error", naming the kind of failure and its message.
void showFatalBox(const QString& kind, const QString& message);

// The kind of failure an exception stands for, as the fatal box names it.
QString exceptionKind(const std::exception& e);

} // namespace vcl
