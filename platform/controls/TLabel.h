#pragma once
// The window's static captions.

#include <QLabel>
#include <QString>

namespace vcl {

// A static caption.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);
    QString caption() const { return text(); }
};

} // namespace vcl
