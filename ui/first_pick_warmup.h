#pragma once
// Prepares, right after the window's first paint, what the first pick of a city pays for the
// first time:
// - the keyboard's compose table, which Qt's compose input method builds from the locale's
//   Compose file at the first key press it filters (the first key's largest part): on X the
//   window sends itself one key without a symbol through the X server, before the clerk's
//   first key (compose_table_warmup.h); elsewhere the first key still builds it;
// - the first drawing of the city names. The first pick can only be a city's (the district and
//   road lists are empty until a city is picked), and it draws the city's name in the city box,
//   its list and the address line: each distinct character of the city list is shaped and
//   rasterised once in those boxes' fonts, so that Qt's font engines and glyph caches hold
//   them. The drawing goes into an offscreen image of the backing store's own format, whose
//   glyph cache the window's painting shares. The districts' and roads' names are drawn the
//   first time they are shown, a few new glyphs at a time: rasterising every name's characters
//   ahead cost each window a processor's fifth of a second and their glyphs' memory for good,
//   for a pick that draws a handful of them.
// The drawing runs a few characters at a time from a zero timer, so that a key or a click that
// comes while it runs waits for those few glyphs at most, and is handled before the next ones.
#include "ui/compose_table_warmup.h"

#include <QFont>
#include <QImage>
#include <QStringList>
#include <QTimer>

#include <vector>

class QWidget;

namespace ui {

class FirstPickWarmup {
public:
    // The glyphs one slice rasterises in each font: a key waits for no more than these.
    static constexpr int kCharactersPerSlice = 4;

    // The window whose backing store the drawing is to share, the fonts its first pick draws
    // names in, and the names it can draw.
    FirstPickWarmup(QWidget& window, std::vector<QFont> fonts, const QStringList& names);
    ~FirstPickWarmup();
    FirstPickWarmup(const FirstPickWarmup&) = delete;
    FirstPickWarmup& operator=(const FirstPickWarmup&) = delete;

    // Hands the compose input method its first key, and draws the names' characters slice by
    // slice.
    void start();
    // Stops for good: no slice runs and no key is sent after it.
    void stop();

    bool running() const { return timer_.isActive() || compose_.waiting(); }
    // The characters all drawn.
    bool finished() const { return phase_ == Phase::Done; }
    bool composeKeySent() const { return compose_.keySent(); }
    // The distinct characters drawn so far, in each font, and those the names hold.
    int charactersDrawn() const { return drawn_; }
    int charactersFound() const { return found_; }

private:
    enum class Phase { Idle, Drawing, Done, Stopped };

    void drawSlice();
    void finish(Phase phase);
    void prepareCanvas();

    QWidget& window_;
    std::vector<QFont> fonts_;
    std::vector<char32_t> characters_; // in the order first met; let go once drawn
    int found_ = 0;
    int drawn_ = 0;
    QTimer timer_;
    Phase phase_ = Phase::Idle;
    QImage canvas_;
    ComposeTableWarmup compose_;
};

} // namespace ui
