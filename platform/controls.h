#pragma once
// The window's standard controls, on Qt widgets, with the behaviour the window relies on:
// change events that come from the user's edits (and, for edit boxes, also from the program),
// typing limits counted in code page 950 bytes, a settable background colour, sorted combo
// lists and the combo's own completion of typed text.

#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;
class QContextMenuEvent;
class QInputMethodEvent;

namespace vcl {

inline constexpr QChar kEnterChar{13};
inline constexpr QChar kBackspaceChar{8};
inline constexpr QChar kEscapeChar{27};

// The character a key press means, as a box would receive it: Return and Enter 13, Backspace
// 8, Escape 27, Ctrl+A to Ctrl+Z 1 to 26, printable text itself. Keys that edit or move
// without a character (Delete, arrows, Home, End, Insert, function keys, Tab) give none.
std::optional<QString> typedCharacter(const QKeyEvent& event);

// The order of the combo lists: the Traditional Chinese (Taiwan) collation, letter case
// ignored, Latin letters before Han characters, Han characters by stroke count. Negative,
// zero or positive as a sorts before, with or after b.
int compareListEntries(const QString& a, const QString& b);

// A box's background colour. It reaches the style through the options a box is drawn with,
// not through the box's palette: Qt's styles cache their drawings under the palette's identity,
// and a palette set anew at every focus change would leave new drawings behind each time. The
// palettes made here are made once per colour and kept.
class BoxBackground {
public:
    // Sets the colour and repaints the box.
    void set(QWidget& box, const QColor& color);
    // The colour set, or the base colour of the box's palette while none is.
    QColor color(const QWidget& box) const;
    // Replaces a style option's palette with the box's palette in the colour set.
    void apply(const QWidget& box, QPalette& palette) const;

private:
    const QPalette& paletteFor(const QWidget& box) const;

    QColor color_;
    mutable qint64 madeFrom_ = 0; // the cache key of the box palette the made ones are made from
    mutable std::vector<std::pair<QRgb, QPalette>> made_;
};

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
    int MaxLength() const { return tracker_.maxBytes(); }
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
    void setComposition(const QString& text, int caret);
    void paintComposition();
    void focusLeaving();
    bool isLateCommitOfAnotherBox(const QString& commit) const;

    UserEditTracker tracker_;
    QString composition_;
    int compositionCaret_ = 0;
    QString lastCommit_;
    QElapsedTimer lastCommitted_;
    BoxBackground background_;
};

// A single-line edit box.
class TEdit : public TCustomEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);

signals:
    // After every change of the text, by the user or by the program.
    void changed();
};

// A drop-down combo box: an edit field the user may type anything into, and a sorted list.
class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr);

    TCustomEdit& edit() const { return *edit_; }

    void setMaxLength(int maxBytes) { edit_->setMaxLength(maxBytes); }
    int MaxLength() const { return edit_->MaxLength(); }
    void setDropDownCount(int rows) { setMaxVisibleItems(rows); }
    int DropDownCount() const { return maxVisibleItems(); }

    // The field's text, set or cleared as the program does it: no change event.
    QString text() const { return currentText(); }
    void setText(const QString& text);

    // Empties the list and the field.
    void clearBox();
    // Adds an entry at its sorted place (compareListEntries); equal entries are all kept, in
    // the order added. Throws when the list cannot take another entry.
    void addSorted(const QString& entry);
    // Adds the entries as addSorted one by one would, with one sort: the same order and, when
    // the list cannot take them all, the same failure after the same entries.
    void addAllSorted(QStringList entries);
    // The most entries a list takes; a test may lower it.
    void setCapacity(int entries) { capacity_ = entries; }

    void setColor(const QColor& color);
    QColor color() const;

    // The completion of one typed character; returns whether the character was consumed.
    bool complete(const QString& character);

    // Opens the list, in the box's colour; an empty list opens one empty row high.
    void showPopup() override;

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // A closed list changes on the wheel only while the box has the focus: a scroll that passes
    // over it on its way elsewhere must not change the entry and wipe the boxes below.
    void wheelEvent(QWheelEvent* e) override;

signals:
    // When the user edits the field, picks an entry, or the completion changes the current entry.
    void changed();
    void clicked();

private:
    void userEdited();
    bool completeBackspace();
    bool selectItem(const QString& search);
    int findPrefix(const QString& search) const;
    void keepFieldWhile(const std::function<void()>& change);
    void addFiller();
    void removeFiller();
    void colorList();

    TCustomEdit* edit_;
    BoxBackground background_;
    bool hasFiller_ = false; // the empty row an empty list opens with
    int capacity_ = 1 << 20;
};

// A static caption.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const { return text(); }
};

// A panel with a raised outer bevel and, optionally, a lowered inner bevel one pixel inside.
class TPanel : public QFrame {
    Q_OBJECT
public:
    enum class Bevel { None, Raised, Lowered };
    explicit TPanel(QWidget* parent = nullptr, Bevel outer = Bevel::Raised, Bevel inner = Bevel::None);
    Bevel BevelOuter() const { return outer_; }
    Bevel BevelInner() const { return inner_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Bevel outer_;
    Bevel inner_;
};

// A push button; not a default button, Enter presses it like Space.
class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(const QString& caption, QWidget* parent = nullptr);
};

} // namespace vcl
