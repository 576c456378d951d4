// The window's wait pointer: shown while the database works, back to normal once it has been
// quiet for a moment.
#include "ui/TForm1.h"

#include "platform/db/engine.h"

#include <QApplication>

void TForm1::reportBusyAsWaitPointer()
{
    db::Engine::setBusyReporter([this] { databaseBusy(); });
}

void TForm1::databaseBusy()
{
    if (!waitPointer_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitPointer_ = true;
    }
    sinceBusy_.restart();
    if (!waitTimer_.isActive())
        waitTimer_.start();
}

void TForm1::waitTimerTick()
{
    if (sinceBusy_.elapsed() <= 50)
        return;
    waitTimer_.stop();
    QApplication::restoreOverrideCursor();
    waitPointer_ = false;
}
