"""Drives the real Trellon window through the accessibility bus, the way a screen reader sees it.

Every wait polls with a deadline; nothing sleeps for a fixed time beyond the short poll interval.
A failed expectation raises JourneyFailure with what was expected and what the window showed.
"""

import json
import os
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

POLL = 0.05
# A bound on waiting for something that normally happens within a second; wide, since a loaded machine
# (a build beside the tests, two cores) can take many times longer, and only a failing journey waits it out.
DEFAULT_TIMEOUT = 30.0


class JourneyFailure(Exception):
    pass


def wait_for(what, probe, timeout=DEFAULT_TIMEOUT):
    """Polls probe() until it returns something truthy and returns that; fails naming `what`.

    Objects of the accessibility tree can vanish between two calls (a dialog closing, a list being
    refilled); such a lookup counts as "not yet" rather than as a failure.
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = probe()
            if result:
                return result
        except GLib.Error as error:
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error.message})" if last_error else ""
            raise JourneyFailure(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(POLL)


def children(node):
    try:
        count = node.get_child_count()
    except GLib.Error:
        return []
    result = []
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except GLib.Error:
            continue
        if child is not None:
            result.append(child)
    return result


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def role(node):
    return node.get_role_name()


def name(node):
    return node.get_name() or ""


def has_state(node, state):
    return node.get_state_set().contains(state)


def showing(node):
    return has_state(node, pyatspi.STATE_SHOWING)


def enabled(node):
    return has_state(node, pyatspi.STATE_ENABLED)


def text_of(node):
    """Whole text of a text field (Text interface), or the name of anything else (labels, buttons)."""
    text = node.get_text_iface()
    if text is not None and role(node) in ("text", "paragraph", "entry", "password text"):
        return text.get_text(0, -1)
    return name(node)


def describe(node):
    return f"{role(node)} {name(node)!r}"


def outline(node, depth=0, limit=6):
    """Indented list of the showing part of a subtree, to print next to a failure."""
    if depth > limit:
        return []
    try:
        if not showing(node) and depth > 0:
            return []
        line = "  " * depth + describe(node)
        if role(node) == "text":
            line += f" text={text_of(node)!r}"
    except GLib.Error:
        return []
    lines = [line]
    for child in children(node):
        lines.extend(outline(child, depth + 1, limit))
    return lines


def stop(proc, log):
    """Ends a started program (SIGTERM, then SIGKILL after 5 s) and closes its log."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    log.close()


class App:
    """The running program: its process, its accessible application object and its windows."""

    def __init__(self, binary, args, workdir):
        self.log_path = os.path.join(workdir, "trellon.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([binary, *args], stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, cwd=workdir)
        self.app = wait_for("the program to appear on the accessibility bus", self._find_application, 20)
        # Read every property from the program itself: a cached label text or state could lag behind
        # what the window shows and make a poll pass or fail on old data.
        self.app.set_cache_mask(Atspi.Cache.NONE)

    def _find_application(self):
        if self.proc.poll() is not None:
            raise JourneyFailure(f"the program ended early with exit code {self.proc.returncode}")
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.proc.pid and app.get_child_count() > 0:
                    return app
            except GLib.Error:
                continue
        return None

    def wait(self, what, probe, timeout=DEFAULT_TIMEOUT):
        """wait_for, failing at once when the program has ended, and showing the windows on failure."""

        def alive_probe():
            if self.proc.poll() is not None:
                raise JourneyFailure(f"the program ended (exit code {self.proc.returncode}) while waiting for {what}")
            return probe()

        try:
            return wait_for(what, alive_probe, timeout)
        except JourneyFailure as failure:
            if self.proc.poll() is not None:
                raise
            raise JourneyFailure(f"{failure}\n{self.snapshot()}") from None

    def close(self):
        stop(self.proc, self.log)

    def output(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    # --- windows ------------------------------------------------------------------------------

    def windows(self):
        return [w for w in children(self.app) if showing(w)]

    def window(self, what, predicate, timeout=DEFAULT_TIMEOUT):
        def probe():
            for w in self.windows():
                if predicate(w):
                    return w
            return None

        return self.wait(what, probe, timeout)

    def main_window(self):
        """The main window is the first top-level the program created, whatever its caption says."""
        return self.wait("the main window", lambda: next(iter(self.windows()), None))

    def titled(self, caption, timeout=DEFAULT_TIMEOUT):
        return self.window(f"a window titled {caption!r}", lambda w: name(w) == caption, timeout)

    def message_box(self, text, timeout=DEFAULT_TIMEOUT):
        """A message box (an alert or dialog window) that holds a label with exactly `text`."""

        def holds_text(w):
            return role(w) in ("alert", "dialog") and any(
                role(n) == "label" and name(n) == text for n in walk(w))

        return self.window(f"a message box saying {text!r}", holds_text, timeout)

    def wait_gone(self, window, what, timeout=DEFAULT_TIMEOUT):
        def gone():
            try:
                return not showing(window) or window not in self.windows()
            except GLib.Error:
                return True

        self.wait(f"{what} to close", gone, timeout)

    def snapshot(self):
        lines = ["What the program shows now:"]
        for w in self.windows():
            lines.extend("  " + line for line in outline(w))
        return "\n".join(lines)

    # --- controls -----------------------------------------------------------------------------

    def find(self, what, predicate, within=None, timeout=DEFAULT_TIMEOUT):
        """First showing node below `within` (default: every window) for which predicate holds."""

        def probe():
            roots = [within] if within is not None else self.windows()
            for root in roots:
                for node in walk(root):
                    if showing(node) and predicate(node):
                        return node
            return None

        return self.wait(what, probe, timeout)

    def control(self, role_name, accessible_name, within=None, timeout=DEFAULT_TIMEOUT):
        return self.find(f"{role_name} {accessible_name!r}",
                         lambda n: role(n) == role_name and name(n) == accessible_name, within, timeout)

    def button(self, accessible_name, within=None, timeout=DEFAULT_TIMEOUT):
        """A push button, or a picture button (QToolButton) found by its accessible name, the hint."""
        return self.find(f"button {accessible_name!r}",
                         lambda n: role(n) in ("push button", "toggle button") and name(n) == accessible_name,
                         within, timeout)

    def press(self, node, timeout=DEFAULT_TIMEOUT):
        """Presses a button through its Action interface once it is enabled.

        Qt answers the Press action by queueing an animated click, so the call returns at once even
        when the click opens a modal dialog.
        """
        self.wait(f"{describe(node)} to be enabled", lambda: enabled(node), timeout)
        action = node.get_action_iface()
        names = [action.get_action_name(i) for i in range(action.get_n_actions())]
        index = names.index("Press") if "Press" in names else 0
        try:
            done = action.do_action(index)
        except GLib.Error as error:
            raise JourneyFailure(f"pressing {describe(node)} got no answer ({error.message}); a picture button that "
                                 "opens a modal dialog has to be clicked with the mouse (App.click)") from None
        if not done:
            raise JourneyFailure(f"{describe(node)} refused its {names[index]!r} action")

    def click(self, node, timeout=DEFAULT_TIMEOUT):
        """Clicks the middle of a control with the mouse, as a person would.

        Needed for picture buttons: Qt answers a QToolButton's Press action by clicking it before it
        replies, so when the click opens a modal dialog the reply waits for the dialog to close and the
        call times out. A real mouse click (synthesised by the accessibility registry through XTest)
        returns at once.
        """
        self.wait(f"{describe(node)} to be enabled", lambda: enabled(node), timeout)
        box = node.get_extents(Atspi.CoordType.SCREEN)
        if box.width <= 0 or box.height <= 0:
            raise JourneyFailure(f"{describe(node)} has no area on screen to click")
        Atspi.generate_mouse_event(box.x + box.width // 2, box.y + box.height // 2, "b1c")

    def press_button(self, accessible_name, within=None, timeout=DEFAULT_TIMEOUT):
        self.press(self.button(accessible_name, within, timeout), timeout)

    def type_into(self, node, text):
        """Replaces a field's text through EditableText: Qt sets it as the program would (setText /
        setPlainText), so the field's change signal fires just as for typing."""
        editable = node.get_editable_text_iface()
        if editable is None:
            raise JourneyFailure(f"{describe(node)} is not an editable text field")
        if not editable.set_text_contents(text):
            raise JourneyFailure(f"{describe(node)} refused the text {text!r}")
        self.wait(f"{describe(node)} to hold {text!r}", lambda: text_of(node) == text)

    def expect_label(self, text, within=None, timeout=DEFAULT_TIMEOUT):
        return self.control("label", text, within, timeout)

    def expect(self, what, probe, timeout=DEFAULT_TIMEOUT):
        return self.wait(what, probe, timeout)


def clipboard():
    """The text on the real X11 clipboard, as another program would paste it (None when empty)."""
    try:
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=5)
    except subprocess.TimeoutExpired:
        return None
    if result.returncode != 0:
        return None
    return result.stdout.decode("utf-8", errors="replace")


def expect_clipboard(app, text, timeout=DEFAULT_TIMEOUT):
    seen = []

    def probe():
        current = clipboard()
        if not seen or seen[-1] != current:
            seen.append(current)
        return current == text

    try:
        app.wait(f"the clipboard to hold {text!r}", probe, timeout)
    except JourneyFailure as failure:
        raise JourneyFailure(f"{failure}\nThe clipboard held, in this order: {seen!r}") from None


# --- another program and the keyboard -------------------------------------------------------------


def press_keys(*keys, keep_locks=False):
    """Presses key combinations (xdotool's names, "ctrl+alt+space") through XTest, as the keyboard would:
    it goes to whichever window has the X focus, or to a program that grabbed the key. keep_locks leaves
    Num Lock and Caps Lock as they are; otherwise xdotool lets go of every modifier for the press."""
    subprocess.run(["xdotool", "key", *([] if keep_locks else ["--clearmodifiers"]), *keys], check=True, timeout=10)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True, timeout=20)


class Target:
    """The other program the person works in (target.py, a Tk window): what its field holds and whether it
    has the focus, as it reports them itself."""

    def __init__(self, workdir):
        self.state_path = os.path.join(workdir, "target.json")
        self.log = open(os.path.join(workdir, "target.log"), "w")
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "target.py"), self.state_path],
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)

    def state(self):
        try:
            with open(self.state_path, encoding="utf-8") as file:
                return json.load(file)
        except (OSError, ValueError):
            return None

    def wait(self, what, probe, timeout=DEFAULT_TIMEOUT):
        def alive_probe():
            if self.proc.poll() is not None:
                raise JourneyFailure(f"the other program ended (exit code {self.proc.returncode})")
            state = self.state()
            return state is not None and probe(state)

        try:
            wait_for(what, alive_probe, timeout)
        except JourneyFailure as failure:
            raise JourneyFailure(f"{failure}\nThe other program reports {self.state()!r}") from None

    def expect_focus(self, focused=True, timeout=DEFAULT_TIMEOUT):
        self.wait("the other program to have the focus" if focused else "the other program to lose the focus",
                  lambda state: state["focus"] == focused, timeout)

    def paste(self, expected_text):
        """Ctrl+V in the other program; waits until its field holds expected_text."""
        press_keys("ctrl+v")
        self.wait(f"the other program's field to hold {expected_text!r}", lambda state: state["text"] == expected_text)

    def close(self):
        stop(self.proc, self.log)
