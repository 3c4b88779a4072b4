# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads and drives kiv's StatusNotifierItem on the session bus, as a tray host does.

    sni.py items              the items the watcher holds, one "service/path" per line
    sni.py props              Id, Title, Status, ToolTip title, Menu path and IconPixmap
                              sizes of kiv's item, one "name: value" per line
    sni.py activate           the host's left click: Activate(0, 0)
    sni.py menu               the items of the item's dbusmenu: "id<TAB>label<TAB>type" each
    sni.py click LABEL        sends "clicked" to the menu item with that label (dbusmenu
                              marks the mnemonic with "_": "J_ump")

Run by /usr/bin/python3 with Gio (python3-gi) on DBUS_SESSION_BUS_ADDRESS.
"""

import sys
import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(conn, dest, path, iface, method, args, reply):
    return conn.call_sync(dest, path, iface, method, args,
                          GLib.VariantType(reply) if reply else None,
                          Gio.DBusCallFlags.NONE, 5000, None)


def prop(conn, dest, path, iface, name):
    return call(conn, dest, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (iface, name)), "(v)").unpack()[0]


def items(conn):
    return list(prop(conn, WATCHER, "/StatusNotifierWatcher", WATCHER,
                     "RegisteredStatusNotifierItems"))


def kiv_item(conn):
    for entry in items(conn):
        service, _, path = entry.partition("/")
        path = "/" + path if path else "/StatusNotifierItem"
        try:
            if prop(conn, service, path, ITEM, "Id") == "kiv":
                return service, path
        except GLib.Error:
            continue
    raise SystemExit("no StatusNotifierItem of kiv")


def menu_items(conn, service, path):
    _, layout = call(conn, service, path, MENU, "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
    _, _, children = layout
    for child in children:
        cid, props, _ = child
        yield cid, props.get("label", ""), props.get("type", "standard")


def main(argv):
    conn = bus()
    cmd = argv[1] if len(argv) > 1 else ""
    if cmd == "items":
        for entry in items(conn):
            print(entry)
        return 0
    service, path = kiv_item(conn)
    if cmd == "props":
        tooltip = prop(conn, service, path, ITEM, "ToolTip")
        pixmaps = prop(conn, service, path, ITEM, "IconPixmap")
        for name in ("Id", "Title", "Status", "Menu"):
            print("%s: %s" % (name, prop(conn, service, path, ITEM, name)))
        print("ToolTip: %s" % tooltip[2])
        print("IconPixmap: %s" % " ".join("%dx%d" % (w, h) for w, h, data in pixmaps
                                          if len(data) == 4 * w * h))
        return 0
    if cmd == "activate":
        call(conn, service, path, ITEM, "Activate", GLib.Variant("(ii)", (0, 0)), None)
        return 0
    menu_path = prop(conn, service, path, ITEM, "Menu")
    if cmd == "menu":
        for cid, text, kind in menu_items(conn, service, menu_path):
            print("%d\t%s\t%s" % (cid, text, kind))
        return 0
    if cmd == "click":
        for cid, text, _ in menu_items(conn, service, menu_path):
            if text == argv[2]:
                call(conn, service, menu_path, MENU, "Event",
                     GLib.Variant("(isvu)", (cid, "clicked", GLib.Variant("i", 0),
                                             int(time.time()) & 0xFFFFFFFF)), None)
                return 0
        raise SystemExit("no menu item %r" % argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
