# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Takes the name org.kde.StatusNotifierWatcher on the session bus and says "owned" on
standard output; the test then stops the process (SIGSTOP), so that the name has an owner
that never answers, as a panel that hangs.

Run by /usr/bin/python3 with Gio (python3-gi) on DBUS_SESSION_BUS_ADDRESS.
"""

import sys

from gi.repository import Gio, GLib

conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
reply = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "RequestName", GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)),
                       GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
if reply.unpack()[0] != 1:
    sys.exit("the name org.kde.StatusNotifierWatcher has another owner")
print("owned", flush=True)
GLib.MainLoop().run()
