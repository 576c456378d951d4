#pragma once
// What the window does once it has first painted, so that the first pick of a city finds its
// work done: the lookups' tables copied ahead while the window is idle, and then the names'
// first drawing prepared (FirstPickWarmup).

#include <memory>

class TForm1;

namespace ui {

class FirstPickWarmup;
class WaitPointer;

// Starts both; nothing is reported here: a table that fails is reported at its use. nullptr
// when the window has no connection. The warm-up's reads show no wait pointer.
std::unique_ptr<FirstPickWarmup> copyLookupTablesAhead(TForm1& form, WaitPointer& waitPointer);

} // namespace ui
