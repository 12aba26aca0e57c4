#!/usr/bin/python3
# A screen reader's ears, for the window's tests: registers with AT-SPI for the
# text changes of every application, as a screen reader does, and writes one
# line per change to its standard output, its fields separated by tabs: the
# event's type, the role and the name of the object that changed, the text the
# event carries, the object's whole text as read back from it, and the role of
# the window it is in. It writes "ready" once it listens, and ends with its
# parent. Needs python3-gi and gir1.2-atspi-2.0 (scripts/setup), and the
# environment of on_desktop --accessibility.
import os

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def field(value):
    return str(value).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def window_role(node):
    # The object just below the application: the window.
    for _ in range(64):
        parent = node.get_parent()
        if parent is None:
            return ""
        if parent.get_role() == Atspi.Role.APPLICATION:
            return node.get_role_name()
        node = parent
    return ""


def heard(event):
    try:
        source = event.source
        whole = ""
        if "Text" in source.get_interfaces():
            whole = Atspi.Text.get_text(source, 0, Atspi.Text.get_character_count(source))
        fields = [event.type, source.get_role_name(), source.get_name(), event.any_data, whole,
                  window_role(source)]
    except Exception as error:  # an application that went away, a broken reply
        fields = ["error", error]
    print("\t".join(field(f) for f in fields), flush=True)


parent = os.getppid()


def parent_alive():
    if os.getppid() != parent:
        Atspi.event_quit()
        return False
    return True


listener = Atspi.EventListener.new(heard)
listener.register("object:text-changed")
GLib.timeout_add(200, parent_alive)
print("ready", flush=True)
Atspi.event_main()
