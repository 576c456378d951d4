#include "platform/controls/TCustomEdit.h"

#include "platform/controls/accessibility.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QStyleOptionFrame>

#include <algorithm>
#include <limits>
#include <memory>

namespace vcl {

TCustomEdit::TCustomEdit(QWidget* parent) : QLineEdit(parent), tracker_(*this)
{
    installAccessibleEdit();
    // The limit is the byte limit above, where there is one; Qt's own 32,767 characters is none.
    QLineEdit::setMaxLength(std::numeric_limits<int>::max());
    // Qt's line edit reports its caret as moved the first time it is placed, which in an empty
    // box is the select-all of its first focus, just before Qt reports the focus; a screen
    // reader then takes the box as the one it is already in and does not announce it.
    setCursorPosition(0);
}

namespace {

// What the box that last lost the focus was composing as it lost it. Qt has the input method
// commit a composition into its box before the focus moves; ibus then commits the same text
// again, a moment later, into whichever box has the focus by then. That second commit is
// dropped: a composition ends in the box it was typed in.
struct LeftComposition {
    QPointer<const TCustomEdit> box;
    QStringList texts; // the composition still open, or what was committed from it at the move
    QElapsedTimer since;
};

LeftComposition& leftComposition()
{
    static LeftComposition left;
    return left;
}

// Long enough for the input method's late commit to come over its bus, too short for a clerk
// to have composed and committed the same text in the next box.
constexpr int kLateCommitMs = 1000;

} // namespace

void TCustomEdit::focusLeaving()
{
    QStringList texts;
    if (!composition_.isEmpty())
        texts << composition_;
    if (commitOfThisEvent_)
        texts << lastCommit_;
    if (texts.isEmpty())
        return;
    LeftComposition& left = leftComposition();
    left.box = this;
    left.texts = texts;
    left.since.start();
}

bool TCustomEdit::isLateCommitOfAnotherBox(const QString& commit) const
{
    LeftComposition& left = leftComposition();
    if (!left.box || left.box == this || !composition_.isEmpty() || !left.since.isValid()
        || left.since.elapsed() >= kLateCommitMs || !left.texts.contains(commit))
        return false;
    left = {};
    return true;
}

bool TCustomEdit::event(QEvent* e)
{
    if (e->type() == QEvent::InputMethod) {
        // Outside the tracker: each committed character is an edit of its own.
        inputMethodInput(*static_cast<QInputMethodEvent*>(e));
        e->accept();
        return true;
    }
    if (e->type() == QEvent::FocusOut) {
        focusLeaving();
        setComposition({}, 0); // the input method's composition ends with the focus
    }
    bool handled = false;
    if (tracker_.run([&] { return QLineEdit::event(e); }, handled))
        emit userEdited();
    return handled;
}

QVariant TCustomEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Qt's line edit answers that it takes input-method text whatever the attribute says,
    // and an input method asked so would compose in a box that never shows it.
    if (query == Qt::ImEnabled && !testAttribute(Qt::WA_InputMethodEnabled))
        return false;
    QVariant answer = QLineEdit::inputMethodQuery(query);
    if (query == Qt::ImCursorRectangle && !composition_.isEmpty()) {
        const int shift = QFontMetrics(font()).horizontalAdvance(composition_.left(compositionCaret_));
        answer = answer.toRect().translated(shift, 0);
    }
    return answer;
}

// The commit first, as typed characters; then the composition that follows it, if any.
// A replacement of text around the caret is no part of typing and is not done.
void TCustomEdit::inputMethodInput(const QInputMethodEvent& e)
{
    const QPointer<TCustomEdit> alive(this);
    if (!e.commitString().isEmpty() && !isLateCommitOfAnotherBox(e.commitString())) {
        setComposition({}, 0);
        noteCommit(e.commitString());
        typeCommitted(e.commitString());
        if (!alive)
            return;
    }
    int caret = static_cast<int>(e.preeditString().size());
    for (const QInputMethodEvent::Attribute& attribute : e.attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            caret = attribute.start;
    }
    setComposition(e.preeditString(), caret);
}

// Qt has the input method commit the composition as the focus moves, in the same event as the
// focus's leaving; a commit the input method sent of itself (Enter) came in an event of its own,
// and a commit of the same text in the next box is the clerk's.
void TCustomEdit::noteCommit(const QString& text)
{
    lastCommit_ = text;
    commitOfThisEvent_ = true;
    QMetaObject::invokeMethod(
        this, [this] { commitOfThisEvent_ = false; }, Qt::QueuedConnection);
}

// Each character (a surrogate pair is one) goes as a key press and release to the widget that
// takes this field's keys: the combo box that owns it, or the edit box itself.
void TCustomEdit::typeCommitted(const QString& text)
{
    const QPointer<QWidget> target(focusProxy() ? focusProxy() : this);
    for (qsizetype i = 0; i < text.size() && target;) {
        const qsizetype width =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, width);
        i += width;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
        QCoreApplication::sendEvent(target, &press);
        if (!target)
            break;
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, character);
        QCoreApplication::sendEvent(target, &release);
    }
}

void TCustomEdit::setComposition(const QString& text, int caret)
{
    caret = std::clamp(caret, 0, static_cast<int>(text.size()));
    if (text == composition_ && caret == compositionCaret_)
        return;
    composition_ = text;
    compositionCaret_ = caret;
    update();
    if (hasFocus()) // a combo box's field has it while the combo box has the focus
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

void TCustomEdit::paintEvent(QPaintEvent* e)
{
    QLineEdit::paintEvent(e);
    if (!composition_.isEmpty())
        paintComposition();
}

// The composition, underlined, from the caret on over the box's text, with its own caret.
void TCustomEdit::paintComposition()
{
    QPainter painter(this);
    painter.setClipRect(contentsRect());
    const QRect caret = cursorRect();
    const int left = (caret.left() + caret.right() + 1) / 2;
    QFont underlined = font();
    underlined.setUnderline(true);
    const QFontMetrics metrics(underlined);
    const QRect area(left, caret.top(), metrics.horizontalAdvance(composition_) + 2, caret.height());
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setFont(underlined);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, composition_);
    const int caretX = left + metrics.horizontalAdvance(composition_.left(compositionCaret_));
    painter.drawLine(caretX, area.top() + 1, caretX, area.bottom() - 1);
}

void TCustomEdit::contextMenuEvent(QContextMenuEvent* e)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->exec(e->globalPos());
}

void TCustomEdit::initStyleOption(QStyleOptionFrame* option) const
{
    QLineEdit::initStyleOption(option);
    background_.apply(*this, option->palette);
}

} // namespace vcl
