#include "platform/controls/accessibility.h"

#include "platform/controls/TComboBox.h"
#include "platform/controls/TCustomEdit.h"
#include "platform/controls/TPanel.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>

namespace vcl {

namespace {

// An edit box as Qt presents it to a screen reader, with one difference: Qt reports each
// character as a text attribute run of its own and of no length, and a screen reader that
// reads a box run by run (Orca does, to find each run's language) drops the box's last
// character. Here the whole text is one run without attributes. Offsets count UTF-16 units,
// as Qt's own line edit counts them.
class AccessibleEdit : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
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
    int offsetAtPoint(const QPoint& point) const override
    {
        return edit().cursorPositionAt(edit().mapFromGlobal(point));
    }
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

void installAccessibleEdit()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleEdit);
        return true;
    }();
    (void)installed;
}

void installAccessibleComboBox()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleComboBox);
        return true;
    }();
    (void)installed;
}

void noteFieldFocus(QWidget& field)
{
    QAccessible::State changed;
    changed.focused = true;
    QAccessibleStateChangeEvent event(&field, changed);
    QAccessible::updateAccessibility(&event);
}

void installAccessiblePanel()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessiblePanel);
        return true;
    }();
    (void)installed;
}

} // namespace vcl
