"""A small GTK drag source, as a file manager is one: a window whose one button, dragged,
offers the files named on the command line as text/uri-list (and their paths as text).

    /usr/bin/python3 drag_source.py TITLE FILE_OR_ADDRESS...

An argument with "://" in it goes into the list as it is, so that a drag may carry web
addresses too.

It prints "ready" once its window is mapped, and a line "end <action>" after each drag,
where <action> is what the drop target did (copy, move, none ...)."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

title, paths = sys.argv[1], sys.argv[2:]
uris = [p if "://" in p else GLib.filename_to_uri(p, None) for p in paths]

window = Gtk.Window(title=title)
window.set_default_size(200, 120)
button = Gtk.Button(label="Drag me")
window.add(button)

URI_LIST, TEXT = 1, 2
targets = [Gtk.TargetEntry.new("text/uri-list", 0, URI_LIST),
           Gtk.TargetEntry.new("text/plain;charset=utf-8", 0, TEXT)]
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets,
                       Gdk.DragAction.COPY | Gdk.DragAction.MOVE | Gdk.DragAction.LINK)


def on_get(widget, context, selection, info, time):
    if info == URI_LIST:
        selection.set_uris(uris)
    else:
        selection.set_text("\n".join(paths), -1)


def on_end(widget, context):
    action = context.get_selected_action()
    name = {Gdk.DragAction.COPY: "copy", Gdk.DragAction.MOVE: "move",
            Gdk.DragAction.LINK: "link"}.get(action, "none")
    print("end", name, flush=True)


button.connect("drag-data-get", on_get)
button.connect("drag-end", on_end)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *a: print("ready", flush=True))
window.show_all()
Gtk.main()
