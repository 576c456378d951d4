#pragma once
// The window's bevelled panels, on which the boxes and captions stand.

#include <QFrame>

class QPaintEvent;

namespace vcl {

// A panel with a raised outer bevel and, optionally, a lowered inner bevel one pixel inside.
class TPanel : public QFrame {
    Q_OBJECT
public:
    enum class Bevel { None, Raised, Lowered };
    explicit TPanel(QWidget* parent = nullptr, Bevel outer = Bevel::Raised, Bevel inner = Bevel::None);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Bevel outer_;
    Bevel inner_;
};

} // namespace vcl
