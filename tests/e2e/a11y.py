#!/usr/bin/python3
# Reads the running Project1 through its accessibility tree (AT-SPI), as a screen reader would:
# the texts of the message boxes it shows, which box has the keyboard focus, what the boxes
# hold and what the lists offer. Qt gives the boxes no names, so each is known by the panel
# it sits on and its place there.
#   a11y.py alerts     one line per message box shown: its text
#   a11y.py focus      the name of the focused box (CB_city ... Ed6, Button1), or "none"
#   a11y.py boxes      NAME=TEXT for the nine boxes and Ed6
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


def role(node):
    return node.get_role_name()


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


def named_boxes(app):
    """The window's boxes by their names, from the panels' labels and order."""
    boxes = {}
    for window in children(app):
        if window.get_name() != "Form1":
            continue
        for node in descend(window):
            if role(node) == "push button" and node.get_name() == "Button1":
                boxes["Button1"] = node
            if role(node) != "frame":
                continue
            kids = children(node)
            labels = {k.get_name() for k in kids if role(k) == "label"}
            combos = [k for k in kids if role(k) == "combo box"]
            texts = [k for k in kids if role(k) == "text"]
            if "縣/市：" in labels and len(combos) == 3 and len(texts) == 1:
                boxes.update(zip(["CB_city", "CB_Block", "CB_Address"], combos))
                boxes["ED"] = texts[0]
            elif "巷" in labels and len(texts) == 5:
                boxes.update(zip(["Ed1", "Ed2", "Ed3", "Ed4", "Ed5"], texts))
            elif not labels and not combos and len(texts) == 1:
                boxes["Ed6"] = texts[0]
    return boxes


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
