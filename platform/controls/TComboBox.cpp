#include "platform/controls/TComboBox.h"

#include "platform/base/list_order.h"
#include "platform/base/name_folding.h"
#include "platform/controls/accessibility.h"
#include "platform/controls/list_entries.h"
#include "platform/controls/typed_character.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QListView>
#include <QStyleOptionComboBox>
#include <QWheelEvent>

#include <algorithm>
#include <stdexcept>

namespace vcl {

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent), edit_(new TCustomEdit(this)), entries_(new ListEntries(this))
{
    setModel(entries_);
    // A wheel over a box without the focus neither takes the focus nor changes the box: an
    // accidental scroll must not wipe the district and the road.
    setFocusPolicy(Qt::StrongFocus);
    installAccessibleComboBox();
    setEditable(true);
    setLineEdit(edit_);
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    // All rows are one line of the same font: the list need not measure each of them.
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    view()->window()->installEventFilter(this);
    // Qt makes a typed text that equals an entry the current one when the field loses the
    // focus, and reports that as a pick; here only the user picks.
    disconnect(edit_, SIGNAL(editingFinished()), this, nullptr);
    connect(edit_, &TCustomEdit::userEdited, this, &TComboBox::userEdited);
    connect(this, &QComboBox::activated, this, &TComboBox::changed);
}

void TComboBox::setText(const QString& text) { edit_->setText(text); }

namespace {

// The field's text with its caret and selection, to be put back after Qt changed it.
struct FieldState {
    QString text;
    int caret;
    int selectionStart;
    int selectionLength;
};

FieldState fieldState(const QLineEdit& field)
{
    return {field.text(), field.cursorPosition(), field.selectionStart(),
            static_cast<int>(field.selectedText().size())};
}

void restoreField(QLineEdit& field, const FieldState& state)
{
    field.setText(state.text);
    if (state.selectionStart < 0) {
        field.setCursorPosition(state.caret);
        return;
    }
    const bool caretAtStart = state.caret == state.selectionStart;
    field.setSelection(caretAtStart ? state.selectionStart + state.selectionLength : state.selectionStart,
                       caretAtStart ? -state.selectionLength : state.selectionLength);
}

} // namespace

// A user's edit leaves no entry current, as Backspace does, so that completing back to the
// entry that was current raises the change event again and its lookup runs for it.
void TComboBox::userEdited()
{
    if (currentIndex() >= 0) {
        const FieldState field = fieldState(*edit_);
        setCurrentIndex(-1);
        restoreField(*edit_, field);
    }
    emit changed();
}

void TComboBox::clearBox()
{
    entries_->assign({});
    edit_->clear();
}

// Qt makes the first entry of an empty list the current one and shows it in the field; the
// field and the current entry stay as they were.
void TComboBox::keepFieldWhile(const std::function<void()>& change)
{
    const bool hadCurrent = currentIndex() >= 0;
    const FieldState field = fieldState(*edit_);
    change();
    if (!hadCurrent && currentIndex() >= 0)
        setCurrentIndex(-1);
    if (edit_->text() != field.text)
        restoreField(*edit_, field);
}

void TComboBox::addSorted(const QString& entry)
{
    removeFiller();
    if (count() >= capacity_)
        throw std::runtime_error("Unable to insert a line");
    int low = 0;
    int high = count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (base::listorder::compare(entries_->text(middle), entry) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    keepFieldWhile([&] { insertItem(low, entry); });
}

// A stable order keeps equal entries in the order given, as each insertion after its equals does.
void TComboBox::addAllSorted(QStringList entries, std::vector<qint64> positions)
{
    removeFiller();
    if (count() > 0) {
        for (const QString& entry : entries)
            addSorted(entry);
        return;
    }
    const bool overflow = entries.size() > capacity_;
    if (overflow)
        entries.resize(capacity_);
    if (qsizetype(positions.size()) > entries.size())
        positions.resize(std::size_t(entries.size()));
    base::listorder::sort(entries, positions);
    keepFieldWhile([&] { entries_->assign(std::move(entries)); });
    if (overflow)
        throw std::runtime_error("Unable to insert a line");
}

void TComboBox::setColor(const QColor& color)
{
    background_.set(*this, color);
    edit_->setColor(color);
    if (view()->isVisible())
        colorList();
}

QColor TComboBox::color() const { return background_.color(*this); }

void TComboBox::initStyleOption(QStyleOptionComboBox* option) const
{
    QComboBox::initStyleOption(option);
    background_.apply(*this, option->palette);
}

// The list is only seen while open: its palette follows the box's colour when it opens.
void TComboBox::colorList()
{
    QAbstractItemView& list = *view();
    if (list.palette().color(QPalette::Base) == color())
        return;
    QPalette palette = list.palette();
    palette.setColor(QPalette::Base, color());
    list.setPalette(palette);
}

void TComboBox::showPopup()
{
    colorList();
    // Qt opens no list for an empty one; this list opens one empty row high.
    if (count() == 0)
        addFiller();
    QComboBox::showPopup();
}

void TComboBox::addFiller()
{
    keepFieldWhile([&] { entries_->setFiller(true); });
}

void TComboBox::removeFiller()
{
    if (entries_->hasFiller())
        keepFieldWhile([&] { entries_->setFiller(false); });
}

// However the list closes (a pick, Escape, a click elsewhere, another window), the empty row
// it opened with goes with it.
bool TComboBox::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Hide && watched == view()->window())
        removeFiller();
    return QComboBox::eventFilter(watched, e);
}

void TComboBox::wheelEvent(QWheelEvent* e)
{
    if (!hasFocus() && !view()->isVisible()) {
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

void TComboBox::focusInEvent(QFocusEvent* e)
{
    QComboBox::focusInEvent(e);
    // After Qt has told of the box's own focus, which comes once this event is handled.
    QMetaObject::invokeMethod(
        this, [this] { noteFieldFocus(*edit_); }, Qt::QueuedConnection);
}

void TComboBox::focusOutEvent(QFocusEvent* e)
{
    QComboBox::focusOutEvent(e);
    noteFieldFocus(*edit_);
}

int TComboBox::findPrefix(const QString& search) const
{
    for (int i = 0; i < count(); ++i) {
        if (base::namefold::foldedPrefixLength(entries_->text(i), search) >= 0)
            return i;
    }
    return -1;
}

bool TComboBox::complete(const QString& character)
{
    if (character == QString(kEscapeChar))
        return false;
    if (character == QString(kBackspaceChar))
        return completeBackspace();
    const QString field = edit_->text();
    const QString kept = edit_->hasSelectedText() ? field.left(edit_->selectionStart()) : field;
    return selectItem(kept, character);
}

// Backspace deletes the selection or the character before the caret, clears the current
// entry and always raises the change event.
bool TComboBox::completeBackspace()
{
    QString field = edit_->text();
    int caret = edit_->cursorPosition();
    if (edit_->hasSelectedText()) {
        caret = edit_->selectionStart();
        field.remove(caret, static_cast<int>(edit_->selectedText().size()));
    } else if (caret > 0) {
        const int width =
            (caret > 1 && field.at(caret - 1).isLowSurrogate() && field.at(caret - 2).isHighSurrogate()) ? 2 : 1;
        caret -= width;
        field.remove(caret, width);
    }
    setCurrentIndex(-1);
    edit_->setText(field);
    edit_->setCursorPosition(caret);
    emit changed();
    return true;
}

// Completes the field to the first entry that begins with the search text (names folded as
// the engine compares them), keeping the typed part as typed and selecting the rest. The change
// event comes with a new current entry, and also when only the field's text changes (another
// letter case, 台 for 臺), so that what follows the field never lags behind it.
bool TComboBox::selectItem(const QString& kept, const QString& character)
{
    const QString search = kept + character;
    const int index = findPrefix(search);
    if (index < 0)
        return false;
    const bool newCurrent = index != currentIndex();
    const QString before = edit_->text();
    const QString rest = itemText(index).mid(base::namefold::foldedPrefixLength(itemText(index), search));
    const QString completed = search + rest;
    typeCompletion(kept, character, rest);
    // Making the entry current puts the entry's own spelling into the field where the typed
    // one differs from it; the typed one is kept.
    setCurrentIndex(index);
    if (edit_->text() != completed)
        edit_->setText(completed);
    edit_->setSelection(static_cast<int>(search.size()), static_cast<int>(rest.size()));
    if (newCurrent || edit_->text() != before)
        emit changed();
    return true;
}

// The field comes to hold the completed name in two edits, each of which a screen reader is told
// of: the typed character over what followed the typed part, as typing over a selection does,
// then the rest after it. A reader speaks an insertion it did not see typed when the insertion
// is what is selected as it reads the event (Orca 48 asks no more); a whole name set as one text
// would be taken for typing and not spoken. The rest is inserted anew with each character, also
// where it only shrinks, so that the rest the reader finds selected is the one it is told of.
void TComboBox::typeCompletion(const QString& kept, const QString& character, const QString& rest)
{
    const int start = static_cast<int>(kept.size());
    const int length = static_cast<int>(edit_->text().size());
    if (edit_->selectionStart() != start || edit_->selectionEnd() != length) {
        if (start < length)
            edit_->setSelection(start, length - start);
        else
            edit_->setCursorPosition(start);
    }
    edit_->insert(character);
    if (!rest.isEmpty())
        edit_->insert(rest);
}

} // namespace vcl
