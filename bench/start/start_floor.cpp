// The least a window's start costs: an empty window of the entry window's size, shown the same
// way; once the message loop runs it prints the CLOCK_MONOTONIC time and closes. With --text the
// window also shows one caption in the entry window's Chinese font, which is what loading the
// fonts alone adds.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv)
{
    const bool withText = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    QWidget window;
    window.move(160, 166);
    window.resize(485, 205);
    if (withText) {
        auto* caption = new QLabel(QString::fromUtf8("縣/市："), &window);
        QFont font(QStringLiteral("AR PL UMing TW"));
        font.setPixelSize(16);
        caption->setFont(font);
        caption->move(8, 14);
        caption->adjustSize(); // measures the text, as the entry window's boxes do while built
    }
    window.show();
    QTimer::singleShot(0, &window, [&window] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        window.close();
    });
    return QApplication::exec();
}
