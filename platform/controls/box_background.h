#pragma once
// The settable background colour of the edit and combo boxes.

#include <QColor>
#include <QPalette>
#include <QtGlobal>

#include <utility>
#include <vector>

class QWidget;

namespace vcl {

// A box's background colour. It reaches the style through the options a box is drawn with,
// not through the box's palette: Qt's styles cache their drawings under the palette's identity,
// and a palette set anew at every focus change would leave new drawings behind each time. The
// palettes made here are made once per colour and kept.
class BoxBackground {
public:
    // Sets the colour and repaints the box.
    void set(QWidget& box, const QColor& color);
    // The colour set, or the base colour of the box's palette while none is.
    QColor color(const QWidget& box) const;
    // Replaces a style option's palette with the box's palette in the colour set.
    void apply(const QWidget& box, QPalette& palette) const;

private:
    const QPalette& paletteFor(const QWidget& box) const;

    QColor color_;
    mutable qint64 madeFrom_ = 0; // the cache key of the box palette the made ones are made from
    mutable std::vector<std::pair<QRgb, QPalette>> made_;
};

} // namespace vcl
