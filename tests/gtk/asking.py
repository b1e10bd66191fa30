"""What the program asks the user, read and answered through the accessibility tree: its
dialogs (role "alert" or "dialog") and the prompts over the page (role "alert" inside the
main window), with their texts, buttons and check boxes."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import wait_for  # noqa: E402

# Prints [{role, name, description, texts, buttons, checks: {name: checked}, window, title}] for
# every visible dialog or prompt of the program; given an index and a control's name, it
# acts on that control (a press, or a toggle for a check box).
READER = r"""
from gi.repository import GLib
def visible(acc):
    states = acc.get_state_set()
    return states.contains(Atspi.StateType.VISIBLE) and states.contains(Atspi.StateType.SHOWING)

def collect(acc, out, depth=0):
    if depth > 14 or not visible(acc):
        return
    role = acc.get_role_name()
    if role == "label":
        out["texts"].append(acc.get_name())
    elif role == "push button":
        out["buttons"][acc.get_name()] = acc
    elif role == "check box":
        out["checks"][acc.get_name()] = acc
    for child in children(acc):
        collect(child, out, depth + 1)

# The page's own nodes (the web view's and below) belong to the web process, which a page's
# synchronous request (a paste) keeps from answering while the shell asks: a node that does
# not answer soon is passed over, as no question of the shell's is there.
Atspi.set_timeout(1500, -1)

def find(acc, roles, depth=0, limit=30):
    try:
        role = acc.get_role_name()
    except GLib.Error:
        return
    if role in roles:
        yield acc
    elif depth < limit and role not in ("scroll pane", "document web", "embedded", "document frame"):
        for child in children(acc):
            yield from find(child, roles, depth + 1, limit)

found = []
for app in program_apps():
    for window in children(app):
        for acc in find(window, ("alert", "dialog")):
            if not visible(acc):
                continue
            out = {"role": acc.get_role_name(), "name": acc.get_name(), "description": acc.get_description(),
                   "window": window.get_role_name(), "title": window.get_name(),
                   "texts": [], "buttons": {}, "checks": {}}
            for child in children(acc):
                collect(child, out)
            found.append(out)
if len(sys.argv) > 2:
    control = sys.argv[2]
    target = found[int(sys.argv[1])]
    acc = target["buttons"].get(control) or target["checks"][control]
    acc.get_action_iface().do_action(0)
    print("{}")
else:
    for f in found:
        f["buttons"] = sorted(f["buttons"])
        f["checks"] = {name: acc.get_state_set().contains(Atspi.StateType.CHECKED)
                       for name, acc in f["checks"].items()}
    print(json.dumps(found))
"""


def questions(display):
    return display.accessibility(READER)


def wait_question(display, test=lambda q: True, what="the program to ask"):
    return wait_for(what, lambda: next((q for q in questions(display) if test(q)), None))


def answer(display, test, control):
    """Acts on `control` of the first question that satisfies `test`."""
    found = questions(display)
    index = next(i for i, q in enumerate(found) if test(q))
    display.accessibility(READER, str(index), control)


def wait_none(display, test=lambda q: True, what="the question to go"):
    wait_for(what, lambda: not any(test(q) for q in questions(display)))
