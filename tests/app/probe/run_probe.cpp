// The program's start exactly as Project1 makes it, with one look through the start's hook once
// the message loop runs: what the window and Qt made of the command line, one NAME=VALUE line
// each. Then it closes the window.
#include "app/application.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QStyle>

#include <cstdio>

int main(int argc, char** argv)
{
    app::RunHooks hooks;
    hooks.whenRunning = [](TForm1& form) {
        std::printf("title=%s\n", form.windowTitle().toUtf8().constData());
        std::printf("direction=%s\n", form.layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr");
        std::printf("arguments=%s\n", QApplication::arguments().join(QLatin1Char(' ')).toUtf8().constData());
        std::printf("platform=%s\n", QApplication::platformName().toUtf8().constData());
        std::printf("style=%s\n", QApplication::style()->name().toUtf8().constData());
        std::printf("geometry=%d,%d %dx%d\n", form.x(), form.y(), form.width(), form.height());
        std::fflush(stdout);
        form.close();
    };
    return app::run(argc, argv, hooks);
}
