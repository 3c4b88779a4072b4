# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads kiv's windows through the accessibility interface (AT-SPI), as a screen reader would.

    atspi.py ping                  the registry answers
    atspi.py tree                  every object of kiv: depth, role, name, text, extents,
                                   "showing" or "hidden", then "checked" when it is
    atspi.py texts [dialog]        names and texts of the showing objects, one per line
                                   (only those of message boxes with "dialog")
    atspi.py find ROLE NAME        "x y width height" of the first showing object with that
                                   role and name (name "*" matches any), relative to its
                                   window (the toolkit's idea of a window's screen position
                                   can be off; the offset inside the window is not)
    atspi.py find ROLE NAME WxH    the same in the window of that size only
    atspi.py has STATE ROLE NAME [WxH]
                                   such an object is "focused" or "checked" (status 0)
    atspi.py rows                  the rows of the task list, cells joined by tabs
    atspi.py items NAME            the items of the showing list with that name, one per
                                   line (also those scrolled out of sight)
    atspi.py unnamed               showing controls a screen reader could not name

Run by /usr/bin/python3 (Debian's python3-pyatspi). Objects of the application named kiv.
"""

import sys

import pyatspi

APP = "kiv"
CONTROLS = {
    "push button", "check box", "radio button", "text", "entry", "combo box", "spin button",
    "date editor", "toggle button", "password text", "menu item", "table", "tree table",
    "list", "tree", "slider", "label", "panel", "page tab",
}


def apps():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == APP:
            yield app


def walk(acc, depth=0):
    yield depth, acc
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield from walk(child, depth + 1)


def text_of(acc):
    try:
        text = acc.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def extents(acc):
    try:
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return None
    return e.x, e.y, e.width, e.height


def showing(acc):
    states = acc.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def role(acc):
    return acc.getRoleName()


def one_line(s):
    return s.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


def cmd_tree():
    for app in apps():
        for depth, acc in walk(app):
            text = text_of(acc)
            ext = extents(acc)
            print("%s%s | %s | %s | %s | %s" % (
                "  " * depth, role(acc), one_line(acc.name or ""),
                "" if text is None else one_line(text),
                "" if ext is None else "%d,%d,%d,%d" % ext,
                ("showing" if showing(acc) else "hidden") +
                (" checked" if acc.getState().contains(pyatspi.STATE_CHECKED) else "")))


def in_dialog(path):
    return any(role(a) in ("dialog", "alert") for a in path)


def cmd_texts(only_dialog):
    for app in apps():
        path = []
        for depth, acc in walk(app):
            del path[depth:]
            path.append(acc)
            if depth == 0 or not showing(acc):
                continue
            if only_dialog and not in_dialog(path):
                continue
            for value in (acc.name, text_of(acc)):
                if value:
                    print(one_line(value))


def matches(want_role, want_name, size=None):
    """The showing objects with that role and name, each with its top-level window's
    extents; with size ("WIDTHxHEIGHT") only those in a window of that size."""
    for app in apps():
        top = None
        for depth, acc in walk(app):
            if depth == 1:
                top = extents(acc)
            if size and (top is None or "%dx%d" % top[2:] != size):
                continue
            if role(acc) == want_role and (want_name == "*" or acc.name == want_name) \
                    and showing(acc):
                yield acc, top


def cmd_find(want_role, want_name, size=None):
    for acc, top in matches(want_role, want_name, size):
        ext = extents(acc)
        if ext and top:
            print("%d %d %d %d" % (ext[0] - top[0], ext[1] - top[1], ext[2], ext[3]))
            return 0
    return 1


STATES = {"focused": pyatspi.STATE_FOCUSED, "checked": pyatspi.STATE_CHECKED}


def cmd_has(state, want_role, want_name, size=None):
    for acc, _ in matches(want_role, want_name, size):
        if acc.getState().contains(STATES[state]):
            return 0
    return 1


def cmd_rows():
    for app in apps():
        for _, acc in walk(app):
            if role(acc) not in ("tree table", "table", "tree") or not showing(acc):
                continue
            try:
                table = acc.queryTable()
            except NotImplementedError:
                continue
            for r in range(table.nRows):
                cells = []
                for c in range(table.nColumns):
                    cell = table.getAccessibleAt(r, c)
                    value = "" if cell is None else (text_of(cell) or cell.name or "")
                    cells.append(one_line(value))
                print("\t".join(cells))
            return 0
    return 1


def cmd_items(want_name):
    for app in apps():
        for _, acc in walk(app):
            if role(acc) not in ("list", "list box") or acc.name != want_name \
                    or not showing(acc):
                continue
            for i in range(acc.childCount):
                item = acc.getChildAtIndex(i)
                if item is not None and role(item) == "list item":
                    print(one_line(text_of(item) or item.name or ""))
            return 0
    return 1


def cmd_unnamed():
    for app in apps():
        path = []
        for depth, acc in walk(app):
            del path[depth:]
            path.append(acc)
            r = role(acc)
            if r not in CONTROLS or r in ("label", "panel") or not showing(acc) or acc.name:
                continue
            # The edit field of a combo box is spoken with the combo box's name.
            if len(path) > 1 and role(path[-2]) == "combo box" and path[-2].name:
                continue
            ext = extents(acc)
            print("%s at %s" % (r, "%d,%d,%d,%d" % ext if ext else "?"))
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "ping":
        pyatspi.Registry.getDesktop(0).childCount
        return 0
    if len(argv) == 2 and argv[1] == "tree":
        cmd_tree()
        return 0
    if len(argv) in (2, 3) and argv[1] == "texts":
        cmd_texts(len(argv) == 3 and argv[2] == "dialog")
        return 0
    if len(argv) in (4, 5) and argv[1] == "find":
        return cmd_find(*argv[2:])
    if len(argv) in (5, 6) and argv[1] == "has" and argv[2] in STATES:
        return cmd_has(*argv[2:])
    if len(argv) == 2 and argv[1] == "rows":
        return cmd_rows()
    if len(argv) == 3 and argv[1] == "items":
        return cmd_items(argv[2])
    if len(argv) == 2 and argv[1] == "unnamed":
        return cmd_unnamed()
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
