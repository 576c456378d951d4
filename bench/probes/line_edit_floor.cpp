// The least a keystroke costs on screen: a bare QLineEdit of Ed5's size and font, alone in a
// window beside the entry window's place, echoing the keys it is sent. It prints its window and
// its area once the message loop runs, then stays until it is ended.
#include "probes/probe_report.h"

#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // A blinking caret would draw in the very area that is watched.
    QApplication::setCursorFlashTime(0);
    QWidget window;
    window.move(700, 500);
    window.resize(120, 60);
    auto* edit = new QLineEdit(&window);
    QFont font(QStringLiteral("AR PL UMing TW"));
    font.setPixelSize(15);
    edit->setFont(font);
    edit->setGeometry(8, 8, 33, 23);
    window.show();
    edit->setFocus();
    QTimer::singleShot(0, &window, [edit] { probe::reportWatchedArea(*edit); });
    return QApplication::exec();
}
