"""A private desktop session for driving the real program: its own X server and its own D-Bus session.

Used by run-e2e for the journeys and by tools/screenshots for the README's pictures, so both see the
program alike: Qt's own widgets, the accessibility bridge on, a UTF-8 locale, and home and runtime
folders of their own that never touch the user's desktop.
"""

import os
import signal
import subprocess

PYTHON = "/usr/bin/python3"  # the system interpreter: pyatspi comes from Debian's python3-pyatspi
# The virtual screen's size; a journey about window places runs on several.
SCREEN = os.environ.get("TRELLON_E2E_SCREEN", "1280x800")
PRIVATE_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "private-display")


def start_xvfb(workdir):
    """Starts the private X server every test uses (tools/private-display) and returns (process, display)."""
    xvfb = subprocess.Popen(
        [PRIVATE_DISPLAY, "--screen", SCREEN], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=open(os.path.join(workdir, "xvfb.log"), "w"), start_new_session=True)
    # The number comes once the server accepts connections; end of file means it failed to start.
    number = xvfb.stdout.readline().strip()
    xvfb.stdout.close()
    if not number:
        xvfb.kill()
        xvfb.wait()
        with open(os.path.join(workdir, "xvfb.log")) as log:
            raise RuntimeError("Xvfb did not start:\n" + log.read())
    return xvfb, ":" + number.decode()


def end_group(process, grace=5):
    if process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def session_environment(workdir, display):
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("QT_", "XDG_", "DBUS_", "AT_SPI", "WAYLAND", "GTK_"))}
    for folder in ("home", "runtime", "config", "cache", "data"):
        os.makedirs(os.path.join(workdir, folder), mode=0o700, exist_ok=True)
    env.update({
        "DISPLAY": display,
        "HOME": os.path.join(workdir, "home"),
        "XDG_RUNTIME_DIR": os.path.join(workdir, "runtime"),
        "XDG_CONFIG_HOME": os.path.join(workdir, "config"),
        "XDG_CACHE_HOME": os.path.join(workdir, "cache"),
        "XDG_DATA_HOME": os.path.join(workdir, "data"),
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        # Qt's own widgets everywhere (no desktop theme plugin, so the file dialogs are Qt's widget
        # dialogs), and its accessibility bridge switched on although no screen reader announced itself.
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "NO_AT_BRIDGE": "0",
    })
    return env
