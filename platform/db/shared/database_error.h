#pragma once
// The engine's error: every failure of the engine, and of its table reader, is one, and its
// message is the text the user sees.

#include <QString>

#include <stdexcept>

namespace db::shared {

class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace db::shared
