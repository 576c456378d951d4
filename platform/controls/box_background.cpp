/*
 * Holds one box's colour and swaps it into the palette of a style option at drawing time; an
 * invalid colour means none is set.
 */
#include "platform/controls/box_background.h"

#include <QWidget>

namespace vcl {

void BoxBackground::set(QWidget& box, const QColor& color)
{
    if (color_ == color)
        return;
    color_ = color;
    box.update();
}

QColor BoxBackground::color(const QWidget& box) const
{
    return color_.isValid() ? color_ : box.palette().color(QPalette::Base);
}

void BoxBackground::apply(const QWidget& box, QPalette& palette) const
{
    if (!color_.isValid())
        return;
    // The box's palette brings its own current group, so the option's group is put back after the
    // copy.
    const QPalette::ColorGroup group = palette.currentColorGroup();
    palette = paletteFor(box);
    palette.setCurrentColorGroup(group);
}

const QPalette& BoxBackground::paletteFor(const QWidget& box) const
{
    if (madeFrom_ != box.palette().cacheKey()) {
        made_.clear();
        madeFrom_ = box.palette().cacheKey();
    }
    const QRgb rgba = color_.rgba();
    for (const auto& [made, palette] : made_) {
        if (made == rgba)
            return palette;
    }
    QPalette palette = box.palette();
    palette.setColor(QPalette::Base, color_);
    made_.emplace_back(rgba, palette);
    // This reference lasts only until the next call, which may clear or regrow the vector.
    return made_.back().second;
}

} // namespace vcl
