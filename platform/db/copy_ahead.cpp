/*
 * Creates the socket notifier and timer on the first listen, then reuses them: later calls only
 * enable, disable or restart them.
 */
#include "platform/db/copy_ahead.h"

#include "platform/db/reader_watch.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <utility>

namespace db::detail {

CopyAhead::CopyAhead(std::function<void()> receive, std::function<void()> watch)
    : receive_(std::move(receive)), watch_(std::move(watch))
{
}

// Defined here because unique_ptr needs the complete Qt types, which the header only
// forward-declares.
CopyAhead::~CopyAhead() = default;

bool CopyAhead::listen(int socket)
{
    if (!QCoreApplication::instance())
        return false;
    // A notifier stays bound to one descriptor, so another socket needs a new one.
    if (notifier_ && notifier_->socket() != socket)
        notifier_.reset();
    if (!notifier_) {
        notifier_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { receive_(); });
    }
    if (!ticker_) {
        ticker_ = std::make_unique<QTimer>();
        ticker_->setInterval(kWatchIntervalMs);
        QObject::connect(ticker_.get(), &QTimer::timeout, [this] { watch_(); });
    }
    notifier_->setEnabled(true);
    // Starting a running timer restarts it, so each call puts the next watch a full interval away.
    ticker_->start();
    return true;
}

void CopyAhead::pause()
{
    if (notifier_)
        notifier_->setEnabled(false);
    stopWatching();
}

void CopyAhead::stopWatching()
{
    if (ticker_)
        ticker_->stop();
}

} // namespace db::detail
