#pragma once
// The window's editable list box: a field that completes what is typed from its sorted
// entries, a list that opens at the field, and one "changed" for every edit, pick or completion.

#include "platform/controls/TCustomEdit.h"
#include "platform/controls/box_background.h"

#include <QColor>
#include <QComboBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QEvent;
class QFocusEvent;
class QObject;
class QStyleOptionComboBox;
class QWheelEvent;

namespace vcl {

class ListEntries;

// A drop-down combo box: an edit field the user may type anything into, and a sorted list.
class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr);

    TCustomEdit& edit() const { return *edit_; }

    void setMaxLength(int maxBytes) { edit_->setMaxLength(maxBytes); }
    int maxLength() const { return edit_->maxLength(); }
    void setDropDownCount(int rows) { setMaxVisibleItems(rows); }
    int dropDownCount() const { return maxVisibleItems(); }

    // The field's text, set or cleared as the program does it: no change event.
    QString text() const { return currentText(); }
    void setText(const QString& text);

    // Empties the list and the field.
    void clearBox();
    // Adds an entry at its sorted place (base::listorder::compare); equal entries are all kept, in
    // the order added. Throws when the list cannot take another entry.
    void addSorted(const QString& entry);
    // Adds the entries as addSorted one by one would, at once: the same order and, when the
    // list cannot take them all, the same failure after the same entries. Positions, where
    // given, are each entry's place in the list order of its table (base::listorder::sort): entries
    // that come in that order are listed without being compared.
    void addAllSorted(QStringList entries, std::vector<qint64> positions = {});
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
    // The field is where the typing goes: a screen reader is told that it has the focus with the
    // box, and takes its texts' changes for those of the focus.
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

signals:
    // When the user edits the field, picks an entry, or the completion changes the current entry.
    void changed();

private:
    void userEdited();
    bool completeBackspace();
    bool selectItem(const QString& kept, const QString& character);
    void typeCompletion(const QString& kept, const QString& character, const QString& rest);
    int findPrefix(const QString& search) const;
    void keepFieldWhile(const std::function<void()>& change);
    void addFiller();
    void removeFiller();
    void colorList();

    TCustomEdit* edit_;
    ListEntries* entries_;
    BoxBackground background_;
    int capacity_ = 1 << 20;
};

} // namespace vcl
