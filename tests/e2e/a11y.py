#!/usr/bin/python3
# Reads the running Project1 through its accessibility tree (AT-SPI), as a screen reader would:
# the texts of the message boxes it shows, which box has the keyboard focus, what the boxes
# hold and what the lists offer. Each box is found by the name a screen reader announces for it,
# the caption of its label.
#   a11y.py alerts     one line per message box shown: its text
#   a11y.py focus      the name of the focused box (CB_city ... Ed6, Button1), or "none"
#   a11y.py boxes      NAME=TEXT for the nine boxes and Ed6
#   a11y.py names      NAME=ROLE:ACCESSIBLE NAME for the ten boxes and Button1
#   a11y.py centres    NAME=X,Y: where to click each box (a combo box's field), on the screen
#   a11y.py layout     "ltr" when the combo boxes read from left to right (field, then arrow)
#   a11y.py cities     the entries of the city list, one a line
#   a11y.py count      how many entries the city, district and road lists hold
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PROGRAM = "Project1"


def children(node):
    found = []
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            found.append(child)
    return found


# The role names as at-spi2-core 2.46 gives them; 2.56 calls the push button "button".
ROLE_NAMES = {"button": "push button"}


def role(node):
    name = node.get_role_name()
    return ROLE_NAMES.get(name, name)


def program():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app.get_name() == PROGRAM:
            return app
    return None


def text_of(node):
    if "Text" not in node.get_interfaces():
        return ""
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def descend(node):
    yield node
    for child in children(node):
        yield from descend(child)


# The boxes by their accessible names, in the window's tab order.
NAMES = {
    "縣/市": "CB_city",
    "鄉/鎮/市/區": "CB_Block",
    "村": "ED",
    "路/街": "CB_Address",
    "巷": "Ed1",
    "弄": "Ed2",
    "號": "Ed3",
    "樓": "Ed4",
    "之": "Ed5",
    "地址": "Ed6",
    "Button1": "Button1",
}
BOX_ROLES = ("combo box", "text", "push button")


def named_boxes(app):
    """The window's boxes under their design names, found by their accessible names."""
    found = {}
    for window in children(app):
        if window.get_name() != "Form1":
            continue
        # A combo box comes before its field, which bears its name too.
        for node in descend(window):
            if role(node) in BOX_ROLES and node.get_name() in NAMES:
                found.setdefault(NAMES[node.get_name()], node)
    return {box: found[box] for box in NAMES.values() if box in found}


def field_first(combo):
    """Whether a combo box's field comes before its arrow, reading from the left."""
    box = combo.get_extents(Atspi.CoordType.SCREEN)
    for child in children(combo):
        if role(child) == "text":
            field = child.get_extents(Atspi.CoordType.SCREEN)
            return field.x - box.x < (box.x + box.width) - (field.x + field.width)
    return False


def focused(node):
    return node.get_state_set().contains(Atspi.StateType.FOCUSED)


def combo_text(combo):
    for child in children(combo):
        if role(child) == "text":
            return text_of(child)
    return ""


def list_items(combo):
    for child in children(combo):
        if role(child) == "list":
            return children(child)
    return []


def main(command):
    app = program()
    if app is None:
        return 2
    if command == "alerts":
        for window in children(app):
            if role(window) in ("alert", "dialog") and window.get_name() == PROGRAM:
                labels = [text_of(n) or n.get_name() for n in descend(window) if role(n) == "label"]
                print(" ".join(label.replace("\n", " ") for label in labels if label))
        return 0
    boxes = named_boxes(app)
    if len(boxes) != 11:
        return 3
    if command == "focus":
        for name, node in boxes.items():
            if focused(node) or any(focused(child) for child in children(node)):
                print(name)
                return 0
        print("none")
        return 0
    if command == "boxes":
        for name, node in boxes.items():
            if name != "Button1":
                print(f"{name}={combo_text(node) if role(node) == 'combo box' else text_of(node)}")
        return 0
    if command == "names":
        for name, node in boxes.items():
            print(f"{name}={role(node)}:{node.get_name()}")
        return 0
    if command == "centres":
        for name, node in boxes.items():
            target = next((c for c in children(node) if role(c) == "text"), node) if role(node) == "combo box" else node
            box = target.get_extents(Atspi.CoordType.SCREEN)
            print(f"{name}={box.x + box.width // 2},{box.y + box.height // 2}")
        return 0
    if command == "layout":
        combos = ("CB_city", "CB_Block", "CB_Address")
        print("ltr" if all(field_first(boxes[name]) for name in combos) else "rtl")
        return 0
    if command == "cities":
        for item in list_items(boxes["CB_city"]):
            print(item.get_name())
        return 0
    if command == "count":
        print(" ".join(f"{name}={len(list_items(boxes[name]))}" for name in ("CB_city", "CB_Block", "CB_Address")))
        return 0
    print(f"unknown command {command}", file=sys.stderr)
    return 64


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "alerts"))
    except GLib.Error as error:
        # The program may close a window while it is being read; the caller asks again.
        print(f"a11y: {error}", file=sys.stderr)
        sys.exit(4)
