#pragma once
// How the controls present themselves to a screen reader. Each factory is installed once, by
// the first control of its kind, and Qt asks it before its own.

class QWidget;

namespace vcl {

// Edit boxes (TCustomEdit and those derived from it): the whole text is one run without
// attributes.
void installAccessibleEdit();
// Combo boxes: named as every other widget is, with the list and the field as children.
void installAccessibleComboBox();
// Tells a screen reader that the field of a combo box has gained or lost the focus with its box.
// Qt tells of the box alone; a reader that keeps the states it was told of (Orca 48 does) takes
// the field for unfocused then, and ignores its texts' changes.
void noteFieldFocus(QWidget& field);
// Panels: a pane that groups boxes, not a frame.
void installAccessiblePanel();

} // namespace vcl
