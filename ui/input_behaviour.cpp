// The window's keyboard and focus behaviour: the focus highlight, Enter as a move to the next
// box, the digit filter of the number boxes and the completion of the combo boxes.
#include "ui/TForm1.h"

#include "platform/controls/typed_character.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>

#include "platform/controls/errorbox.h"

namespace {

bool isEnterKey(const QKeyEvent& e) { return e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter; }

// The window manager's close key. An open list holds the keyboard, so the window manager
// never sees it; Qt's list would take it as its own F4 and only close.
bool isCloseKey(const QKeyEvent& e) { return e.key() == Qt::Key_F4 && e.modifiers() == Qt::AltModifier; }

bool isOneOf(const QObject* object, std::initializer_list<const QObject*> objects)
{
    return std::find(objects.begin(), objects.end(), object) != objects.end();
}

} // namespace

void TForm1::CB_cityEnter(QObject* Sender)
{
    auto* box = qobject_cast<vcl::TComboBox*>(Sender);
    box->setColor(focusColor());
    box->edit().selectAll();
}

void TForm1::CB_cityExit(QObject* Sender) { qobject_cast<vcl::TComboBox*>(Sender)->setColor(restColor()); }

void TForm1::EDEnter(QObject* Sender)
{
    auto* box = qobject_cast<vcl::TEdit*>(Sender);
    box->setColor(focusColor());
    box->selectAll();
}

void TForm1::EDExit(QObject* Sender) { qobject_cast<vcl::TEdit*>(Sender)->setColor(restColor()); }

void TForm1::FormKeyPress(QObject*, QChar& Key)
{
    if (Key == vcl::kEnterChar) {
        Key = QChar(0);
        selectNextControl();
    }
}

void TForm1::Ed1KeyPress(QObject*, QChar& Key)
{
    if (Key != vcl::kBackspaceChar && !(Key >= u'0' && Key <= u'9'))
        Key = QChar(0);
}

void TForm1::selectNextControl() { focusNextPrevChild(true); }

bool TForm1::isNumberBox(const QObject* object) const { return isOneOf(object, {Ed1, Ed2, Ed3, Ed4, Ed5}); }

bool TForm1::isBox(const QObject* object) const
{
    return isNumberBox(object) || isOneOf(object, {CB_city, CB_Block, CB_Address, ED, Ed6});
}

// A combo's list takes the focus as it opens (the first time with no popup reason), and a
// menu may; the box they belong to is not left.
bool TForm1::focusInPopup()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus->window()->windowType() == Qt::Popup;
}

// Switching windows or opening a list or menu does not count as leaving or entering a box;
// every other focus move runs the exit handler of the box left, then the enter handler of the
// box entered, so that at most one box is highlighted. A box that gets the focus back from a
// list or menu is highlighted already.
void TForm1::focusEntered(QWidget* box)
{
    if (highlighted_ == box)
        return;
    if (highlighted_)
        focusLeft(highlighted_);
    highlighted_ = box;
    if (qobject_cast<vcl::TComboBox*>(box))
        CB_cityEnter(box);
    else
        EDEnter(box);
}

void TForm1::focusLeft(QWidget* box)
{
    if (highlighted_ != box)
        return;
    highlighted_ = nullptr;
    if (qobject_cast<vcl::TComboBox*>(box))
        CB_cityExit(box);
    else
        EDExit(box);
}

// Key preview: the window's handler sees each character first; a character it consumes goes
// no further. Then the box's own handling: the digit filter or the completion.
bool TForm1::previewKey(QObject* box, QKeyEvent* e)
{
    const std::optional<QString> typed = vcl::typedCharacter(*e);
    if (!typed)
        return false;
    QChar key = typed->at(0);
    FormKeyPress(this, key);
    if (key.isNull())
        return true;
    if (isNumberBox(box)) {
        Ed1KeyPress(box, key);
        return key.isNull();
    }
    if (auto* comboBox = qobject_cast<vcl::TComboBox*>(box)) {
        bool consumed = false;
        vcl::guarded([&] { consumed = comboBox->complete(*typed); });
        return consumed;
    }
    return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(e);
        if (watched == Button1) {
            if (!isEnterKey(*key))
                return false;
            Button1->animateClick();
            return true;
        }
        for (vcl::TComboBox* box : {CB_city, CB_Block, CB_Address}) {
            if (watched == box->view()) {
                if (isCloseKey(*key)) {
                    box->hidePopup();
                    close();
                    return true;
                }
                // In an open list only Enter is the window's: the list closes, the focus moves.
                if (!isEnterKey(*key))
                    return false;
                box->hidePopup();
                return previewKey(box, key);
            }
        }
        return previewKey(watched, key);
    }
    case QEvent::FocusIn:
        if (isBox(watched))
            focusEntered(static_cast<QWidget*>(watched));
        return false;
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (isBox(watched) && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !focusInPopup())
            focusLeft(static_cast<QWidget*>(watched));
        return false;
    }
    default:
        return false;
    }
}
