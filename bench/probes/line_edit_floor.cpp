// The least a keystroke costs on screen, alone in a window beside the entry window's place:
//   (no argument)  a bare QLineEdit of Ed5's size and font echoing the keys it is sent; its
//                  area is watched;
//   --with-line    the same, with a second bare QLineEdit of Ed6's size and font below it, into
//                  which every edit of the first writes a fixed address line ending in the
//                  first's text, as Ed5's edits rewrite Ed6; the second's area is watched.
// It prints its window and the watched area once the message loop runs, then stays until it
// is ended.
#include "probes/probe_report.h"

#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <QTimer>

#include <cstring>

namespace {

QFont umingFont(int pixelSize)
{
    QFont font(QStringLiteral("AR PL UMing TW"));
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const bool withLine = argc > 1 && std::strcmp(argv[1], "--with-line") == 0;
    // A blinking caret would draw in the very area that is watched.
    QApplication::setCursorFlashTime(0);
    QWidget window;
    window.move(700, withLine ? 600 : 500); // both floors run beside the window at once
    window.resize(withLine ? 485 : 120, 60);
    auto* edit = new QLineEdit(&window);
    edit->setFont(umingFont(15));
    edit->setGeometry(8, 8, 33, 23);
    QLineEdit* watched = edit;
    if (withLine) {
        auto* line = new QLineEdit(&window);
        line->setFont(umingFont(16));
        line->setGeometry(8, 33, 465, 24);
        const QString fixed = QString::fromUtf8("宜蘭縣礁溪鄉玉田村中山路２段5巷3弄12號4樓");
        QObject::connect(edit, &QLineEdit::textEdited, line, [line, fixed](const QString& text) {
            line->setText(text.isEmpty() ? fixed : fixed + QString::fromUtf8("之") + text);
        });
        watched = line;
    }
    window.show();
    edit->setFocus();
    QTimer::singleShot(0, &window, [watched] { probe::reportWatchedArea(*watched); });
    return QApplication::exec();
}
