#include "probes/after_lookup.h"

#include "platform/controls/TComboBox.h"
#include "probes/probe_report.h"
#include "support/sample_data.h"
#include "support/sample_tables.h"
#include "ui/TForm1.h"
#include "ui/first_pick_warmup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace probe {
namespace {

using testsupport::s;

// 桃園市 picked from the list and 中壢區 typed, as a clerk would have them, the focus back in the
// city box: a city change from here clears the most roads there are.
void pickTaoyuanZhongli(TForm1& form)
{
    const int city = form.CB_city->findText(s("桃園市"));
    if (city >= 0)
        form.CB_city->setCurrentIndex(city);
    else
        form.CB_city->setText(s("桃園市"));
    form.CB_cityChange(form.CB_city);
    form.CB_Block->setText(s("中壢區"));
    form.CB_BlockChange(form.CB_Block);
    form.CB_city->setFocus(Qt::TabFocusReason);
}

class ReadyAgainOnF9 : public QObject {
public:
    explicit ReadyAgainOnF9(TForm1& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_F9)
            return false;
        if (e->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(e)->isAutoRepeat())
            pickTaoyuanZhongli(form_);
        return true;
    }

private:
    TForm1& form_;
};

void makeReady(TForm1& form, int times, int offsetX)
{
    if (times > 1) {
        bench::copyAllTables();
        bench::fillFromSampleData(bench::lastOpenedDatabase(), times);
    }
    form.move(form.x() + offsetX, form.y());
    pickTaoyuanZhongli(form);
    if (form.CB_Address->count() != 890 * times) {
        std::fprintf(stderr, "中壢區 lists %d roads\n", form.CB_Address->count());
        std::exit(3);
    }
    qApp->installEventFilter(new ReadyAgainOnF9(form));
    reportWatchedArea(*form.CB_Block);
}

} // namespace

// The first pick's warm-up is idle work of its own, over before a clerk's first keys: the
// measurement waits for its end.
void readyForKeyAfterLookup(TForm1& form, int times, int offsetX)
{
    auto* poll = new QTimer(&form);
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(poll, &QTimer::timeout, &form, [&form, poll, waited, times, offsetX] {
        const bool warming = !form.firstPickWarmup() || form.firstPickWarmup()->running();
        if (warming && waited->elapsed() < 60000)
            return;
        poll->stop();
        delete waited;
        makeReady(form, times, offsetX);
    });
    poll->start(50);
}

} // namespace probe
