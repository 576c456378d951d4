#include "platform/controls.h"

#include "platform/codepage.h"
#include "platform/name_folding.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QWheelEvent>

#include <unicode/ucol.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vcl {

std::optional<QString> typedCharacter(const QKeyEvent& event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return QString(kEnterChar);
    if (key == Qt::Key_Backspace)
        return QString(kBackspaceChar);
    if (key == Qt::Key_Escape)
        return QString(kEscapeChar);
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return QString(QChar(key - Qt::Key_A + 1));
        return std::nullopt;
    }
    // Alt with a key is a menu or system command, never a typed character.
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier))
        return std::nullopt;
    const QString text = event.text();
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    return text;
}

// ---- the order of the lists -----------------------------------------------------------------

namespace {

// ICU's zh_TW collation sorts Han by stroke count, but puts Han before every other script;
// the lists want Latin letters first, as the Traditional Chinese Windows comparison has them.
UCollator* openListCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("zh_TW", &status);
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setStrength(collator, UCOL_SECONDARY); // letter case is a tertiary difference
    const int32_t scripts[] = {USCRIPT_LATIN, USCRIPT_HAN};
    ucol_setReorderCodes(collator, scripts, 2, &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("The list collation is not available: ") + u_errorName(status));
    return collator;
}

} // namespace

int compareListEntries(const QString& a, const QString& b)
{
    static const std::unique_ptr<UCollator, decltype(&ucol_close)> collator(openListCollator(), &ucol_close);
    return ucol_strcoll(collator.get(), reinterpret_cast<const UChar*>(a.utf16()), static_cast<int32_t>(a.size()),
                        reinterpret_cast<const UChar*>(b.utf16()), static_cast<int32_t>(b.size()));
}

// ---- background colour -------------------------------------------------------------------

void BoxBackground::set(QWidget& box, const QColor& color)
{
    if (color_ == color)
        return;
    color_ = color;
    box.update();
}

QColor BoxBackground::color(const QWidget& box) const { return color_.isValid() ? color_ : box.palette().color(QPalette::Base); }

void BoxBackground::apply(const QWidget& box, QPalette& palette) const
{
    if (!color_.isValid())
        return;
    const QPalette::ColorGroup group = palette.currentColorGroup();
    palette = paletteFor(box);
    palette.setCurrentColorGroup(group);
}

const QPalette& BoxBackground::paletteFor(const QWidget& box) const
{
    if (madeFrom_ != box.palette().cacheKey()) {
        made_.clear();
        madeFrom_ = box.palette().cacheKey();
    }
    const QRgb rgba = color_.rgba();
    for (const auto& [made, palette] : made_) {
        if (made == rgba)
            return palette;
    }
    QPalette palette = box.palette();
    palette.setColor(QPalette::Base, color_);
    made_.emplace_back(rgba, palette);
    return made_.back().second;
}

// ---- user edits and the byte limit ---------------------------------------------------------

bool UserEditTracker::run(const std::function<bool()>& handle, bool& handled)
{
    const QString before = edit_.text();
    ++depth_;
    handled = handle();
    --depth_;
    if (depth_ > 0 || edit_.text() == before)
        return false;
    enforceLimit(before);
    return edit_.text() != before;
}

// A user's edit that would take the text over the limit keeps only as much of what it
// inserted as fits, in whole characters; the rest is refused.
void UserEditTracker::enforceLimit(const QString& before)
{
    const QString now = edit_.text();
    if (maxBytes_ <= 0 || cp950::byteLength(now) <= maxBytes_ || cp950::byteLength(now) <= cp950::byteLength(before))
        return;
    qsizetype prefix = 0;
    const qsizetype common = std::min(before.size(), now.size());
    while (prefix < common && before.at(prefix) == now.at(prefix))
        ++prefix;
    if (prefix > 0 && now.at(prefix - 1).isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix && before.at(before.size() - 1 - suffix) == now.at(now.size() - 1 - suffix))
        ++suffix;
    if (suffix > 0 && now.at(now.size() - suffix).isLowSurrogate())
        --suffix;
    const QString head = now.left(prefix);
    const QString tail = now.right(suffix);
    const QString inserted = now.mid(prefix, now.size() - prefix - suffix);
    const int budget = maxBytes_ - cp950::byteLength(head) - cp950::byteLength(tail);
    const QString kept = budget > 0 ? cp950::fittingPrefix(inserted, budget) : QString();
    fixing_ = true;
    edit_.setText(head + kept + tail);
    edit_.setCursorPosition(static_cast<int>(head.size() + kept.size()));
    fixing_ = false;
}

namespace {

// An edit box as Qt presents it to a screen reader, with one difference: Qt reports each
// character as a text attribute run of its own and of no length, and a screen reader that
// reads a box run by run (Orca does, to find each run's language) drops the box's last
// character. Here the whole text is one run without attributes. Offsets count UTF-16 units,
// as Qt's own line edit counts them.
class AccessibleEdit : public QAccessibleWidget, public QAccessibleTextInterface, public QAccessibleEditableTextInterface {
public:
    explicit AccessibleEdit(QWidget* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = edit().isReadOnly();
        state.editable = !edit().isReadOnly();
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? edit().text() : QAccessibleWidget::text(kind);
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override
    {
        const bool any = index == 0 && edit().hasSelectedText();
        *start = any ? edit().selectionStart() : 0;
        *end = any ? edit().selectionEnd() : 0;
    }
    int selectionCount() const override { return edit().hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { edit().setSelection(start, end - start); }
    void removeSelection(int) override { edit().deselect(); }
    void setSelection(int, int start, int end) override { edit().setSelection(start, end - start); }
    int cursorPosition() const override { return edit().cursorPosition(); }
    void setCursorPosition(int position) override { edit().setCursorPosition(position); }
    QString text(int start, int end) const override { return edit().text().mid(start, end - start); }
    int characterCount() const override { return int(edit().text().size()); }
    QRect characterRect(int offset) const override
    {
        // Measured from the text's start; the boxes are wide enough for their texts, so that
        // Qt's line edit does not scroll them.
        const QFontMetrics metrics = edit().fontMetrics();
        const QString text = edit().text();
        const QRect contents = edit().contentsRect();
        const int x = contents.x() + 2 + metrics.horizontalAdvance(text.left(offset));
        const int width = offset < text.size() ? metrics.horizontalAdvance(text.at(offset)) : 1;
        const QRect local(x, contents.y() + (contents.height() - metrics.height()) / 2, width, metrics.height());
        return QRect(edit().mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override { return edit().cursorPositionAt(edit().mapFromGlobal(point)); }
    void scrollToSubstring(int start, int end) override
    {
        edit().setCursorPosition(end);
        edit().setCursorPosition(start);
    }
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override
    {
        edit().setText(edit().text().replace(start, end - start, text));
    }

private:
    QLineEdit& edit() const { return *static_cast<QLineEdit*>(widget()); }
};

QAccessibleInterface* accessibleEdit(const QString&, QObject* object)
{
    if (auto* box = qobject_cast<TCustomEdit*>(object))
        return new AccessibleEdit(box);
    return nullptr;
}

} // namespace

TCustomEdit::TCustomEdit(QWidget* parent) : QLineEdit(parent), tracker_(*this)
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleEdit);
        return true;
    }();
    (void)accessible;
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
// A commit this recent, when the focus leaves, came from the move itself.
constexpr int kCommitAtMoveMs = 200;

} // namespace

void TCustomEdit::focusLeaving()
{
    QStringList texts;
    if (!composition_.isEmpty())
        texts << composition_;
    if (lastCommitted_.isValid() && lastCommitted_.elapsed() < kCommitAtMoveMs)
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
        lastCommit_ = e.commitString();
        lastCommitted_.start();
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

// Each character (a surrogate pair is one) goes as a key press and release to the widget that
// takes this field's keys: the combo box that owns it, or the edit box itself.
void TCustomEdit::typeCommitted(const QString& text)
{
    const QPointer<QWidget> target(focusProxy() ? focusProxy() : this);
    for (qsizetype i = 0; i < text.size() && target;) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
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

TEdit::TEdit(QWidget* parent) : TCustomEdit(parent)
{
    connect(this, &TCustomEdit::userEdited, this, &TEdit::changed);
    connect(this, &QLineEdit::textChanged, this, [this] {
        // Edits made inside the box's own event handling are reported once, when it ends.
        if (!inUserEdit())
            emit changed();
    });
}

// ---- combo box -----------------------------------------------------------------------------

namespace {

// A combo box as Qt presents it to a screen reader, but with a name. On Linux, Qt names a combo
// box by its text and leaves its label to a relation, so the reader announces a nameless "combo
// box"; here it is named as every other widget is: its accessible name, else its label's caption.
class AccessibleComboBox : public QAccessibleWidget {
public:
    explicit AccessibleComboBox(QWidget* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    // The list, then the field.
    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo().view());
        if (index == 1)
            return QAccessible::queryAccessibleInterface(combo().lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child->object() == combo().view())
            return 0;
        if (child->object() == combo().lineEdit())
            return 1;
        return -1;
    }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? combo().currentText() : QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action != showMenuAction() && action != pressAction())
            return QAccessibleWidget::doAction(action);
        if (combo().view()->isVisible())
            combo().hidePopup();
        else
            combo().showPopup();
    }

private:
    QComboBox& combo() const { return *static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* accessibleComboBox(const QString& className, QObject* object)
{
    if (className == QLatin1String(TComboBox::staticMetaObject.className()) && object && object->isWidgetType())
        return new AccessibleComboBox(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent), edit_(new TCustomEdit(this))
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleComboBox);
        return true;
    }();
    (void)accessible;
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
    connect(this, &QComboBox::activated, this, [this] {
        emit clicked();
        emit changed();
    });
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
    return {field.text(), field.cursorPosition(), field.selectionStart(), static_cast<int>(field.selectedText().size())};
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
    hasFiller_ = false;
    clear();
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
        if (compareListEntries(itemText(middle), entry) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    keepFieldWhile([&] { insertItem(low, entry); });
}

// A stable sort keeps equal entries in the order given, as each insertion after its equals does.
void TComboBox::addAllSorted(QStringList entries)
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
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QString& a, const QString& b) { return compareListEntries(a, b) < 0; });
    keepFieldWhile([&] { addItems(entries); });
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
    keepFieldWhile([&] { addItem(QString()); });
    if (auto* items = qobject_cast<QStandardItemModel*>(model()))
        items->item(0)->setFlags(Qt::NoItemFlags);
    hasFiller_ = true;
}

void TComboBox::removeFiller()
{
    if (!hasFiller_)
        return;
    hasFiller_ = false;
    keepFieldWhile([&] { removeItem(0); });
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

int TComboBox::findPrefix(const QString& search) const
{
    for (int i = 0; i < count(); ++i) {
        if (namefold::foldedPrefixLength(itemText(i), search) >= 0)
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
    const QString search = edit_->hasSelectedText() ? field.left(edit_->selectionStart()) + character : field + character;
    return selectItem(search);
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
        const int width = (caret > 1 && field.at(caret - 1).isLowSurrogate() && field.at(caret - 2).isHighSurrogate()) ? 2 : 1;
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
bool TComboBox::selectItem(const QString& search)
{
    const int index = findPrefix(search);
    if (index < 0)
        return false;
    const bool newCurrent = index != currentIndex();
    const QString before = edit_->text();
    setCurrentIndex(index);
    const QString rest = itemText(index).mid(namefold::foldedPrefixLength(itemText(index), search));
    // Making the entry current has usually put it into the field already; setting the same
    // text again would have a screen reader announce the completion twice.
    const QString completed = search + rest;
    if (edit_->text() != completed)
        edit_->setText(completed);
    edit_->setSelection(static_cast<int>(search.size()), static_cast<int>(rest.size()));
    if (newCurrent)
        emit clicked();
    if (newCurrent || edit_->text() != before)
        emit changed();
    return true;
}

// ---- labels, panels, button ----------------------------------------------------------------

namespace {

// Qt presents a QFrame as a frame, the role of a top-level window, so a screen reader takes the
// panel around a box for the box's window, finds it inactive and keeps quiet about the focus. A
// panel is a pane that groups boxes.
QAccessibleInterface* accessiblePanel(const QString& className, QObject* object)
{
    if (className == QLatin1String(TPanel::staticMetaObject.className()) && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
    return nullptr;
}

} // namespace

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

TPanel::TPanel(QWidget* parent, Bevel outer, Bevel inner) : QFrame(parent), outer_(outer), inner_(inner)
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessiblePanel);
        return true;
    }();
    (void)accessible;
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    auto bevel = [&](QRect r, Bevel kind) {
        if (kind == Bevel::None)
            return;
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor topLeft = kind == Bevel::Raised ? light : dark;
        const QColor bottomRight = kind == Bevel::Raised ? dark : light;
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    const QRect outer = rect();
    bevel(outer, outer_);
    bevel(outer.adjusted(1, 1, -1, -1), inner_);
}

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}

} // namespace vcl
