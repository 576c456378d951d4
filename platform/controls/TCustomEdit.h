#pragma once
// The field every box of the window types into: its colour, its limit in bytes, the user's edits
// told apart from the program's, and an input method's commits typed as characters.

#include "platform/controls/box_background.h"
#include "platform/controls/user_edit_tracker.h"

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QVariant>

class QContextMenuEvent;
class QEvent;
class QInputMethodEvent;
class QPaintEvent;
class QStyleOptionFrame;

namespace vcl {

// A line edit whose user edits are told from the program's and kept to a limit in bytes.
//
// An input method reaches it as a window's edit box receives one: the text it commits comes
// as characters typed one after the other, each a key press sent to the box (to the combo box
// that owns the field), so that the window's key preview and the box's own key handling see
// every character. A composition not yet committed is only shown, underlined at the caret:
// the text, the selection and the events stay as they are until the commit. A box whose
// WA_InputMethodEnabled is off tells the input method so, which then leaves its keys alone.
class TCustomEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TCustomEdit(QWidget* parent = nullptr);

    void setMaxLength(int maxBytes) { tracker_.setMaxBytes(maxBytes); }
    int maxLength() const { return tracker_.maxBytes(); }
    bool inUserEdit() const { return tracker_.inUserEvent(); }

    // The input method's composition shown at the caret; empty when there is none.
    QString composition() const { return composition_; }

    using QLineEdit::inputMethodQuery;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    void setColor(const QColor& color) { background_.set(*this, color); }
    QColor color() const { return background_.color(*this); }

signals:
    // Once for each event in which the user changed the text.
    void userEdited();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // The menu runs inside the event that opened it, so that its Paste is the user's edit of
    // this box and keeps to its limit.
    void contextMenuEvent(QContextMenuEvent* e) override;
    void initStyleOption(QStyleOptionFrame* option) const override;

private:
    void inputMethodInput(const QInputMethodEvent& e);
    void typeCommitted(const QString& text);
    void noteCommit(const QString& text);
    void setComposition(const QString& text, int caret);
    void paintComposition();
    void focusLeaving();
    bool isLateCommitOfAnotherBox(const QString& commit) const;

    UserEditTracker tracker_;
    QString composition_;
    int compositionCaret_ = 0;
    QString lastCommit_;
    bool commitOfThisEvent_ = false; // until the event loop turns
    BoxBackground background_;
};

} // namespace vcl
