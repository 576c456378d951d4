#pragma once
// Prepares, while the window is idle after its first paint, what the first pick of a city pays
// for the first time:
// - the keyboard's compose table, which Qt's compose input method builds from the locale's
//   Compose file at the first key press it filters (the first key's largest part): on X the
//   window sends itself one key without a symbol through the X server, before the clerk's
//   first key (compose_table_warmup.h); elsewhere the first key still builds it;
// - the first drawing of the names a city's pick shows and lays out: the city's name in the
//   city box and the address line, and the city's districts, which its list lays out. Each
//   distinct character of the city and district lists is shaped and rasterised once in the
//   boxes' fonts, so that Qt's font engines and glyph caches hold them. The drawing goes into
//   an offscreen image of the backing store's own format, whose glyph cache the window's
//   painting shares. The roads' names are drawn the first time they are shown, a few new
//   glyphs at a time: rasterising their characters ahead too (1,866 characters in the national
//   file) cost each window a fifth of a second of processor time and their glyphs' memory for
//   good, for picks that draw a handful of them.
// It works in slices of a page of names or a few characters, each from a zero timer, so that
// a key or a click that comes while it runs waits for one slice at most (well under a
// millisecond of processor time), and is handled before the next.
#include "ui/compose_table_warmup.h"

#include <QFont>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

namespace ui {

class FirstPickWarmup {
public:
    struct Sources {
        std::function<bool()> ready; // whether the names can be read now
        // Each list's names, a page at a time (the page's size; where the last page ended, moved
        // on past the page), in the order to prepare them; a page shorter than asked is the last.
        std::vector<std::function<QStringList(qint64& after, int count)>> lists;
    };

    // The window whose backing store the drawing is to share, and the fonts its boxes draw names in.
    FirstPickWarmup(QWidget& window, std::vector<QFont> fonts, Sources sources);
    ~FirstPickWarmup();
    FirstPickWarmup(const FirstPickWarmup&) = delete;
    FirstPickWarmup& operator=(const FirstPickWarmup&) = delete;

    // A slice's work: a key waits for no more than these.
    static constexpr int kNamesPerPage = 100;
    static constexpr int kCharactersPerSlice = 4;

    // Hands the compose input method its first key, waits for the names to be readable,
    // reads them, then draws them slice by slice. A failure to read ends the warm-up quietly:
    // the window then draws the names the first time as before.
    void start();
    // Stops for good: no slice runs and no key is sent after it.
    void stop();

    bool running() const { return timer_.isActive() || compose_.waiting(); }
    // The names all drawn.
    bool finished() const { return phase_ == Phase::Done; }
    bool composeKeySent() const { return compose_.keySent(); }
    // The distinct characters drawn so far, in each font.
    int charactersDrawn() const { return int(drawn_); }
    int charactersFound() const { return found_; }

private:
    enum class Phase { Idle, Waiting, Reading, Drawing, Done, Stopped };

    void tick();
    void waitForNames();
    void readNextList();
    void drawSlice();
    void finish(Phase phase);
    void addCharacters(const QStringList& names);
    void prepareCanvas();

    QWidget& window_;
    std::vector<QFont> fonts_;
    Sources sources_;
    QTimer timer_;
    Phase phase_ = Phase::Idle;
    int polls_ = 0;
    std::size_t nextList_ = 0;
    qint64 pageEnd_ = 0;
    QSet<char32_t> seen_;
    std::vector<char32_t> characters_; // in the order first met, the cities' first; let go once drawn
    int found_ = 0;
    std::size_t drawn_ = 0;
    QImage canvas_;
    ComposeTableWarmup compose_;
};

} // namespace ui
