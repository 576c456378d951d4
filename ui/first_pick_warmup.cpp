#include "ui/first_pick_warmup.h"

#include <QBackingStore>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <utility>

namespace ui {

namespace {

constexpr int kPollMs = 50; // while the tables are still being copied
constexpr int kMaxPolls = 60 * 1000 / kPollMs; // a table that never comes: give up after a minute

} // namespace

FirstPickWarmup::FirstPickWarmup(QWidget& window, std::vector<QFont> fonts, Sources sources)
    : window_(window), fonts_(std::move(fonts)), sources_(std::move(sources)), compose_(window)
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

FirstPickWarmup::~FirstPickWarmup() = default;

void FirstPickWarmup::start()
{
    if (phase_ != Phase::Idle)
        return;
    phase_ = Phase::Waiting;
    timer_.start(kPollMs);
    compose_.start();
}

void FirstPickWarmup::stop()
{
    compose_.stop();
    if (phase_ != Phase::Done)
        finish(Phase::Stopped);
}

// What the warm-up held is let go at its end: the window keeps only what Qt cached.
void FirstPickWarmup::finish(Phase phase)
{
    phase_ = phase;
    timer_.stop();
    canvas_ = QImage();
    seen_ = {};
    characters_ = {};
}

void FirstPickWarmup::tick()
{
    try {
        switch (phase_) {
        case Phase::Waiting:
            waitForNames();
            break;
        case Phase::Reading:
            readNextList();
            break;
        case Phase::Drawing:
            drawSlice();
            break;
        default:
            timer_.stop();
        }
    } catch (const std::exception&) {
        // The names' first drawing then happens at the first pick, as without the warm-up.
        finish(Phase::Stopped);
    }
}

void FirstPickWarmup::waitForNames()
{
    if (sources_.ready()) {
        phase_ = Phase::Reading;
        timer_.start(0);
    } else if (++polls_ >= kMaxPolls) {
        finish(Phase::Stopped);
    }
}

// One page per slice, so that a key waits for one page's read at most.
void FirstPickWarmup::readNextList()
{
    if (nextList_ < sources_.lists.size()) {
        const QStringList page = sources_.lists[nextList_](pageEnd_, kNamesPerPage);
        addCharacters(page);
        if (page.size() < kNamesPerPage) {
            ++nextList_;
            pageEnd_ = 0;
        }
        return;
    }
    prepareCanvas();
    phase_ = Phase::Drawing;
}

// Glyphs are cached per character, whatever the text around them: each distinct character is
// drawn once per font, which is all the names' first drawing needs.
void FirstPickWarmup::addCharacters(const QStringList& names)
{
    for (const QString& name : names)
        for (const char32_t character : name.toUcs4())
            if (!seen_.contains(character) && character > u' ') {
                seen_.insert(character);
                characters_.push_back(character);
            }
    found_ = int(characters_.size());
}

// An image of the backing store's format and resolution: the raster engine keeps one glyph
// cache per font engine and glyph format, which the format decides, shared by every image.
void FirstPickWarmup::prepareCanvas()
{
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    qreal ratio = window_.devicePixelRatioF();
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    if (QBackingStore* store = window_.backingStore()) {
        if (const auto* image = dynamic_cast<const QImage*>(store->paintDevice()); image && !image->isNull()) {
            format = image->format();
            ratio = image->devicePixelRatio();
            dotsPerMeterX = image->dotsPerMeterX();
            dotsPerMeterY = image->dotsPerMeterY();
        }
    }
    int lineHeight = 1;
    int lineWidth = 1;
    for (const QFont& font : fonts_) {
        const QFontMetrics metrics(font);
        lineHeight = std::max(lineHeight, metrics.height());
        lineWidth = std::max(lineWidth, metrics.maxWidth() * kCharactersPerSlice);
    }
    canvas_ = QImage(QSize(lineWidth, lineHeight) * ratio, format);
    canvas_.setDevicePixelRatio(ratio);
    if (dotsPerMeterX > 0 && dotsPerMeterY > 0) {
        canvas_.setDotsPerMeterX(dotsPerMeterX);
        canvas_.setDotsPerMeterY(dotsPerMeterY);
    }
    canvas_.fill(Qt::white);
}

void FirstPickWarmup::drawSlice()
{
    const std::size_t end = std::min(characters_.size(), drawn_ + std::size_t{kCharactersPerSlice});
    const QString text = QString::fromUcs4(characters_.data() + drawn_, qsizetype(end - drawn_));
    QPainter painter(&canvas_);
    for (const QFont& font : fonts_) {
        painter.setFont(font);
        painter.drawText(QPointF(0, painter.fontMetrics().ascent()), text);
    }
    painter.end();
    drawn_ = end;
    if (drawn_ == characters_.size())
        finish(Phase::Done);
}

} // namespace ui
