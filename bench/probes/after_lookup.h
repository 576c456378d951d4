#pragma once
// The window made ready for the key that follows a city change (bench_key_after_lookup): the
// roads at `times` their size, the window moved right by `offsetX` pixels (two such windows
// share one screen), then 桃園市 and 中壢區 in the boxes with their lists filled, the focus in
// CB_city, and the district box's area printed. F9, which the window does not use, makes it
// so again before each measurement.
class TForm1;

namespace probe {

void readyForKeyAfterLookup(TForm1& form, int times, int offsetX);

} // namespace probe
