// The window's handlers of the keyboard and the focus: the highlight of the box entered and left,
// Enter's move to the next box, the number boxes' digit filter. When each runs is the input
// behaviour's (ui/input_behaviour.h), which the window installs.
#include "ui/TForm1.h"

#include "platform/controls/TComboBox.h"
#include "platform/controls/TEdit.h"
#include "platform/controls/typed_character.h"
#include "ui/input_behaviour.h"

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

QColor TForm1::focusColor() { return ui::focusColor(); }
QColor TForm1::restColor() { return ui::restColor(); }
