/*
 * Runs a line edit's event handling, compares the text before and after, and trims what the user
 * inserted to the byte limit. Nested runs are counted, so only the outermost one compares and
 * trims.
 */
#include "platform/controls/user_edit_tracker.h"

#include "platform/base/codepage.h"

#include <QLineEdit>
#include <QString>

#include <algorithm>

namespace vcl {

bool UserEditTracker::run(const std::function<bool()>& handle, bool& handled)
{
    const QString before = edit_.text();
    ++depth_;
    handled = handle();
    --depth_;
    if (depth_ > 0 || edit_.text() == before)
        return false;
    enforceLimit(before);
    // Compared again, because trimming can bring the old text back.
    return edit_.text() != before;
}

// A user's edit that would take the text over the limit keeps only as much of what it
// inserted as fits, in whole characters; the rest is refused.
void UserEditTracker::enforceLimit(const QString& before)
{
    const QString now = edit_.text();
    // A text already over the limit may still shrink.
    if (maxBytes_ <= 0 || base::cp950::byteLength(now) <= maxBytes_
        || base::cp950::byteLength(now) <= base::cp950::byteLength(before))
        return;
    qsizetype prefix = 0;
    const qsizetype common = std::min(before.size(), now.size());
    while (prefix < common && before.at(prefix) == now.at(prefix))
        ++prefix;
    // Two different characters can share a high surrogate; stepping back keeps the pair whole.
    if (prefix > 0 && now.at(prefix - 1).isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    // The bound stops overlap: "aa" made "aaa" gives prefix 2, suffix 0, inserted "a".
    while (suffix < common - prefix && before.at(before.size() - 1 - suffix) == now.at(now.size() - 1 - suffix))
        ++suffix;
    if (suffix > 0 && now.at(now.size() - suffix).isLowSurrogate())
        --suffix;
    const QString head = now.left(prefix);
    const QString tail = now.right(suffix);
    const QString inserted = now.mid(prefix, now.size() - prefix - suffix);
    const int budget = maxBytes_ - base::cp950::byteLength(head) - base::cp950::byteLength(tail);
    const QString kept = budget > 0 ? base::cp950::fittingPrefix(inserted, budget) : QString();
    // Keeps inUserEvent() true during setText, as depth_ is already 0 here.
    fixing_ = true;
    edit_.setText(head + kept + tail);
    edit_.setCursorPosition(static_cast<int>(head.size() + kept.size()));
    fixing_ = false;
}

} // namespace vcl
