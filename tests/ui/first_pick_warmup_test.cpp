// The window's warm-up of the first pick's drawing, after the tables are copied ahead: it draws
// every character of the city and district lists, and a close or the window's end while it
// runs stops it; a key that comes meanwhile is handled before its next slice.
// On X (run in an X server of its own by CTest, skipped elsewhere), the key the window sends
// itself for Qt's compose input method: it comes back from the X server, yet no key reaches
// the window and no line changes; it is sent to no other input method, not after a key of the
// clerk's, not after the close.
#include "support/form_fixture.h"

#include "data/lookups.h"
#include "ui/first_pick_warmup.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

using testsupport::FormFixture;
using testsupport::FormOptions;

namespace {

constexpr int kBoundMs = 60000;

// Runs the event loop one pass at a time until the condition holds or the bound passes.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < kBoundMs) {
        QApplication::processEvents(QEventLoop::AllEvents);
        QTest::qSleep(1);
    }
    return condition();
}

int distinctCharacters(const QStringList& names)
{
    QSet<char32_t> seen;
    for (const QString& name : names)
        for (const char32_t character : name.toUcs4())
            if (character > u' ')
                seen.insert(character);
    return int(seen.size());
}

} // namespace

// The warm-up draws every character of the city and district lists, and none of the roads'
// beyond them.
TEST(WindowFirstPick, DrawsEveryCharacterOfTheCityAndDistrictLists)
{
    FormFixture fixture(QStringLiteral("commondb1.mdb"));
    TForm1& form = fixture.form();
    ASSERT_TRUE(waitFor([&] { return form.firstPickWarmup() && form.firstPickWarmup()->finished(); }));
    QStringList names;
    for (const reference::Lookup* every : {&reference::kEveryCity, &reference::kEveryDistrict}) {
        qint64 from = 0;
        names << reference::readEveryName(form.DB1.databaseName(), *every, from, 1 << 20);
    }
    qint64 from = 0;
    const QStringList roads = reference::readEveryName(form.DB1.databaseName(), reference::kEveryRoad, from, 1 << 20);
    ASSERT_GT(distinctCharacters(names + roads), distinctCharacters(names));
    EXPECT_GT(distinctCharacters(names), 0);
    EXPECT_EQ(form.firstPickWarmup()->charactersFound(), distinctCharacters(names));
    EXPECT_EQ(form.firstPickWarmup()->charactersDrawn(), distinctCharacters(names));
    EXPECT_FALSE(form.firstPickWarmup()->running());
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
}

enum class End { Close, Destroy };
void PrintTo(End end, std::ostream* out) { *out << (end == End::Close ? "closed" : "destroyed"); }

class WindowFirstPickEnd : public ::testing::TestWithParam<End> {};

// The national lists' characters take many slices, so the end comes between two.
TEST_P(WindowFirstPickEnd, EndingTheWindowWhileItDrawsStopsIt)
{
    FormFixture fixture(QStringLiteral("commondb1.mdb"));
    TForm1& form = fixture.form();
    auto drawing = [&] { return form.firstPickWarmup() && form.firstPickWarmup()->charactersDrawn() > 0; };
    ASSERT_TRUE(waitFor(drawing));
    const ui::FirstPickWarmup& warmup = *form.firstPickWarmup();
    ASSERT_FALSE(warmup.finished());
    if (GetParam() == End::Close) {
        form.close();
        EXPECT_FALSE(warmup.running());
        const int drawn = warmup.charactersDrawn();
        QTest::qWait(300);
        EXPECT_EQ(warmup.charactersDrawn(), drawn);
        EXPECT_FALSE(warmup.finished());
        EXPECT_FALSE(form.DB1.isConnected());
    } else {
        fixture.destroyForm();
        QTest::qWait(300); // a slice or a late tick would come now, to a window that is gone
    }
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, WindowFirstPickEnd, ::testing::Values(End::Close, End::Destroy),
                         [](const ::testing::TestParamInfo<End>& param) {
                             return std::string(param.param == End::Close ? "Closed" : "Destroyed");
                         });

namespace {

bool onX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

QStringList lineTexts(const QWidget& form)
{
    QStringList texts;
    for (const QLineEdit* line : form.findChildren<QLineEdit*>())
        texts << line->objectName() + QLatin1Char('=') + line->text();
    return texts;
}

// The keys the window's Qt window gets, and what every line and the address line held when the
// first of them came.
class KeysToTheWindow : public QObject {
public:
    struct Key {
        QEvent::Type type;
        int key;
        QString text;
    };

    explicit KeysToTheWindow(TForm1& form) : form_(form) { qApp->installEventFilter(this); }
    ~KeysToTheWindow() override { qApp->removeEventFilter(this); }

    std::vector<Key> keys;
    QStringList textsAtFirstKey;
    QString addressAtFirstKey;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && watched == form_.windowHandle()) {
            if (keys.empty()) {
                textsAtFirstKey = lineTexts(form_);
                addressAtFirstKey = form_.Ed6->text();
            }
            const auto* key = static_cast<const QKeyEvent*>(e);
            keys.push_back({e->type(), key->key(), key->text()});
        }
        return false;
    }

private:
    TForm1& form_;
};

// The key presses and releases another client (or the window itself) sent to the window, as
// the X server hands them to this program; and every line's text when the first one came.
class KeysSentToTheWindow : public QAbstractNativeEventFilter {
public:
    explicit KeysSentToTheWindow(TForm1& form) : form_(form)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~KeysSentToTheWindow() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    KeysSentToTheWindow(const KeysSentToTheWindow&) = delete;
    KeysSentToTheWindow& operator=(const KeysSentToTheWindow&) = delete;

    int count = 0;
    QStringList textsAtFirstKey;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const int type = event->response_type & ~0x80;
        if (eventType == "xcb_generic_event_t" && (event->response_type & 0x80)
            && (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
            && reinterpret_cast<const xcb_key_press_event_t*>(event)->event == std::uint32_t(form_.winId())) {
            if (count++ == 0)
                textsAtFirstKey = lineTexts(form_);
        }
        return false;
    }

private:
    TForm1& form_;
};

// Sets a variable of the environment (or unsets it: nullopt) until the end of the scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<QByteArray> value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            previous_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (previous_)
            qputenv(name_, *previous_);
        else
            qunsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};

// Qt's compose input method, as Qt chooses it when the environment names none.
struct ComposeInputMethod {
    ScopedVariable module{"QT_IM_MODULE", std::nullopt};
    ScopedVariable modules{"QT_IM_MODULES", std::nullopt};
};

// A left Shift press and release of the clerk's, through the X server to the window.
void pressShift(QWidget& window)
{
    xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)), nullptr),
        &std::free);
    ASSERT_TRUE(mapping);
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    std::uint8_t code = 0;
    for (int i = 0; i < count && !code; ++i)
        if (symbols[i * mapping->keysyms_per_keycode] == 0xffe1) // Shift_L
            code = std::uint8_t(setup->min_keycode + i);
    ASSERT_NE(code, 0);
    xcb_key_press_event_t key{};
    key.detail = code;
    key.event = std::uint32_t(window.winId());
    key.root = xcb_setup_roots_iterator(setup).data->root;
    key.same_screen = 1;
    for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        key.response_type = type;
        xcb_send_event(connection, false, key.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
    }
    xcb_flush(connection);
}

// The window created, and shown by the test.
FormOptions notShown()
{
    FormOptions options;
    options.show = false;
    return options;
}

bool warmedUp(TForm1& form) { return form.firstPickWarmup() && form.firstPickWarmup()->finished(); }

} // namespace

TEST(WindowFirstPickCompose, TheWindowsOwnKeyReachesNeitherTheWidgetsNorTheLines)
{
    if (!onX())
        GTEST_SKIP() << "the key goes through an X server";
    const ComposeInputMethod compose;
    FormFixture fixture(notShown());
    TForm1& form = fixture.form();
    const KeysSentToTheWindow sent(form);
    const KeysToTheWindow seen(form);
    const QString address = form.Ed6->text();
    fixture.showAndActivate();
    ASSERT_TRUE(waitFor([&] { return sent.count >= 2 && warmedUp(form); }));
    QTest::qWait(100);
    EXPECT_TRUE(form.firstPickWarmup()->composeKeySent());
    EXPECT_EQ(sent.count, 2); // its press and release
    EXPECT_TRUE(seen.keys.empty()) << seen.keys.size() << " key event(s), the first key " << seen.keys.front().key;
    EXPECT_EQ(lineTexts(form), sent.textsAtFirstKey);
    EXPECT_EQ(form.Ed6->text(), address);
    EXPECT_FALSE(form.firstPickWarmup()->running());
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
}

// IBus and Fcitx pass every key on to their daemons.
TEST(WindowFirstPickCompose, NothingIsSentWhenAnotherInputMethodIsNamed)
{
    if (!onX())
        GTEST_SKIP() << "the key goes through an X server";
    const ScopedVariable ibus("QT_IM_MODULE", QByteArray("ibus"));
    FormFixture fixture(notShown());
    TForm1& form = fixture.form();
    const KeysToTheWindow seen(form);
    fixture.showAndActivate();
    ASSERT_TRUE(waitFor([&] { return warmedUp(form); }));
    QTest::qWait(300);
    EXPECT_FALSE(form.firstPickWarmup()->composeKeySent());
    EXPECT_TRUE(seen.keys.empty());
}

enum class Before { ClerksKey, Close };
void PrintTo(Before before, std::ostream* out) { *out << (before == Before::ClerksKey ? "clerk's key" : "close"); }

class WindowFirstPickComposeBefore : public ::testing::TestWithParam<Before> {};

// The window is shown inactive, so that no box has the focus and the key waits for one; then the
// clerk presses Shift, or the window closes, before a box gets the focus.
TEST_P(WindowFirstPickComposeBefore, NothingIsSentWhenABoxGetsTheFocusAfter)
{
    if (!onX())
        GTEST_SKIP() << "the key goes through an X server";
    const ComposeInputMethod compose;
    FormFixture fixture(notShown());
    TForm1& form = fixture.form();
    const KeysToTheWindow seen(form);
    form.show();
    ASSERT_TRUE(waitFor([&] { return form.firstPickWarmup() && form.firstPickWarmup()->running(); }));
    ASSERT_FALSE(form.isActiveWindow());
    ASSERT_FALSE(form.firstPickWarmup()->composeKeySent());
    if (GetParam() == Before::ClerksKey) {
        pressShift(form);
        ASSERT_TRUE(waitFor([&] { return seen.keys.size() >= 2; }));
    } else {
        form.close();
    }
    fixture.showAndActivate();
    ASSERT_TRUE(form.isActiveWindow());
    QTest::qWait(300);
    EXPECT_FALSE(form.firstPickWarmup()->composeKeySent());
    for (const KeysToTheWindow::Key& key : seen.keys)
        EXPECT_EQ(key.key, Qt::Key_Shift);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowFirstPickComposeBefore, ::testing::Values(Before::ClerksKey, Before::Close),
                         [](const ::testing::TestParamInfo<Before>& param) {
                             return std::string(param.param == Before::ClerksKey ? "ClerksKey" : "Close");
                         });

namespace {

// When a key press to the window is read from the X connection and when the window gets it,
// with the characters the warm-up had drawn by each.
class KeyArrival : public QObject, public QAbstractNativeEventFilter {
public:
    KeyArrival(QWidget& window, const ui::FirstPickWarmup& warmup) : window_(window), warmup_(warmup)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        qApp->installEventFilter(this);
    }
    ~KeyArrival() override
    {
        qApp->removeEventFilter(this);
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    KeyArrival(const KeyArrival&) = delete;
    KeyArrival& operator=(const KeyArrival&) = delete;

    std::optional<int> drawnWhenRead;
    std::optional<int> drawnWhenHandled;
    bool runningWhenHandled = false;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (eventType == "xcb_generic_event_t" && (event->response_type & ~0x80) == XCB_KEY_PRESS
            && reinterpret_cast<const xcb_key_press_event_t*>(event)->event == std::uint32_t(window_.winId())
            && !drawnWhenRead)
            drawnWhenRead = warmup_.charactersDrawn();
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && watched == window_.windowHandle() && !drawnWhenHandled) {
            drawnWhenHandled = warmup_.charactersDrawn();
            runningWhenHandled = warmup_.running() && !warmup_.finished();
        }
        return false;
    }

private:
    QWidget& window_;
    const ui::FirstPickWarmup& warmup_;
};

// More characters than any list holds: the warm-up outlasts a key's way through the X server.
QStringList manyIdeographs()
{
    QStringList names;
    for (char32_t first = 0x4e00; first < 0x4e00 + 8000; first += 8) {
        char32_t name[8];
        for (char32_t i = 0; i < 8; ++i)
            name[i] = first + i;
        names << QString::fromUcs4(name, 8);
    }
    return names;
}

} // namespace

// A key that comes while the warm-up draws is handled before its next slice, not after it all.
TEST(WindowFirstPickKeys, AKeyWhileItDrawsIsHandledBeforeTheNextSlice)
{
    if (!onX())
        GTEST_SKIP() << "the key goes through an X server";
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ui::FirstPickWarmup::Sources sources;
    sources.ready = [] { return true; };
    sources.lists.push_back([](qint64& after, int count) {
        const QStringList every = manyIdeographs();
        const QStringList page = every.mid(after, count);
        after += page.size();
        return page;
    });
    ui::FirstPickWarmup warmup(window, {window.font()}, std::move(sources));
    const KeyArrival arrival(window, warmup);
    warmup.start();
    ASSERT_TRUE(waitFor([&] { return warmup.charactersDrawn() > 0; }));
    pressShift(window);
    ASSERT_TRUE(waitFor([&] { return arrival.drawnWhenHandled.has_value() || warmup.finished(); }));
    ASSERT_TRUE(arrival.drawnWhenRead.has_value());
    ASSERT_TRUE(arrival.drawnWhenHandled.has_value());
    EXPECT_TRUE(arrival.runningWhenHandled) << "the key came after the whole warm-up";
    EXPECT_LE(*arrival.drawnWhenHandled - *arrival.drawnWhenRead, ui::FirstPickWarmup::kCharactersPerSlice);
    warmup.stop();
}
