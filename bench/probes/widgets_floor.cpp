// The least a start of the entry window costs with its widgets: the same 24 plain Qt widgets
// (four panels, nine labels, seven line edits, three editable combo boxes, a button) at the
// entry window's places, with its fonts (細明體, which stands for AR PL UMing TW), in a window
// of its size and place, shown with no data and left open until it is ended.
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <initializer_list>
#include <tuple>

namespace {

QFont mingFont(int pixelSize)
{
    QFont font(QString::fromUtf8("細明體"));
    font.setPixelSize(pixelSize);
    return font;
}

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

void labels(QWidget* parent, const std::initializer_list<std::tuple<const char*, int, int, int>>& captions,
            const QFont& font)
{
    for (const auto& [caption, left, top, width] : captions)
        place(new QLabel(QString::fromUtf8(caption), parent), left, top, width, 16, &font);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QFont::insertSubstitution(QString::fromUtf8("細明體"), QStringLiteral("AR PL UMing TW"));
    QWidget window;
    window.setFont(mingFont(15));
    window.move(160, 166);
    window.resize(485, 205);
    const QFont band = mingFont(16);
    place(new QPushButton(QStringLiteral("Button1"), &window), 408, 170, 75, 25);
    QFrame* outer = panel(&window, 1, 0, 484, 169);
    QFrame* upper = panel(outer, 8, 9, 465, 89);
    labels(upper,
           {{"縣/市：", 8, 14, 56}, {"鄉/鎮/市/區：", 216, 14, 104}, {"村：", 32, 54, 32}, {"路/街：", 264, 54, 56}},
           band);
    combo(upper, 64, 10, band);
    combo(upper, 317, 10, band);
    place(new QLineEdit(upper), 64, 50, 145, 24, &band);
    combo(upper, 317, 50, band);
    QFrame* numbers = panel(outer, 8, 100, 465, 32);
    labels(numbers, {{"巷", 92, 6, 16}, {"弄", 174, 6, 16}, {"號", 258, 6, 16}, {"樓", 339, 6, 16}, {"之", 366, 6, 16}},
           band);
    for (const int left : {38, 120, 201, 286})
        place(new QLineEdit(numbers), left, 4, 43, 24, &band);
    place(new QLineEdit(numbers), 394, 4, 33, 23); // the window's font
    QFrame* line = panel(outer, 8, 135, 467, 27);
    place(new QLineEdit(line), 1, 1, 465, 24, &band);
    window.show();
    return QApplication::exec();
}
