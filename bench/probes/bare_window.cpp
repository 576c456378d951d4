/*
 * Builds a fixed tree of plain widgets in one constructor. The helpers each create or place a
 * widget under its parent and return it, so the constructor can keep pointers to the ones that are
 * filled or read later. Positions are relative to the parent, so a panel is made before its
 * contents. The Qt parents own the widgets, and the kept pointers last only as long as the window.
 */
#include "probes/bare_window.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <initializer_list>
#include <tuple>

namespace probe {
namespace {

QFont mingFont(int pixelSize)
{
    QFont font(QString::fromUtf8("細明體"));
    font.setPixelSize(pixelSize);
    return font;
}

// Without a font the widget inherits its parent's, in the end the 15-pixel one set on the window.
template <class Widget>
Widget* place(Widget* widget, int left, int top, int width, int height, const QFont* font = nullptr)
{
    widget->setGeometry(left, top, width, height);
    if (font)
        widget->setFont(*font);
    return widget;
}

QFrame* panel(QWidget* parent, int left, int top, int width, int height)
{
    auto* frame = place(new QFrame(parent), left, top, width, height);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return frame;
}

QComboBox* combo(QWidget* parent, int left, int top, const QFont& font)
{
    auto* box = place(new QComboBox(parent), left, top, 145, 24, &font);
    box->setEditable(true);
    return box;
}

// Count must match the captions: with fewer the last pointers stay null, with more the writes run
// past the array.
template <std::size_t Count>
std::array<QLabel*, Count> labels(QWidget* parent,
                                  const std::initializer_list<std::tuple<const char*, int, int, int>>& captions,
                                  const QFont& font)
{
    std::array<QLabel*, Count> made{};
    std::size_t next = 0;
    for (const auto& [caption, left, top, width] : captions)
        made[next++] = place(new QLabel(QString::fromUtf8(caption), parent), left, top, width, 16, &font);
    return made;
}

} // namespace

BareWindow::BareWindow()
{
    QFont::insertSubstitution(QString::fromUtf8("細明體"), QStringLiteral("AR PL UMing TW"));
    window.setFont(mingFont(15));
    window.move(160, 166);
    window.resize(485, 205);
    const QFont band = mingFont(16);
    place(new QPushButton(QStringLiteral("Button1"), &window), 408, 170, 75, 25);
    QFrame* outer = panel(&window, 1, 0, 484, 169);
    QFrame* upper = panel(outer, 8, 9, 465, 89);
    labels<4>(upper,
              {{"縣/市：", 8, 14, 56}, {"鄉/鎮/市/區：", 216, 14, 104}, {"村：", 32, 54, 32}, {"路/街：", 264, 54, 56}},
              band);
    // In window coordinates this box starts at x = 1 + 8 + 64 = 73, y = 0 + 9 + 10 = 19.
    city = combo(upper, 64, 10, band);
    district = combo(upper, 317, 10, band);
    village = place(new QLineEdit(upper), 64, 50, 145, 24, &band);
    road = combo(upper, 317, 50, band);
    QFrame* middle = panel(outer, 8, 100, 465, 32);
    // The order matters: the first four each follow the number box of the same index, and the
    // fifth precedes subNumber.
    units = labels<5>(
        middle, {{"巷", 92, 6, 16}, {"弄", 174, 6, 16}, {"號", 258, 6, 16}, {"樓", 339, 6, 16}, {"之", 366, 6, 16}},
        band);
    std::size_t next = 0;
    for (const int left : {38, 120, 201, 286})
        numbers[next++] = place(new QLineEdit(middle), left, 4, 43, 24, &band);
    subNumber = place(new QLineEdit(middle), 394, 4, 33, 23); // the window's font
    QFrame* lower = panel(outer, 8, 135, 467, 27);
    line = place(new QLineEdit(lower), 1, 1, 465, 24, &band);
}

} // namespace probe
