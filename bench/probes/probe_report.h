#pragma once
// What the probes print for the benchmark that started them: one line, read through a pipe.
#include <QRect>
#include <QWidget>

#include <cstdio>

namespace probe {

// "<X window> <x> <y> <width> <height>": the window to watch, and the area of the widget whose
// drawing ends the measurement, in the window's coordinates.
inline void reportWatchedArea(const QWidget& widget)
{
    const QWidget& window = *widget.window();
    const QRect area(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    std::printf("%llu %d %d %d %d\n", static_cast<unsigned long long>(window.winId()), area.x(), area.y(), area.width(),
                area.height());
    std::fflush(stdout);
}

} // namespace probe
