#pragma once

// Keys in the order typed, each in the box that has the focus once the keys before it have
// taken effect, whatever the input method and however long a lookup holds the window; and a
// click after the keys typed before it.

#include <QObject>

#include <memory>

class QWidget;

namespace keyorder {

// One for the application's window, for as long as it runs. It takes the way the platform Qt
// runs on needs: on X the keys after a focus key are held at the X connection (x_key_order.h).
// Elsewhere (offscreen, and Wayland until a path of its own sits beside the X one) it does
// nothing.
class KeyOrder {
public:
    explicit KeyOrder(QWidget& window);
    ~KeyOrder();
    KeyOrder(const KeyOrder&) = delete;
    KeyOrder& operator=(const KeyOrder&) = delete;

    // False where the platform's keys go unheld.
    bool holds() const { return path_ != nullptr; }

private:
    std::unique_ptr<QObject> path_;
};

} // namespace keyorder
