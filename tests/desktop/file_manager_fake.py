#!/usr/bin/python3
"""A FileManager1 for the desktop tests, on the session bus it was started in (dbus-run-session).
    file_manager_fake.py CALLS ADDRESS claim|none
Writes the bus's address to ADDRESS once it is ready; each ShowItems call's addresses go to CALLS,
one a line. Ends when the file ADDRESS's folder holds "bus.stop", or after ten minutes."""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

calls, address, claim = sys.argv[1], sys.argv[2], sys.argv[3] == "claim"
stop = os.path.join(os.path.dirname(address), "bus.stop")
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
loop = GLib.MainLoop()


def write(path, text):
    with open(path + ".part", "w") as f:
        f.write(text)
    os.rename(path + ".part", path)


class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        write(calls, "".join(u + "\n" for u in uris))


if claim:
    name = dbus.service.BusName("org.freedesktop.FileManager1", bus)
    FileManager(bus, "/org/freedesktop/FileManager1")
write(address, os.environ["DBUS_SESSION_BUS_ADDRESS"])


def check():
    if os.path.exists(stop):
        loop.quit()
        return False
    return True


GLib.timeout_add(20, check)
GLib.timeout_add(600000, loop.quit)
loop.run()
