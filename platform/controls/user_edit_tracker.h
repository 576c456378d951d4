#pragma once
// The user's edits of a line edit, told from the program's and kept to a limit in bytes.

#include <functional>

class QLineEdit;
class QString;

namespace vcl {

// Tracks the edits a user makes inside one line edit's event handling, so that a typing limit
// counted in bytes holds for typing, pasting, dropping and input-method commits alike, and so
// that a user's edit can be told from a text the program sets.
class UserEditTracker {
public:
    explicit UserEditTracker(QLineEdit& edit) : edit_(edit) {}

    void setMaxBytes(int maxBytes) { maxBytes_ = maxBytes; }
    int maxBytes() const { return maxBytes_; }
    bool inUserEvent() const { return depth_ > 0 || fixing_; }

    // Runs the line edit's own event handling; returns whether the user changed the text.
    bool run(const std::function<bool()>& handle, bool& handled);

private:
    void enforceLimit(const QString& before);

    QLineEdit& edit_;
    int maxBytes_ = 0; // 0: no limit
    int depth_ = 0;
    bool fixing_ = false;
};

} // namespace vcl
