#include "platform/keyorder/key_order.h"

#include "platform/keyorder/x_key_order.h"

#include <QGuiApplication>
#include <QWidget>

namespace keyorder {

namespace {

// The platform's way of holding keys; each path is a QObject filtering the application's events.
std::unique_ptr<QObject> pathFor(QWidget& window)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return XKeyOrder::create(window);
    // A compositor's path (platform "wayland") sits here, beside the X one.
    return nullptr;
}

} // namespace

KeyOrder::KeyOrder(QWidget& window) : path_(pathFor(window)) {}

KeyOrder::~KeyOrder() = default;

} // namespace keyorder
