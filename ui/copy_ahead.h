#pragma once
// What the window does once it has first painted, so that the first pick of a city finds its
// work done: the lookups' tables copied ahead while the window is idle, and the city names'
// first drawing prepared (FirstPickWarmup).

#include <memory>

class TForm1;

namespace ui {

class FirstPickWarmup;

// Starts both; nothing is reported here: a table that fails is reported at its use. nullptr
// when the window has no connection.
std::unique_ptr<FirstPickWarmup> copyLookupTablesAhead(TForm1& form);

} // namespace ui
