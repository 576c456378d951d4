#include "ui/first_pick_warmup.h"

#include <QBackingStore>
#include <QFontMetrics>
#include <QPainter>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace ui {

namespace {

// Glyphs are cached per character, whatever the text around them: each distinct character is
// drawn once per font, which is all the names' first drawing needs.
std::vector<char32_t> distinctCharacters(const QStringList& names)
{
    std::vector<char32_t> characters;
    QSet<char32_t> seen;
    for (const QString& name : names)
        for (const char32_t character : name.toUcs4())
            if (character > u' ' && !seen.contains(character)) {
                seen.insert(character);
                characters.push_back(character);
            }
    return characters;
}

} // namespace

FirstPickWarmup::FirstPickWarmup(QWidget& window, std::vector<QFont> fonts, const QStringList& names)
    : window_(window), fonts_(std::move(fonts)), characters_(distinctCharacters(names)),
      found_(int(characters_.size())), compose_(window)
{
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { drawSlice(); });
}

FirstPickWarmup::~FirstPickWarmup() = default;

void FirstPickWarmup::start()
{
    if (phase_ != Phase::Idle)
        return;
    compose_.start();
    if (characters_.empty()) {
        finish(Phase::Done);
        return;
    }
    phase_ = Phase::Drawing;
    prepareCanvas();
    timer_.start();
}

void FirstPickWarmup::stop()
{
    compose_.stop();
    if (phase_ != Phase::Done)
        finish(Phase::Stopped);
}

// What the drawing held is let go at its end: the window keeps only what Qt cached.
void FirstPickWarmup::finish(Phase phase)
{
    phase_ = phase;
    timer_.stop();
    canvas_ = QImage();
    characters_ = {};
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
    if (phase_ != Phase::Drawing) {
        timer_.stop();
        return;
    }
    const int count = std::min(kCharactersPerSlice, int(characters_.size()) - drawn_);
    const QString text = QString::fromUcs4(characters_.data() + drawn_, count);
    QPainter painter(&canvas_);
    for (const QFont& font : fonts_) {
        painter.setFont(font);
        painter.drawText(QPointF(0, painter.fontMetrics().ascent()), text);
    }
    painter.end();
    drawn_ += count;
    if (drawn_ == int(characters_.size()))
        finish(Phase::Done);
}

} // namespace ui
