#pragma once
// The window's keyboard and focus behaviour, as an event filter on its boxes, its button and the
// combo boxes' lists: the key preview (the window's key handler sees each typed character first,
// then the digit filter of the number boxes or the completion of the combo boxes), Enter on the
// button, and the focus highlight that runs a box's enter and exit handlers as the focus moves.
// What the handlers do is the window's; when they run is decided here.

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QKeyEvent;
class QPushButton;
class QWidget;

namespace vcl {
class TComboBox;
class TEdit;
} // namespace vcl

namespace ui {

// The focus colour of the box being typed into, and the rest colour of the others.
QColor focusColor();
QColor restColor();

class InputBehaviour : public QObject {
public:
    // The controls the behaviour covers.
    struct Controls {
        QWidget* window = nullptr;
        std::vector<vcl::TComboBox*> comboBoxes;
        std::vector<vcl::TEdit*> textBoxes; // every line edit, the number boxes among them
        std::vector<vcl::TEdit*> numberBoxes; // the ones that take digits only
        QPushButton* button = nullptr;
    };
    // The window's handlers, each given the control that raised the event.
    struct Handlers {
        std::function<void(QObject*)> comboBoxEntered, comboBoxLeft, textBoxEntered, textBoxLeft;
        std::function<void(QObject*, QChar&)> windowKeyPress; // every typed character, first
        std::function<void(QObject*, QChar&)> numberKeyPress; // then the number boxes'
    };

    InputBehaviour(Controls controls, Handlers handlers);
    ~InputBehaviour() override;

    // Filters the events of every control, and of the combo boxes' lists.
    void install();
    // No event reaches a handler any more. Safe inside the filter's own call.
    void remove();

    // A box given the focus before the window is active (and so before Qt tells of it) counts as
    // entered.
    void boxEntered(QWidget* box);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool keyPressed(QObject* watched, QKeyEvent* e);
    bool previewKey(QObject* box, QKeyEvent* e);
    void boxLeft(QWidget* box);
    bool isBox(const QObject* object) const;
    bool isNumberBox(const QObject* object) const;
    bool isComboBox(const QObject* object) const;
    std::vector<QObject*> sources() const;

    Controls controls_;
    Handlers handlers_;
    QPointer<QWidget> highlighted_;
};

} // namespace ui
