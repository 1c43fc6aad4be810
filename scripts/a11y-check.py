#!/usr/bin/python3
"""What a screen reader meets in a running VireoUtility, checked over the
accessibility bus (run by scripts/a11y-check.sh, which starts the virtual
display, the buses and the program).

    a11y-check.py WINDOW_TITLE
    a11y-check.py --kup WINDOW_TITLE

Waits for the program and its window (WINDOW_TITLE, which also shows the
language it started in), then, page by page: every control a user can reach
that is shown (buttons, text fields, drop-down lists, check and radio
buttons, page tabs, tables, progress bars, pictures) has a name, its own or
its label's; Tab walks the page from the tabs round to the tabs again, every
control it reaches is named; the Right key on the tabs opens the next page.
On the history page Space on a month button opens the totals dialog, whose
amounts and button must be named; Enter closes it. On the last page
(Software Update) Space on its button asks the question
box, which must say its caption and text and name its buttons; Tab and Space
answer No. With --kup: VireoKup's window during an update names both its
progress bars by the labels above them. Keys are sent through the bus's registry, as an assistive technology sends
them. Exits 1 with the faults, 2 when something does not appear in time.
"""
import ctypes
import sys
import time

import pyatspi

NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_TABLE,
    pyatspi.ROLE_PROGRESS_BAR,
    pyatspi.ROLE_IMAGE,
}
TABS = {pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_PAGE_TAB}
KEY_TAB = 0xFF09
KEY_RIGHT = 0xFF53
KEY_SPACE = 0x20
KEY_RETURN = 0xFF0D
HISTORY_PAGE = 2
WAIT_S = 10  # for anything the program does in answer to a key
MAX_TAB_STOPS = 30  # a page with more stops than this never comes round


class Timeout(Exception):
    pass


def wait_for(what, probe, seconds=WAIT_S):
    """Polls `probe` until it gives something true; Timeout after `seconds`."""
    end = time.monotonic() + seconds
    while True:
        try:
            found = probe()
        except Exception:  # an object that went away while it was read
            found = None
        if found:
            return found
        if time.monotonic() > end:
            raise Timeout(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.05)


def states(acc):
    return acc.getState()


def showing(acc):
    s = states(acc)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def shown_tree(acc):
    """The object and every shown object below it."""
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None and showing(child):
            yield from shown_tree(child)


def spoken_name(acc):
    """The name a screen reader says: the object's own, else its label's."""
    if acc.name:
        return acc.name
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target is not None and target.name:
                    return target.name
    return ""


def describe(acc):
    return f"{acc.getRoleName()} {acc.name!r}"


def find_app(name="VireoUtility"):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def find_window(app, title):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == title and showing(window):
            return window
    return None


def deepest_focused(acc, depth):
    """(object, depth) of the deepest focused object at or below `acc`."""
    best = (None, -1)
    if states(acc).contains(pyatspi.STATE_FOCUSED) and acc.getRole() != pyatspi.ROLE_PAGE_TAB:
        best = (acc, depth)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None and showing(child):
            found = deepest_focused(child, depth + 1)
            if found[1] > best[1]:
                best = found
    return best


def focused(window):
    """What has the keyboard: the deepest focused object. A container whose
    focus is passed on to a child (the tab widget to its tab bar) says it is
    focused too; the current page tab says so whether or not the tabs have
    the focus, so page tabs are left out (the tab list stands for them)."""
    return deepest_focused(window, 0)[0]


def current_page(tab_list):
    # The tab list is named after its current tab.
    return tab_list.name


def give_keyboard_to(window):
    """Gives the window the X keyboard focus, as a window manager would on a
    desktop (the virtual display has none). The X window is the top-level
    one of the window's size."""
    ext = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
    x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    try:
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root),
                       ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        found = None
        for i in range(count.value):
            at = [ctypes.c_int(), ctypes.c_int()]
            size = [ctypes.c_uint() for _ in range(4)]
            x11.XGetGeometry(display, children[i], ctypes.byref(root), *map(ctypes.byref, at),
                             *map(ctypes.byref, size))
            if (size[0].value, size[1].value) == (ext.width, ext.height):
                found = children[i]  # the topmost of that size
        if children:
            x11.XFree(children)
        if found is None:
            return False
        x11.XSetInputFocus(display, found, 2, 0)  # RevertToParent, CurrentTime
        x11.XSync(display, 0)
        return True
    finally:
        x11.XCloseDisplay(display)


def press(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def same(a, b):
    return a is not None and b is not None and a == b


def press_until_focus_moves(window, keysym, before):
    """Presses the key; returns what has the focus once it has moved."""
    def moved():
        now = focused(window)
        return now if now is not None and not same(now, before) else None

    press(keysym)
    return wait_for(f"the focus to move from {describe(before)}", moved)


def check_names(window, page, faults):
    for acc in shown_tree(window):
        role = acc.getRole()
        reachable_text = role == pyatspi.ROLE_LABEL and states(acc).contains(pyatspi.STATE_FOCUSABLE)
        if (role in NAMED_ROLES or reachable_text) and not spoken_name(acc):
            faults.append(f"{page}: {acc.getRoleName()} without a name")


def walk_page_by_tab(window, page, faults):
    """Tab from the tabs round to the tabs; returns what was heard."""
    start = wait_for("the focus on the tabs", lambda: focused(window))
    heard = []
    current = start
    for _ in range(MAX_TAB_STOPS):
        current = press_until_focus_moves(window, KEY_TAB, current)
        if current.getRole() in TABS:
            return heard
        name = spoken_name(current)
        if not name:
            faults.append(f"{page}: Tab reached a {current.getRoleName()} without a name")
        heard.append(f"{current.getRoleName()} {name!r}")
    faults.append(f"{page}: Tab did not come back to the tabs in {MAX_TAB_STOPS} stops")
    return heard


def dump(acc, depth=0, out=sys.stderr):
    """The tree as the bus gives it, with states, for a failed run's log."""
    names = sorted(pyatspi.stateToString(s) for s in states(acc).getStates())
    print("  " * depth + f"{describe(acc)} [{' '.join(names)}]", file=out)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            dump(child, depth + 1, out)


def find_box(app):
    for i in range(app.childCount):
        box = app.getChildAtIndex(i)
        if (box is not None and box.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)
                and showing(box)):
            return box
    return None


def check_totals_dialog(app, window, faults):
    """From the tabs of the history page: Tab to its first month button, Space
    opens the month's totals; each amount is read with its label, and Enter
    closes the dialog."""
    current = focused(window)
    for _ in range(MAX_TAB_STOPS):
        current = press_until_focus_moves(window, KEY_TAB, current)
        if current.getRole() == pyatspi.ROLE_PUSH_BUTTON or current.getRole() in TABS:
            break
    if current.getRole() != pyatspi.ROLE_PUSH_BUTTON:
        faults.append("Tab found no month button on the history page")
        return
    press(KEY_SPACE)
    dialog = wait_for("the totals dialog", lambda: find_box(app))
    if not states(dialog).contains(pyatspi.STATE_ACTIVE):
        give_keyboard_to(dialog)
    heard = [spoken_name(a) for a in shown_tree(dialog)
             if states(a).contains(pyatspi.STATE_FOCUSABLE)]
    print(f"totals dialog {dialog.name!r}: " + ", ".join(repr(h) for h in heard))
    check_names(dialog, "totals dialog", faults)
    if not dialog.name or len(heard) != 4 or not all(heard):
        faults.append("the totals dialog's amounts and button are not all named")
    wait_for("the focus in the totals dialog", lambda: focused(dialog))
    press(KEY_RETURN)
    wait_for("the totals dialog to go", lambda: find_box(app) is None)
    # Back to the tabs, where the walk of the next page starts. The keyboard
    # goes back to the window as a window manager would send it.
    if not states(window).contains(pyatspi.STATE_ACTIVE):
        give_keyboard_to(window)
    current = wait_for("the focus back in the window", lambda: focused(window))
    for _ in range(MAX_TAB_STOPS):
        if current is not None and current.getRole() in TABS:
            return
        current = press_until_focus_moves(window, KEY_TAB, current)
    faults.append("Tab did not come back to the tabs after the totals dialog")


def check_question_box(app, window, faults):
    """From the tabs of the last page (Software Update): Tab to its button,
    Space asks the question; the box, its text and its buttons are heard,
    and Tab and Space answer No."""
    start = press_until_focus_moves(window, KEY_TAB, focused(window))
    if start.getRole() != pyatspi.ROLE_PUSH_BUTTON:
        faults.append(f"the update page's first stop is a {start.getRoleName()}")
        return
    press(KEY_SPACE)
    box = wait_for("the question box", lambda: find_box(app))
    texts = [a.name for a in shown_tree(box) if a.getRole() == pyatspi.ROLE_LABEL and a.name]
    buttons = [a for a in shown_tree(box) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    print(f"question box: {box.getRoleName()} {box.name!r}, text {box.description!r}, "
          f"buttons {[spoken_name(b) for b in buttons]}")
    if not box.name:
        faults.append("the question box has no name")
    if not box.description or box.description not in texts:
        faults.append("the question box does not read its text")
    if len(buttons) != 2 or not all(spoken_name(b) for b in buttons):
        faults.append("the question box's buttons are not named")
    if not states(box).contains(pyatspi.STATE_ACTIVE):
        give_keyboard_to(box)
    # The focus starts on Yes, the default; a No pressed starts nothing.
    default = wait_for("the focus in the question box", lambda: focused(box))
    if len(buttons) == 2 and not same(default, buttons[0]):
        faults.append(f"the question box starts on {spoken_name(default)!r}, not on Yes")
        return
    answer = press_until_focus_moves(box, KEY_TAB, default)
    if not same(answer, buttons[1]):
        faults.append(f"Tab in the question box went to {describe(answer)}, not to No")
        return
    print(f"question box answered {spoken_name(answer)!r}")
    press(KEY_SPACE)
    wait_for("the question box to go", lambda: find_box(app) is None)


def check_kup(title):
    """VireoKup's window during an update: both bars named by their labels."""
    app = wait_for("VireoKup on the accessibility bus", lambda: find_app("VireoKup"), 30)
    window = wait_for(f"the window {title!r}", lambda: find_window(app, title), 30)
    bars = wait_for("two progress bars", lambda: (lambda found: found if len(found) == 2 else None)(
        [a for a in shown_tree(window) if a.getRole() == pyatspi.ROLE_PROGRESS_BAR]))
    # The names follow the steps: read them once the card has reported some.
    wait_for("the update to move the bars",
             lambda: all(bar.queryValue().currentValue > 0 for bar in bars), 20)
    labels = {a.name for a in shown_tree(window) if a.getRole() == pyatspi.ROLE_LABEL and a.name}
    faults = []
    for bar in bars:
        name = spoken_name(bar)
        print(f"{title}: progress bar {name!r} at {bar.queryValue().currentValue:.0f}")
        if name not in labels:
            faults.append(f"{title}: a progress bar not named by its label ({name!r})")
    for fault in faults:
        print("FAULT " + fault)
    return 1 if faults else 0


def main():
    if sys.argv[1] == "--kup":
        return check_kup(sys.argv[2])
    title = sys.argv[1]
    app = wait_for("VireoUtility on the accessibility bus", find_app, 30)
    window = wait_for(f"the window {title!r}", lambda: find_window(app, title), 30)
    faults = []
    tab_list = wait_for(
        "the page tabs",
        lambda: next((a for a in shown_tree(window) if a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST), None),
    )
    pages = [tab_list.getChildAtIndex(i).name for i in range(tab_list.childCount)
             if tab_list.getChildAtIndex(i).getRole() == pyatspi.ROLE_PAGE_TAB]
    # The keyboard starts on the tabs: Tab until they have the focus.
    if not give_keyboard_to(window):
        faults.append("no X window to give the keyboard to")
    wait_for("the window to take the keyboard", lambda: states(window).contains(pyatspi.STATE_ACTIVE))
    current = focused(window)
    for _ in range(MAX_TAB_STOPS):
        if current is not None and current.getRole() in TABS:
            break
        current = press_until_focus_moves(window, KEY_TAB, current)
    else:
        faults.append("Tab never reached the page tabs")
    for index, page in enumerate(pages):
        if index > 0:
            press(KEY_RIGHT)
        wait_for(f"the page {page!r}", lambda: current_page(tab_list) == page)
        check_names(window, page, faults)
        heard = walk_page_by_tab(window, page, faults)
        print(f"{page}: " + ", ".join(heard))
        if index == HISTORY_PAGE:
            check_totals_dialog(app, window, faults)
    check_question_box(app, window, faults)
    for fault in faults:
        print("FAULT " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Timeout as timeout:
        print(f"a11y-check: {timeout}", file=sys.stderr)
        app = find_app()
        if app is not None:
            dump(app)
        sys.exit(2)
