#include "ui/input_behaviour.h"

#include "platform/controls/TComboBox.h"
#include "platform/controls/TEdit.h"
#include "platform/controls/errorbox.h"
#include "platform/controls/typed_character.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

namespace ui {
namespace {

bool isEnterKey(const QKeyEvent& e) { return e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter; }

// The window manager's close key. An open list holds the keyboard, so the window manager
// never sees it; Qt's list would take it as its own F4 and only close.
bool isCloseKey(const QKeyEvent& e) { return e.key() == Qt::Key_F4 && e.modifiers() == Qt::AltModifier; }

template <class Control> bool isOneOf(const QObject* object, const std::vector<Control*>& controls)
{
    return std::find(controls.begin(), controls.end(), object) != controls.end();
}

// A combo's list takes the focus as it opens (the first time with no popup reason), and a
// menu may; the box they belong to is not left.
bool focusInPopup()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus->window()->windowType() == Qt::Popup;
}

} // namespace

QColor focusColor() { return QColor(197, 221, 250); }
QColor restColor() { return QApplication::palette().color(QPalette::Active, QPalette::Base); }

InputBehaviour::InputBehaviour(Controls controls, Handlers handlers)
    : controls_(std::move(controls)), handlers_(std::move(handlers))
{
}

InputBehaviour::~InputBehaviour() = default;

std::vector<QObject*> InputBehaviour::sources() const
{
    std::vector<QObject*> sources(controls_.textBoxes.begin(), controls_.textBoxes.end());
    for (vcl::TComboBox* box : controls_.comboBoxes) {
        sources.push_back(box);
        sources.push_back(box->view());
    }
    sources.push_back(controls_.button);
    return sources;
}

void InputBehaviour::install()
{
    for (QObject* source : sources())
        source->installEventFilter(this);
}

void InputBehaviour::remove()
{
    for (QObject* source : sources())
        source->removeEventFilter(this);
}

bool InputBehaviour::isNumberBox(const QObject* object) const { return isOneOf(object, controls_.numberBoxes); }
bool InputBehaviour::isComboBox(const QObject* object) const { return isOneOf(object, controls_.comboBoxes); }
bool InputBehaviour::isBox(const QObject* object) const
{
    return isComboBox(object) || isOneOf(object, controls_.textBoxes);
}

// Switching windows or opening a list or menu does not count as leaving or entering a box;
// every other focus move runs the exit handler of the box left, then the enter handler of the
// box entered, so that at most one box is highlighted. A box that gets the focus back from a
// list or menu is highlighted already.
void InputBehaviour::boxEntered(QWidget* box)
{
    if (highlighted_ == box)
        return;
    if (highlighted_)
        boxLeft(highlighted_);
    highlighted_ = box;
    (isComboBox(box) ? handlers_.comboBoxEntered : handlers_.textBoxEntered)(box);
}

void InputBehaviour::boxLeft(QWidget* box)
{
    if (highlighted_ != box)
        return;
    highlighted_ = nullptr;
    (isComboBox(box) ? handlers_.comboBoxLeft : handlers_.textBoxLeft)(box);
}

// Key preview: the window's handler sees each character first; a character it consumes goes
// no further. Then the box's own handling: the digit filter or the completion.
bool InputBehaviour::previewKey(QObject* box, QKeyEvent* e)
{
    const std::optional<QString> typed = vcl::typedCharacter(*e);
    if (!typed)
        return false;
    QChar key = typed->at(0);
    handlers_.windowKeyPress(controls_.window, key);
    if (key.isNull())
        return true;
    if (isNumberBox(box)) {
        handlers_.numberKeyPress(box, key);
        return key.isNull();
    }
    if (auto* comboBox = qobject_cast<vcl::TComboBox*>(box)) {
        bool consumed = false;
        vcl::guarded([&] { consumed = comboBox->complete(*typed); });
        return consumed;
    }
    return false;
}

bool InputBehaviour::keyPressed(QObject* watched, QKeyEvent* key)
{
    if (watched == controls_.button) {
        if (!isEnterKey(*key))
            return false;
        controls_.button->animateClick();
        return true;
    }
    for (vcl::TComboBox* box : controls_.comboBoxes) {
        if (watched == box->view()) {
            if (isCloseKey(*key)) {
                box->hidePopup();
                controls_.window->close();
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

bool InputBehaviour::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
        return keyPressed(watched, static_cast<QKeyEvent*>(e));
    case QEvent::FocusIn:
        if (isBox(watched))
            boxEntered(static_cast<QWidget*>(watched));
        return false;
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (isBox(watched) && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason
            && !focusInPopup())
            boxLeft(static_cast<QWidget*>(watched));
        return false;
    }
    default:
        return false;
    }
}

} // namespace ui
