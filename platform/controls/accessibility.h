#pragma once
// How the controls present themselves to a screen reader. Each factory is installed once, by
// the first control of its kind, and Qt asks it before its own.

namespace vcl {

// Edit boxes (TCustomEdit and those derived from it): the whole text is one run without
// attributes.
void installAccessibleEdit();
// Combo boxes: named as every other widget is, with the list and the field as children.
void installAccessibleComboBox();
// Panels: a pane that groups boxes, not a frame.
void installAccessiblePanel();

} // namespace vcl
