#include "ui/wait_pointer.h"

#include "platform/db/engine.h"

#include <QApplication>

namespace ui {

namespace {
// How long the engine is quiet before the pointer is normal again: statements that follow each
// other (a refill of two lists) show one wait, not a flicker.
constexpr int kQuietMs = 50;
} // namespace

WaitPointer::WaitPointer()
{
    timer_.setInterval(kQuietMs);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
}

WaitPointer::~WaitPointer()
{
    if (shown_)
        QApplication::restoreOverrideCursor();
}

void WaitPointer::followEngineWork()
{
    db::Engine::setBusyReporter([this] { busy(); });
}

void WaitPointer::ignoreEngineWork() { db::Engine::setBusyReporter({}); }

void WaitPointer::stop()
{
    ignoreEngineWork();
    timer_.stop();
}

void WaitPointer::busy()
{
    if (!shown_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        shown_ = true;
    }
    sinceBusy_.restart();
    if (!timer_.isActive())
        timer_.start();
}

void WaitPointer::tick()
{
    if (sinceBusy_.elapsed() <= kQuietMs)
        return;
    timer_.stop();
    QApplication::restoreOverrideCursor();
    shown_ = false;
}

} // namespace ui
