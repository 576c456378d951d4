// A long, fixed-seed stream of random keys into the window on the shipped sample database.
// After every key: the address line matches the boxes, no box holds more than it may, at most
// one box is highlighted and it is the focused one, and no message box came up.
// And a clerk's long day of focus changes and lookups, after which the window's resident memory
// is where it was.
#include "platform/base/codepage.h"
#include "support/form_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

using testsupport::FormFixture;
using testsupport::FormOptions;

namespace {

// PROJECT1_SOAK_SEED and PROJECT1_SOAK_EVENTS replay or lengthen a run (fewer events than the
// default are not taken); PROJECT1_SOAK_KEEP_GOING=1 reports every failed check, not only the
// first, and sends all the keys.
constexpr int kDefaultEvents = 20000;
// How often a soak says how far it got: the test's bound is on progress (its watchdog), not on
// its whole time.
constexpr int kProgressEvery = 1000;
constexpr unsigned kDefaultSeed = 20240601;

unsigned envNumber(const char* name, unsigned fallback)
{
    bool ok = false;
    const unsigned value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

struct Key {
    int key = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
    QString label; // for the report of a failure
};

Key character(const QString& c)
{
    // ASCII characters carry their key code, as the X server's keys do; others arrive as text.
    const QChar upper = c.size() == 1 ? c.at(0).toUpper() : QChar();
    const int key = !upper.isNull() && upper.unicode() < 0x80 ? upper.unicode() : 0;
    return {key, Qt::NoModifier, c, QStringLiteral("'%1'").arg(c)};
}

Key special(int key, const char* label, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    return {key, modifiers, text, QString::fromLatin1(label)};
}

Key control(char letter)
{
    Key key{Qt::Key_A + (letter - 'A'), Qt::ControlModifier, QString(QChar(letter - 'A' + 1)),
            QStringLiteral("Ctrl+%1").arg(QChar(letter))};
    return key;
}

class Soak {
public:
    Soak(TForm1& form, const testsupport::MessageBoxRecorder& recorder, unsigned seed)
        : form_(form), recorder_(recorder), random_(seed)
    {
        nine_ = {form.CB_city, form.CB_Block, form.ED,  form.CB_Address, form.Ed1,
                 form.Ed2,     form.Ed3,      form.Ed4, form.Ed5};
        boxes_ = nine_;
        boxes_.push_back(form.Ed6);
        for (int i = 0; i < form.CB_city->count(); ++i)
            names_ << form.CB_city->itemText(i);
        last_ = texts();
    }

    // Sends one key; returns what went wrong after it, or nothing.
    QString step(int index)
    {
        const Key key = next();
        QWidget* target = QApplication::focusWidget();
        if (!target)
            target = &form_;
        remember(QStringLiteral("#%1 %2 -> %3").arg(index).arg(key.label, target->objectName()));
        QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.text);
        QApplication::sendEvent(target, &press);
        // The release goes where the focus is now, as the X server would send it.
        QWidget* after = QApplication::focusWidget() ? QApplication::focusWidget() : &form_;
        QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers, key.text);
        QApplication::sendEvent(after, &release);
        QCoreApplication::processEvents();
        ++counts_[kindOf(key)];
        listed_[0] += form_.CB_Block->count() > 0 ? 1 : 0;
        listed_[1] += form_.CB_Address->count() > 0 ? 1 : 0;
        return check();
    }

    QString history() const { return QStringList(history_.begin(), history_.end()).join(QLatin1Char('\n')); }
    QString state() const
    {
        QStringList lines;
        for (QWidget* box : boxes_) {
            QString line = QStringLiteral("%1=%2").arg(box->objectName(), testsupport::boxText(box));
            if (auto* combo = qobject_cast<vcl::TComboBox*>(box))
                line += QStringLiteral("  (list of %1, current entry %2 '%3')")
                            .arg(combo->count())
                            .arg(combo->currentIndex())
                            .arg(combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex()) : QString());
            lines << line;
        }
        lines << QStringLiteral("FinallAdrs=%1").arg(form_.FinallAdrs());
        lines << QStringLiteral("focus=%1")
                     .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                      : QStringLiteral("none"));
        return lines.join(QLatin1Char('\n'));
    }
    const std::map<std::string, int>& counts() const { return counts_; }
    int lineChecks() const { return lineChecks_; }
    // After how many keys the district list, and the road list, held entries.
    std::array<int, 2> listed() const { return listed_; }

private:
    static int limitOf(QWidget* box)
    {
        if (auto* combo = qobject_cast<vcl::TComboBox*>(box))
            return combo->maxLength();
        return static_cast<vcl::TEdit*>(box)->maxLength();
    }

    QStringList texts() const
    {
        QStringList all;
        for (QWidget* box : nine_)
            all << testsupport::boxText(box);
        return all;
    }

    QString check()
    {
        const QStringList now = texts();
        if (now != last_) {
            ++lineChecks_;
            last_ = now;
            if (form_.Ed6->text() != form_.FinallAdrs())
                return QStringLiteral("Ed6 reads '%1', the boxes compose '%2'")
                    .arg(form_.Ed6->text(), form_.FinallAdrs());
        }
        for (QWidget* box : nine_) {
            const int limit = limitOf(box);
            if (limit <= 0)
                continue;
            const int bytes = base::cp950::byteLength(testsupport::boxText(box));
            if (bytes <= limit)
                continue;
            // A combo box may show an entry of its list that is longer than what may be typed.
            int allowed = limit;
            if (auto* combo = qobject_cast<vcl::TComboBox*>(box)) {
                for (int i = 0; i < combo->count(); ++i)
                    allowed = std::max(allowed, base::cp950::byteLength(combo->itemText(i)));
            }
            if (bytes > allowed)
                return QStringLiteral("%1 holds %2 bytes ('%3'), more than %4")
                    .arg(box->objectName())
                    .arg(bytes)
                    .arg(testsupport::boxText(box))
                    .arg(allowed);
        }
        QWidget* highlighted = nullptr;
        for (QWidget* box : boxes_) {
            if (testsupport::boxColor(box) != TForm1::focusColor())
                continue;
            if (highlighted)
                return QStringLiteral("both %1 and %2 are highlighted")
                    .arg(highlighted->objectName(), box->objectName());
            highlighted = box;
        }
        QWidget* focus = QApplication::focusWidget();
        QWidget* focusedBox = nullptr;
        for (QWidget* box : boxes_) {
            if (focus && (focus == box || box->isAncestorOf(focus)))
                focusedBox = box;
        }
        if (highlighted != focusedBox)
            return QStringLiteral("the highlighted box is %1, the focused one %2")
                .arg(highlighted ? highlighted->objectName() : QStringLiteral("none"),
                     focus ? focus->objectName() : QStringLiteral("none"));
        if (!recorder_.boxes().empty())
            return QStringLiteral("a message box came up: %1").arg(recorder_.texts().join(QLatin1Char('|')));
        return {};
    }

    void remember(const QString& line)
    {
        history_.push_back(line);
        if (history_.size() > 40)
            history_.pop_front();
    }

    static std::string kindOf(const Key& key)
    {
        if (key.label.startsWith(QLatin1Char('\'')))
            return key.text.at(0).unicode() < 0x80 ? "ascii" : "chinese";
        return key.label.section(QLatin1Char(' '), 0, 0).toStdString();
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }

    QString randomCjk()
    {
        if (chance(5)) // beyond the basic plane: a surrogate pair in UTF-16
            return QString::fromUcs4(std::array<char32_t, 1>{static_cast<char32_t>(0x20000 + below(0xA6D6))}.data(), 1);
        return QString(QChar(static_cast<char16_t>(0x4E00 + below(0x5200))));
    }

    // Text of a list the window shows, to type or paste: an entry of the focused combo box, a
    // city, or a district or road of the current lists.
    QString listedName()
    {
        QWidget* focus = QApplication::focusWidget();
        for (vcl::TComboBox* combo : {form_.CB_city, form_.CB_Block, form_.CB_Address}) {
            if ((focus == combo || combo->isAncestorOf(focus)) && combo->count() > 0 && chance(85))
                return combo->itemText(below(combo->count()));
        }
        vcl::TComboBox* lists[] = {form_.CB_Block, form_.CB_Address};
        vcl::TComboBox* list = lists[below(2)];
        if (list->count() > 0 && chance(50))
            return list->itemText(below(list->count()));
        return names_.at(below(static_cast<int>(names_.size())));
    }

    QString pasteText()
    {
        switch (below(6)) {
        case 0:
            return QString::number(below(100000));
        case 1:
            return listedName();
        case 2:
            return listedName().left(1 + below(3));
        case 3: {
            QString text;
            for (int i = below(40); i > 0; --i)
                text += chance(50) ? randomCjk() : QString(QChar(static_cast<char16_t>(0x20 + below(95))));
            return text;
        }
        case 4:
            return QStringLiteral(" %1\t%2\n").arg(listedName(), QString::number(below(99)));
        default:
            return QString();
        }
    }

    Key next()
    {
        QWidget* focus = QApplication::focusWidget();
        if (focus != pendingFocus_)
            pending_.clear();
        if (!pending_.empty() && chance(90)) {
            const QString c = pending_.front();
            pending_.pop_front();
            finishedName_ = pending_.empty();
            return character(c);
        }
        // Often a clerk goes on to the next box once a name is complete, so that the district
        // and road lists of a real city get filled and completed from too.
        const bool finished = std::exchange(finishedName_, false);
        if (finished && qobject_cast<vcl::TComboBox*>(focus) && chance(60))
            return special(Qt::Key_Return, "Return", Qt::NoModifier, QStringLiteral("\r"));
        const int roll = below(1000);
        if (roll < 170) { // the start of a listed name, typed character by character
            const QString name = listedName();
            const qsizetype length = 1 + below(static_cast<int>(std::min<qsizetype>(name.size(), 4)));
            pending_.clear();
            for (qsizetype i = 0; i < length; ++i)
                pending_.push_back(name.mid(i, 1));
            pendingFocus_ = focus;
            const QString c = pending_.front();
            pending_.pop_front();
            finishedName_ = pending_.empty();
            return character(c);
        }
        if (roll < 300)
            return character(QString(QChar(static_cast<char16_t>(0x20 + below(95)))));
        if (roll < 390)
            return character(QString(QChar(static_cast<char16_t>('0' + below(10)))));
        if (roll < 440)
            return character(randomCjk());
        if (roll < 520)
            return special(Qt::Key_Backspace, "Backspace", Qt::NoModifier, QString(QChar(8)));
        if (roll < 560)
            return special(Qt::Key_Delete, "Delete");
        if (roll < 660)
            return special(Qt::Key_Return, "Return", Qt::NoModifier, QStringLiteral("\r"));
        if (roll < 700)
            return special(Qt::Key_Tab, "Tab", Qt::NoModifier, QStringLiteral("\t"));
        if (roll < 730)
            return special(Qt::Key_Backtab, "Shift+Tab", Qt::ShiftModifier);
        if (roll < 750)
            return special(Qt::Key_Escape, "Escape", Qt::NoModifier, QString(QChar(27)));
        if (roll < 790) {
            const QString text = pasteText();
            QApplication::clipboard()->setText(text);
            Key key = control('V');
            key.label = QStringLiteral("Ctrl+V (clipboard '%1')").arg(text);
            return key;
        }
        if (roll < 880) {
            static const std::array<std::pair<int, const char*>, 4> arrows{
                {{Qt::Key_Left, "Left"}, {Qt::Key_Right, "Right"}, {Qt::Key_Up, "Up"}, {Qt::Key_Down, "Down"}}};
            const auto& [arrow, label] = arrows.at(static_cast<size_t>(below(4)));
            return special(arrow, label, chance(20) ? Qt::ShiftModifier : Qt::NoModifier);
        }
        if (roll < 920) {
            static const std::array<std::pair<int, const char*>, 4> moves{{{Qt::Key_Home, "Home"},
                                                                           {Qt::Key_End, "End"},
                                                                           {Qt::Key_PageUp, "PageUp"},
                                                                           {Qt::Key_PageDown, "PageDown"}}};
            const auto& [move, label] = moves.at(static_cast<size_t>(below(4)));
            return special(move, label, chance(30) ? Qt::ShiftModifier : Qt::NoModifier);
        }
        // The rest of the line editing keys: select all, cut, copy, undo, redo.
        static const std::array<char, 5> letters{'A', 'X', 'C', 'Z', 'Y'};
        const char letter = letters.at(static_cast<size_t>(below(5)));
        return control(letter);
    }

    TForm1& form_;
    const testsupport::MessageBoxRecorder& recorder_;
    std::mt19937 random_;
    std::vector<QWidget*> nine_;
    std::vector<QWidget*> boxes_;
    QStringList names_;
    QStringList last_;
    std::deque<QString> pending_;
    QWidget* pendingFocus_ = nullptr;
    bool finishedName_ = false;
    std::deque<QString> history_;
    std::map<std::string, int> counts_;
    int lineChecks_ = 0;
    std::array<int, 2> listed_{};
};

TEST(Soak, RandomKeysKeepTheWindowConsistent)
{
    const unsigned seed = envNumber("PROJECT1_SOAK_SEED", kDefaultSeed);
    const int events =
        static_cast<int>(std::max<unsigned>(envNumber("PROJECT1_SOAK_EVENTS", kDefaultEvents), kDefaultEvents));
    FormOptions options;
    options.database = QStringLiteral("commondb1.mdb");
    FormFixture fixture(options);
    TForm1& form = fixture.form();
    ASSERT_EQ(form.CB_city->count(), 22);
    ASSERT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
    ASSERT_EQ(QApplication::focusWidget(), form.CB_city);

    const bool keepGoing = qEnvironmentVariableIsSet("PROJECT1_SOAK_KEEP_GOING");
    Soak soak(form, fixture.boxes(), seed);
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    int failed = 0;
    while (sent < events) {
        if (sent % kProgressEvery == 0)
            std::cout << "soak: " << sent << " of " << events << " key events" << std::endl; // for the watchdog
        const QString problem = soak.step(sent++);
        if (problem.isEmpty())
            continue;
        if (++failed <= 10)
            ADD_FAILURE() << "after key #" << sent - 1 << " (seed " << seed << "): " << problem.toStdString()
                          << "\n--- last keys:\n"
                          << soak.history().toStdString() << "\n--- boxes:\n"
                          << soak.state().toStdString();
        if (!keepGoing)
            break;
        fixture.boxes().clear();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "soak: " << sent << " key events in " << seconds << " s (seed " << seed << "), " << soak.lineChecks()
              << " address line checks, districts listed after " << soak.listed()[0] << " keys, roads after "
              << soak.listed()[1] << ";";
    for (const auto& [kind, n] : soak.counts())
        std::cout << ' ' << kind << '=' << n;
    std::cout << "; " << failed << " failed check(s)" << std::endl;
    EXPECT_EQ(sent, events);
}

// The process's resident memory in kB, as the kernel counts it.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Tab walks the whole cycle again and again; every few rounds the city box picks the next city
// by its first character (the district and road lookups) and, two rounds later, the district
// box the next district (the road lookup). Runs this many focus changes and lookups together.
class Day {
public:
    explicit Day(TForm1& form) : form_(form)
    {
        for (int i = 0; i < form.CB_city->count(); ++i)
            cities_ << form.CB_city->itemText(i);
    }

    void run(int events)
    {
        for (int done = 0, said = 0; done < events;) {
            if (done >= said) {
                std::cout << "memory soak: " << done << " of " << events << " focus changes"
                          << std::endl; // for the watchdog
                said += 10 * kProgressEvery;
            }
            testsupport::pressKey(Qt::Key_Tab);
            QCoreApplication::processEvents();
            ++done;
            QWidget* focus = QApplication::focusWidget();
            if (focus == form_.CB_city && ++visits_ % kLookupEvery == 0) {
                pick(*form_.CB_city, cities_.at(picks_++ % cities_.size()));
                done += 2;
            } else if (focus == form_.CB_Block && visits_ % kLookupEvery == kLookupEvery / 2
                       && form_.CB_Block->count() > 0) {
                pick(*form_.CB_Block, form_.CB_Block->itemText(picks_ % form_.CB_Block->count()));
                done += 1;
            }
        }
    }

private:
    // Selects the whole field as entering does, then types the name's first character.
    static void pick(vcl::TComboBox& box, const QString& name)
    {
        box.edit().selectAll();
        testsupport::typeText(&box, name.left(1));
        QCoreApplication::processEvents();
    }

    static constexpr int kLookupEvery = 4; // rounds of the tab cycle

    TForm1& form_;
    QStringList cities_;
    qsizetype picks_ = 0;
    int visits_ = 0;
};

TEST(Soak, MemoryStaysFlatOverFocusChangesAndLookups)
{
    constexpr int kWarmUp = 20000; // every list has been filled at its largest, every drawing cached
    constexpr int kEvents = 100000;
    constexpr long kAllowedKb = 1024;
    FormOptions options;
    options.database = QStringLiteral("commondb1.mdb");
    FormFixture fixture(options);
    TForm1& form = fixture.form();
    ASSERT_EQ(form.CB_city->count(), 22);

    Day day(form);
    day.run(kWarmUp);
    const long before = residentKb();
    const auto start = std::chrono::steady_clock::now();
    day.run(kEvents);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = residentKb();
    std::cout << "memory soak: " << kEvents << " focus changes and lookups in " << seconds << " s, resident " << before
              << " kB -> " << after << " kB" << std::endl;
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
    EXPECT_LE(after - before, kAllowedKb) << "the window's memory grew by " << after - before << " kB";
}

} // namespace
