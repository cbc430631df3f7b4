"""The end-to-end journeys: a person's way through the real window, start to finish.

Each journey starts the program, acts through the accessibility bus and checks what the person would
see on screen, on the clipboard and on disk. They cover the paths that need the real X11 session
(the system clipboard, modal message boxes, Qt's own file dialog); the details of every rule are
left to the offscreen window tests.
"""

import contextlib
import ctypes
import ctypes.util
import json
import os
import shlex
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

from e2elib import App, JourneyFailure, Target, children, clipboard, enabled, expect_clipboard, name, role
from e2elib import has_state, press_keys, showing, text_of, type_text, wait_for, walk
from e2esession import SCREEN

LAST_STEP = "Это последний шаг."
NEXT_STEP_KEY = "ctrl+alt+space"  # the default of the next-step key


class Context:
    def __init__(self, binary, workdir):
        self.binary = binary
        self.workdir = workdir
        self.apps = []
        self.targets = []

    def start(self, *args):
        app = App(self.binary, list(args), self.workdir)
        self.apps.append(app)
        return app

    def scenario(self, file_name, steps):
        """Writes a scenario file as another tool might: compact JSON (not the program's spaced form) on
        one line ended by CR LF; the program reads any layout of the same document."""
        path = os.path.join(self.workdir, file_name)
        fields = ("title", "delay", "type", "text", "variableName")
        document = {"steps": [{key: step.get(key, 0 if key in ("delay", "type") else "") for key in fields}
                              for step in steps]}
        with open(path, "wb") as file:
            file.write(json.dumps(document, ensure_ascii=False).encode("utf-8") + b"\r\n")
        return path

    def target(self):
        """Starts the other program and waits until it has the focus."""
        target = Target(self.workdir)
        self.targets.append(target)
        target.expect_focus()
        return target

    def settings(self, text):
        """Writes the settings file the program reads at start, as the settings dialog would leave it."""
        folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "Trellon")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Trellon.ini"), "w", encoding="utf-8") as file:
            file.write(text)

    def close(self):
        for app in self.apps:
            app.close()
        for target in self.targets:
            target.close()

    def print_program_output(self):
        for app in self.apps:
            output = app.output().strip()
            if output:
                print("Program output:\n" + output, file=sys.stderr, flush=True)


def copy_step(title, text, delay=0):
    return {"title": title, "type": 0, "text": text, "delay": delay}


def input_step(title, variable):
    return {"title": title, "type": 2, "variableName": variable}


def step_list(window):
    """Row texts of the step list that is on screen in `window`."""
    lists = [n for n in walk(window) if role(n) == "list" and showing(n)]
    if len(lists) != 1:
        return None
    return [name(item) for item in children(lists[0])]


def expect_caption(app, window, caption):
    app.expect(f"the window caption {caption!r}", lambda: name(window) == caption)


# --- start-up -----------------------------------------------------------------------------------


def startup_with_scenario(ctx):
    titles = ["Открыть форму", "Фамилия", "Готово"]
    path = ctx.scenario("три шага.trellon", [copy_step(t, t.upper()) for t in titles])
    app = ctx.start(path)
    main = app.main_window()
    app.expect_label("Нажмите Старт", within=main)
    app.expect(f"the run page's list to show {titles}", lambda: step_list(main) == titles)
    start = app.button("Старт", within=main)
    app.expect("Start to be enabled", lambda: enabled(start))
    expect_caption(app, main, "три шага.trellon - Trellon")
    if any(showing(n) for n in walk(main) if role(n) == "push button" and name(n) == "Открыть сценарий"):
        raise JourneyFailure("the start page's open button is on screen next to the run page")


def startup_without_scenario(ctx):
    app = ctx.start()
    main = app.main_window()
    app.button("Открыть сценарий", within=main)
    app.button("Создать сценарий", within=main)
    expect_caption(app, main, "Trellon")
    if any(role(n) == "push button" and name(n) == "Старт" and showing(n) for n in walk(main)):
        raise JourneyFailure("the run page's Start button is on screen on the start page")


def startup_with_missing_file(ctx):
    app = ctx.start(os.path.join(ctx.workdir, "нет такого.trellon"))
    box = app.message_box("Ошибка чтения файла.")
    app.press_button("OK", within=box)
    app.wait_gone(box, "the error message")
    main = app.main_window()
    app.button("Открыть сценарий", within=main)
    app.button("Создать сценарий", within=main)


# --- running a scenario -------------------------------------------------------------------------


def runner_copy_input_copy(ctx):
    path = ctx.scenario("письмо.trellon", [
        copy_step("Приветствие", "Добрый день!"),
        input_step("Как зовут клиента?", "Имя"),
        copy_step("Обращение", "Уважаемый Имя, ваш заказ готов."),
    ])
    app = ctx.start(path)
    main = app.main_window()
    app.press_button("Старт", within=main)
    app.expect_label("Приветствие", within=main)
    expect_clipboard(app, "Добрый день!")

    app.press_button("Далее", within=main)
    app.expect_label("Как зовут клиента?", within=main)
    field = app.find("the input page's value field",
                     lambda n: role(n) == "text" and has_state(n, pyatspi.STATE_EDITABLE), within=main)
    app.type_into(field, "Анна Петровна")
    app.press_button("OK", within=main)

    # The end is announced before the last step fills the clipboard: while the message is open the
    # clipboard still holds the first text.
    box = app.message_box(LAST_STEP)
    if clipboard() != "Добрый день!":
        raise JourneyFailure(f"the clipboard changed before the last-step message was closed: {clipboard()!r}")
    app.press_button("OK", within=box)
    app.wait_gone(box, "the last-step message")
    expect_clipboard(app, "Уважаемый Анна Петровна, ваш заказ готов.")
    app.expect_label("Обращение", within=main)
    app.button("Старт", within=main)


def runner_timed_step(ctx):
    path = ctx.scenario("таймер.trellon", [
        copy_step("Номер счёта", "40817810", delay=1),
        copy_step("Сумма", "1500"),
        copy_step("Конец", "—"),
    ])
    app = ctx.start(path)
    main = app.main_window()
    app.press_button("Старт", within=main)
    expect_clipboard(app, "40817810")
    app.expect_label("След. шаг через 1 с.", within=main)
    # Nobody touches anything: the one-second step moves on by itself to the waiting step.
    expect_clipboard(app, "1500", timeout=5)
    app.expect_label("Сумма", within=main)
    app.expect_label('"Далее" для продолжения', within=main)


# --- hands-free runs ---------------------------------------------------------------------------


def hands_free_run(ctx):
    """The person never leaves the other program: the next-step key starts and advances the run, each copy
    step's text is on the clipboard for Ctrl+V there, and only the input step and the last-step message
    bring Trellon forward, after which the focus goes back."""
    path = ctx.scenario("без мыши.trellon", [
        copy_step("Фамилия", "Иванов"),
        copy_step("Город", "Тверь"),
        input_step("Как зовут клиента?", "%ИМЯ%"),
        copy_step("Обращение", "Уважаемый %ИМЯ%"),
    ])
    app = ctx.start(path)
    main = app.main_window()
    app.expect_label("Нажмите Старт", within=main)
    target = ctx.target()

    pasted = ""
    # The second key comes with Num Lock and Caps Lock on: they change the modifier state, not the key.
    for title, text, locks in (("Фамилия", "Иванов", False), ("Город", "Тверь", True)):
        if locks:
            press_keys("Num_Lock", "Caps_Lock", keep_locks=True)
        press_keys(NEXT_STEP_KEY, keep_locks=locks)
        if locks:
            press_keys("Num_Lock", "Caps_Lock", keep_locks=True)
        app.expect_label(title, within=main)
        expect_clipboard(app, text)
        target.expect_focus()
        pasted += text
        target.paste(pasted)

    # The input step: Trellon comes forward with the focus in the value field, and the person types there.
    press_keys(NEXT_STEP_KEY)
    app.expect_label("Как зовут клиента?", within=main)
    target.expect_focus(False)
    field = app.find("the input page's value field",
                     lambda n: role(n) == "text" and has_state(n, pyatspi.STATE_EDITABLE), within=main)
    app.expect("the value field to have the focus", lambda: has_state(field, pyatspi.STATE_FOCUSED))
    type_text("Anna")
    app.expect("the typed value in the field", lambda: text_of(field) == "Anna")
    press_keys("ctrl+Return")

    box = app.message_box(LAST_STEP)
    app.press_button("OK", within=box)
    app.wait_gone(box, "the last-step message")
    expect_clipboard(app, "Уважаемый Anna")
    target.expect_focus()
    target.paste(pasted + "Уважаемый Anna")


# Texts that no one of the layouts below types whole: Cyrillic and Latin, digits, quotes, slashes, what the
# German layout reaches only with AltGr (@ \\ | { } €), and a line break.
AUTO_PASTE_TEXTS = ("Иванов Ivan 42 @\"'\\/|", "ß€{}ö Ё\nвторая строка 7")
AUTO_PASTE_LAYOUTS = ("us", "ru", "de")


class KeyboardState:
    """What the X server says about the keyboard: whether a key or a modifier is still down."""

    class XkbState(ctypes.Structure):
        _fields_ = [(name, ctypes.c_ubyte) for name in ("group", "locked_group")] + \
            [("base_group", ctypes.c_ushort), ("latched_group", ctypes.c_ushort)] + \
            [(name, ctypes.c_ubyte) for name in ("mods", "base_mods", "latched_mods", "locked_mods",
                                                  "compat_state", "grab_mods", "compat_grab_mods",
                                                  "lookup_mods", "compat_lookup_mods")] + \
            [("ptr_buttons", ctypes.c_ushort)]

    def __init__(self):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XkbGetState.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(self.XkbState)]
        self.xlib.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
        self.display = self.xlib.XOpenDisplay(None)
        if not self.display:
            raise JourneyFailure("cannot open the X display to read the keyboard's state")

    def held(self):
        """The modifiers in effect and the keys down (key codes); both empty when nothing is held."""
        state = self.XkbState()
        self.xlib.XkbGetState(self.display, 0x100, ctypes.byref(state))  # XkbUseCoreKbd
        keys = (ctypes.c_char * 32)()
        self.xlib.XQueryKeymap(self.display, keys)
        down = [byte * 8 + bit for byte in range(32) for bit in range(8) if keys.raw[byte] & (1 << bit)]
        return state.base_mods | state.latched_mods, down

    def expect_released(self, where):
        wait_for(f"every key and modifier to be let go {where}", lambda: self.held() == (0, []), 3)


def auto_paste(ctx, mode):
    """The next-step key puts each copy step's text into the other program's field and presses Enter after
    it, with the US, Russian and German layouts, the key pressed briefly or held for a second: every
    character arrives, and nothing is left held down."""
    steps = []
    for layout in AUTO_PASTE_LAYOUTS:
        steps += [copy_step(f"{layout} {i}", text) for i, text in enumerate(AUTO_PASTE_TEXTS)]
    steps.append({"title": "Готово", "type": 1, "text": "Всё вставлено"})
    path = ctx.scenario("вставка.trellon", steps)
    ctx.settings(f"[autoPaste]\nmode={mode}\nkeyAfter=enter\n")
    app = ctx.start(path)
    main = app.main_window()
    app.expect_label("Нажмите Старт", within=main)
    target = ctx.target()
    keyboard = KeyboardState()
    expected = ""
    try:
        for layout in AUTO_PASTE_LAYOUTS:
            subprocess.run(["setxkbmap", layout], check=True, timeout=10)
            for i, text in enumerate(AUTO_PASTE_TEXTS):
                where = f"after {text!r} on the {layout} layout"
                if i == 0:
                    press_keys(NEXT_STEP_KEY)
                else:
                    subprocess.run(["xdotool", "keydown", NEXT_STEP_KEY], check=True, timeout=10)
                    time.sleep(1)
                    subprocess.run(["xdotool", "keyup", NEXT_STEP_KEY], check=True, timeout=10)
                expected += text + "\n"
                target.wait(f"the other program's field to hold everything {where}",
                            lambda state: state["text"] == expected)
                keyboard.expect_released(where)
                target.expect_focus()
    finally:
        subprocess.run(["setxkbmap", "us"], timeout=10)


def auto_paste_by_pasting(ctx):
    auto_paste(ctx, "paste")


def auto_paste_by_typing(ctx):
    auto_paste(ctx, "type")


def clipboard_restore_and_clear(ctx):
    """With both clipboard options on: a copied text is wiped when its time is up, and the stop key puts
    back what the clipboard held before the run."""
    ctx.settings("[clipboard]\nrestoreAfterRun=true\nclearAfterSeconds=1\n\n[hotkeys]\nstop=Ctrl+Alt+X\n")
    path = ctx.scenario("буфер.trellon", [
        copy_step("Пароль", "s3cret"),
        copy_step("Логин", "operator"),
        copy_step("Конец", "—"),
    ])
    app = ctx.start(path)
    main = app.main_window()
    app.expect_label("Нажмите Старт", within=main)
    target = ctx.target()
    with subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE) as xclip:
        xclip.communicate("прежнее".encode("utf-8"))
    expect_clipboard(app, "прежнее")

    press_keys(NEXT_STEP_KEY)
    expect_clipboard(app, "s3cret")
    # A second later the text is gone: nothing is left to paste.
    expect_clipboard(app, None, timeout=5)
    app.expect_label("Пароль", within=main)

    press_keys(NEXT_STEP_KEY)
    expect_clipboard(app, "operator")
    press_keys("ctrl+alt+x")
    app.button("Старт", within=main)
    expect_clipboard(app, "прежнее")
    target.expect_focus()


def clipboard_own_copy_kept(ctx):
    """A text the person copies in another program is never wiped, even when it is the very text the copy
    step put there: the wipe goes by who holds the clipboard, not by what it reads."""
    ctx.settings("[clipboard]\nclearAfterSeconds=2\n")
    path = ctx.scenario("своё.trellon", [copy_step("Пароль", "s3cret"), copy_step("Логин", "operator"),
                                         copy_step("Конец", "—")])
    app = ctx.start(path)
    main = app.main_window()
    app.press_button("Старт", within=main)
    started = time.monotonic()
    expect_clipboard(app, "s3cret")
    if time.monotonic() - started > 1.5:
        raise JourneyFailure("the copy took so long that the wipe may come first; the journey proves nothing")
    with subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE) as xclip:
        xclip.communicate("s3cret".encode("utf-8"))
    # Past the time of the wipe, the person's copy is still there.
    while time.monotonic() - started < 3.5:
        if clipboard() != "s3cret":
            raise JourneyFailure(f"the person's own copy was wiped; the clipboard holds {clipboard()!r}")
        time.sleep(0.1)

    # The wipe itself works: Trellon's next copy is gone when its time is up.
    app.press_button("Далее", within=main)
    expect_clipboard(app, "operator")
    expect_clipboard(app, None, timeout=5)


def clipboard_owner_stopped(ctx):
    """The program that holds the clipboard has stopped: Start does not wait for it, and Stop, with nothing
    read to put back, leaves Trellon's copy on the clipboard instead of emptying it."""
    ctx.settings("[clipboard]\nrestoreAfterRun=true\n")
    path = ctx.scenario("стоп.trellon", [copy_step("Пароль", "s3cret"), copy_step("Конец", "—")])
    app = ctx.start(path)
    main = app.main_window()
    app.expect_label("Нажмите Старт", within=main)
    # In the foreground (-quiet), so that it can be stopped.
    owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        owner.stdin.write("прежнее".encode("utf-8"))
        owner.stdin.close()
        expect_clipboard(app, "прежнее")
        owner.send_signal(signal.SIGSTOP)
        app.press_button("Старт", within=main)
        # Asked before Trellon's copy is there, xclip would wait for the stopped owner.
        app.expect_label("Пароль", within=main)
        expect_clipboard(app, "s3cret")
        app.press_button("Стоп", within=main)
        app.button("Старт", within=main)
        if clipboard() != "s3cret":
            raise JourneyFailure(f"Stop changed a clipboard it could not put back: it holds {clipboard()!r}")
    finally:
        owner.send_signal(signal.SIGCONT)
        owner.kill()
        owner.wait()


def hotkey_taken_elsewhere(ctx):
    """A second Trellon finds the next-step key taken by the first: it says so beside the key in its
    settings, keeps running, and the key goes on driving the first one."""
    path = ctx.scenario("занято.trellon", [copy_step("Первый", "один"), copy_step("Второй", "два")])
    first = ctx.start(path)
    first_main = first.main_window()
    first.expect_label("Нажмите Старт", within=first_main)
    # Another file: a second start on the same one would only bring the first window forward.
    second = ctx.start(ctx.scenario("занято, копия.trellon", [copy_step("Первый", "один")]))
    second_main = second.main_window()
    second.expect_label("Нажмите Старт", within=second_main)

    second.click(second.button("Параметры", within=second_main))
    settings = second.titled("Параметры")
    second.expect_label("Занято другой программой", within=settings)
    second.press_button("Отмена", within=settings)
    second.wait_gone(settings, "the settings")

    press_keys(NEXT_STEP_KEY)
    first.expect_label("Первый", within=first_main)
    expect_clipboard(first, "один")
    second.expect_label("Нажмите Старт", within=second_main)


def trellon(app, ctx, *args):
    """Runs `trellon ARGS` as a key binding or a script would, and returns how it ended. Waited for while
    the accessibility bus goes on being served: the running Trellon may talk to it meanwhile."""
    process = subprocess.Popen([ctx.binary, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    app.wait(f"trellon {' '.join(args)} to end", lambda: process.poll() is not None)
    return process.returncode, process.stderr.read().decode("utf-8", "replace")


def commands_to_running(ctx):
    """`trellon --next` and `--stop` drive the running Trellon as its keys do, which is how a desktop
    without global keys for programs gets hands-free runs; a second start on the same scenario brings the
    window forward and ends; with no Trellon running the commands say so and exit with 1."""
    alone = subprocess.run([ctx.binary, "--next"], capture_output=True, timeout=30)
    if alone.returncode != 1 or "не запущен" not in alone.stderr.decode("utf-8", "replace"):
        raise JourneyFailure(f"--next with no Trellon running: exit {alone.returncode}, {alone.stderr!r}")
    path = ctx.scenario("команды.trellon", [copy_step("Первый", "один"), copy_step("Второй", "два"),
                                           copy_step("Третий", "три")])
    app = ctx.start(path)
    main = app.main_window()
    app.expect_label("Нажмите Старт", within=main)

    for args, title, text in ((["--next"], "Первый", "один"), (["--next"], "Второй", "два"), ([path], None, None),
                              (["--stop"], None, None), (["--show"], None, None)):
        code, errors = trellon(app, ctx, *args)
        if code != 0:
            raise JourneyFailure(f"trellon {' '.join(args)}: exit {code}, {errors}")
        if title:
            app.expect_label(title, within=main)
            expect_clipboard(app, text)
    # The second start on the open scenario ended at once, without a window of its own; --stop ended the run.
    app.button("Старт", within=main)


@contextlib.contextmanager
def window_manager():
    """openbox on the journey's display for the length of the block: windows framed, stacked and moved as on
    a desktop."""
    ready = os.path.join(os.environ["TRELLON_E2E_WORKDIR"], "openbox-ready")
    # openbox runs its start-up command once it has taken the screen and finished starting.
    manager = subprocess.Popen(["openbox", "--startup", f"touch {shlex.quote(ready)}"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_for("the window manager to start", lambda: os.path.exists(ready))
        yield
    finally:
        manager.terminate()
        manager.wait()


def program_windows(app):
    """The X window ids of the program's mapped top-level windows."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                          capture_output=True, text=True, timeout=10).stdout.split()


def window_place(app):
    """The top-left corner of the program's window inside its frame, as the X server has it."""
    found = program_windows(app)
    if not found:
        return None
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]],
                           capture_output=True, text=True, timeout=10).stdout
    values = dict(line.split("=", 1) for line in shell.split() if "=" in line)
    return int(values["X"]), int(values["Y"])


def position_kept_over_restarts(ctx):
    """With a window manager framing the window, a remembered place stays put: three starts in a row open
    the window exactly where the one before was closed."""
    with window_manager():
        ctx.settings("[window]\nrememberPosition=true\nposition=@Point(200 150)\n")
        places = []
        for _ in range(3):
            app = ctx.start()
            app.main_window()
            app.wait("the window to be mapped", lambda: window_place(app) is not None)
            places.append(window_place(app))
            app.proc.send_signal(signal.SIGTERM)
            expect_end(app, "the program to end")
        # xdotool counts the frame's own offset into its answer: the same place each time is what counts.
        with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "Trellon", "Trellon.ini"), encoding="utf-8") as file:
            stored = file.read()
        if len(set(places)) != 1 or "position=@Point(200 150)" not in stored:
            raise JourneyFailure(f"the window opened at {places}, and the settings hold:\n{stored}")


# --- help ---------------------------------------------------------------------------------------


def help_during_timed_step(ctx):
    path = ctx.scenario("справка.trellon", [
        copy_step("Логин", "operator", delay=3),
        copy_step("Пароль", "secret"),
        copy_step("Выход", "exit"),
    ])
    app = ctx.start(path)
    main = app.main_window()
    app.press_button("Старт", within=main)
    expect_clipboard(app, "operator")
    app.press_button("Справка", within=main)

    help_window = app.titled("Справка")
    app.find("the selected help section \"Выполнение сценария\"",
             lambda n: has_state(n, pyatspi.STATE_SELECTED) and name(n) == "Выполнение сценария", within=help_window)
    page = app.find("the help text headed \"Режим выполнения\"",
                    lambda n: role(n) == "text" and text_of(n).split("\n", 1)[0] == "Режим выполнения",
                    within=help_window)
    if clipboard() != "operator":
        raise JourneyFailure("the timed step moved on before the help window was checked; "
                             "the journey proves nothing (is the machine very slow?)")
    # The help window has no modal loop: the run goes on behind it.
    expect_clipboard(app, "secret", timeout=6)
    app.expect_label("Пароль", within=main)
    if not showing(help_window) or not showing(page):
        raise JourneyFailure("the help window or its run-mode text left the screen while the run went on")


def frame_of(window):
    """The X window's frame on the screen as (left, top, right, bottom), borders and title bar included."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=10).stdout
    values = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
    extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True,
                             timeout=10).stdout
    if "=" not in extents:
        return None
    left, right, top, bottom = (int(v) for v in extents.split("=", 1)[1].split(","))
    x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    return (x - left, y - top, x + int(values["Width"]) + right, y + int(values["Height"]) + bottom)


def visible_windows(app):
    """The program's mapped top-level windows: {X window id: caption}."""
    return {w: subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True,
                              timeout=10).stdout.strip() for w in program_windows(app)}


def settled(probe, what, app):
    """The probe's answer once it came out the same twice in a row, 0.3 s apart: windows being framed and
    moved by the window manager have stopped moving."""
    last = [None]

    def same_twice():
        now = probe()
        stable = now is not None and now == last[0]
        last[0] = now
        if not stable:
            time.sleep(0.3)
        return now if stable else None
    return app.wait(what, same_twice)


def help_beside_main(ctx):
    """On the screen size the test names, with a window manager, help opened from the centred main window
    is never under that always-on-top window: it stands beside it, the main window moved aside or help
    narrowed where that makes room, and only where nothing does, above it. Closing help puts the main
    window back."""
    width, height = (int(v) for v in SCREEN.split("x"))
    with window_manager():
        app = ctx.start(ctx.scenario("справка.trellon", [copy_step("Логин", "operator")]))
        main = app.main_window()
        main_id = settled(lambda: next(iter(visible_windows(app)), None), "the main window to be mapped", app)
        before = settled(lambda: frame_of(main_id), "the main window to be framed", app)
        app.press_button("Справка", within=main)
        app.titled("Справка")
        help_id = settled(lambda: next((w for w, c in visible_windows(app).items() if c == "Справка"), None),
                          "the help window to be mapped", app)
        places = settled(lambda: (frame_of(main_id), frame_of(help_id)), "both windows to stand still", app)
        (ml, mt, mr, mb), (hl, ht, hr, hb) = places
        seen = f"on {width}x{height} the main window's frame is {places[0]} (was {before}), help's {places[1]}"
        if min(ml, mt, hl, ht) < 0 or max(mr, hr) > width or max(mb, hb) > height:
            raise JourneyFailure(f"a window left the screen: {seen}")
        covered = hl < mr and ml < hr and ht < mb and mt < hb
        if covered:
            stacking = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True,
                                      text=True, timeout=10).stdout.split("#", 1)[-1].replace(",", " ").split()
            order = [int(w, 16) for w in stacking]
            if width >= 607 + 397 + 20 or order.index(int(help_id)) < order.index(int(main_id)):
                raise JourneyFailure(f"help is under the main window: {seen}, stacking bottom to top {stacking}")
        app.press_button("Закрыть", within=app.titled("Справка"))
        back = settled(lambda: frame_of(main_id), "the main window to stand still after help closed", app)
        if back != before:
            raise JourneyFailure(f"the main window stayed at {back} after help closed: {seen}")


# --- editing ------------------------------------------------------------------------------------


def editor_create_and_save(ctx):
    expected = ('{ "steps" : [{ "title" : "Заголовок", "delay" : 5, "type" : 0, "text" : "Текст", '
                '"variableName" : "" }, { "title" : "Имя", "delay" : 0, "type" : 2, "text" : "", '
                '"variableName" : "Имя" }] }').encode("utf-8") + b"\r\n"
    target = os.path.join(ctx.workdir, "новый сценарий")  # typed without the extension
    saved = target + ".trellon"

    app = ctx.start()
    main = app.main_window()
    app.press_button("Создать сценарий", within=main)
    expect_caption(app, main, "Новый - Trellon")

    app.click(app.button("Добавить", within=main))
    editor = app.titled("Создание шага")
    app.type_into(app.control("text", "Заголовок шага", within=editor), "Заголовок")
    app.type_into(app.control("text", "Длительность, с (0 - до щелчка):", within=editor), "5")
    app.type_into(app.control("text", "Вводимый/отображаемый текст", within=editor), "Текст")
    app.press_button("OK", within=editor)
    app.wait_gone(editor, "the step editor")
    app.expect("the edit page's list to show the first step", lambda: step_list(main) == ["Заголовок"])

    app.click(app.button("Добавить", within=main))
    editor = app.titled("Создание шага")
    app.press(app.control("radio button", "Ввод значения переменной", within=editor))
    app.type_into(app.control("text", "Заголовок шага", within=editor), "Имя")
    app.type_into(app.control("text", "Имя переменной для ввода значения:", within=editor), "Имя")
    app.press_button("OK", within=editor)
    app.wait_gone(editor, "the step editor")
    app.expect("the edit page's list to show both steps", lambda: step_list(main) == ["Заголовок", "Имя"])

    # The file-name field is empty after create, so Save asks for a path in Qt's own save dialog.
    app.press_button("Сохранить", within=main)
    dialog = app.window("the save dialog", lambda w: role(w) == "dialog" and w is not main)
    app.type_into(app.control("text", "Имя файла:", within=dialog), target)
    app.press_button("Сохранить", within=dialog)
    app.wait_gone(dialog, "the save dialog")

    app.expect(f"the file {saved}", lambda: os.path.exists(saved))
    with open(saved, "rb") as file:
        written = file.read()
    if written != expected:
        raise JourneyFailure(f"the saved file differs:\n  expected {expected!r}\n  written  {written!r}")
    expect_caption(app, main, "новый сценарий.trellon - Trellon")
    field = app.control("text", "Имя файла", within=main)
    if text_of(field) != saved:
        raise JourneyFailure(f"the file-name field shows {text_of(field)!r}, expected {saved!r}")


def save_over_file_size_limit(ctx):
    """A save that runs into the file-size limit (`ulimit -f`) is reported, and costs nothing.

    Trellon and trellon-cli run under a 4 KiB limit, as started from a shell after `ulimit -f 4`, so a
    57 KB scenario cannot be written: the write fails, and the signal that comes with it (SIGXFSZ) would end
    the program. Trellon says "Stream write error" and stays open with the change kept; the file stays
    as it was, with nothing left beside it; trellon-cli's dump into a file ends with its failure code.
    """
    limit = 4096
    folder = os.path.join(ctx.workdir, "сценарии")
    os.makedirs(folder)
    titles = [f"Шаг {n}" for n in range(1, 41)]
    path = ctx.scenario(os.path.join("сценарии", "большой.trellon"),
                        [copy_step(title, "Текст шага, который надо скопировать. " * 26) for title in titles])
    with open(path, "rb") as file:
        original = file.read()
    if len(original) < 50_000:
        raise JourneyFailure(f"the scenario holds only {len(original)} bytes; it is to be far beyond the limit")

    # prlimit sets the limit and then becomes the program, so the process is the program itself.
    app = App("prlimit", [f"--fsize={limit}", ctx.binary, path], ctx.workdir)
    ctx.apps.append(app)
    main = app.main_window()
    app.expect("the run page's list to show the steps", lambda: step_list(main) == titles)
    app.press_button("Редактировать", within=main)
    add = app.button("Добавить", within=main)
    steps = app.control("list", "Шаги", within=add.get_parent())
    app.click(app.find("the edit list's row \"Шаг 1\"", lambda n: role(n) == "list item" and name(n) == "Шаг 1",
                       within=steps))
    app.click(app.button("Вниз", within=main))
    moved = [titles[1], titles[0], *titles[2:]]
    app.expect("the first step to move down", lambda: [name(item) for item in children(steps)] == moved)

    app.press_button("Сохранить", within=main)
    box = app.message_box("Stream write error")
    app.press_button("OK", within=box)
    app.wait_gone(box, "the error message")
    app.expect("the edit list to keep the change", lambda: [name(item) for item in children(steps)] == moved)
    with open(path, "rb") as file:
        if file.read() != original:
            raise JourneyFailure("the failed save changed the scenario file")
    left = sorted(os.listdir(folder))
    if left != ["большой.trellon"]:
        raise JourneyFailure(f"the failed save left files beside the scenario: {left}")

    cli = os.path.join(os.path.dirname(ctx.binary), "trellon-cli")
    if not os.access(cli, os.X_OK):
        raise JourneyFailure(f"{cli} is missing: build trellon-cli beside trellon")
    with open(os.path.join(ctx.workdir, "dump.trellon"), "wb") as out:
        dump = subprocess.run(["prlimit", f"--fsize={limit}", cli, "dump", path], stdin=subprocess.DEVNULL,
                              stdout=out, stderr=subprocess.PIPE, timeout=30)
    if dump.returncode != 1:
        raise JourneyFailure(f"trellon-cli dump into a file under the limit ended with {dump.returncode} (a negative "
                             f"code is the signal that ended it), expected 1; it said {dump.stderr!r}")


# --- nothing lost ---------------------------------------------------------------------------------

SAVE_QUESTION = "Сохранить изменения в сценарии?"


def move_first_step_down(app, main, titles):
    """On the edit page, moves the first step one down; returns the titles in their new order."""
    app.press_button("Редактировать", within=main)
    add = app.button("Добавить", within=main)
    steps = app.control("list", "Шаги", within=add.get_parent())
    app.click(app.find(f"the edit list's row {titles[0]!r}",
                       lambda n: role(n) == "list item" and name(n) == titles[0], within=steps))
    app.click(app.button("Вниз", within=main))
    moved = [titles[1], titles[0], *titles[2:]]
    app.expect("the first step to move down", lambda: [name(item) for item in children(steps)] == moved)
    return moved


def saved_titles(path):
    """The step titles of a scenario file; only its first JSON value counts, as for the program."""
    with open(path, "rb") as file:
        document, _ = json.JSONDecoder().raw_decode(file.read().decode("utf-8"))
    return [step["title"] for step in document["steps"]]


def expect_end(app, what):
    wait_for(what, lambda: app.proc.poll() is not None)
    if app.proc.returncode != 0:
        raise JourneyFailure(f"the program ended with exit code {app.proc.returncode}")


def terminated_while_editing(ctx):
    """`kill -TERM` with unsaved steps asks as closing the window does; Да saves, and the program ends."""
    titles = ["Первый", "Второй", "Третий"]
    path = ctx.scenario("сигнал.trellon", [copy_step(t, t) for t in titles])
    app = ctx.start(path)
    main = app.main_window()
    moved = move_first_step_down(app, main, titles)
    app.proc.send_signal(signal.SIGTERM)
    box = app.message_box(SAVE_QUESTION)
    app.press_button("Да", within=box)
    expect_end(app, "the program to end after the answer")
    if saved_titles(path) != moved:
        raise JourneyFailure(f"the file holds {saved_titles(path)}, expected the saved order {moved}")


def killed_while_editing(ctx):
    """After `kill -9` during editing, the next start on the scenario offers the edits back; Нет at the end
    leaves the file as it was and no recovery file behind."""
    titles = ["Первый", "Второй", "Третий"]
    path = ctx.scenario("сбой.trellon", [copy_step(t, t) for t in titles])
    with open(path, "rb") as file:
        original = file.read()
    folder = os.path.join(os.environ["XDG_DATA_HOME"], "Trellon", "recovery")

    app = ctx.start(path)
    main = app.main_window()
    moved = move_first_step_down(app, main, titles)

    def kept():
        # A name starting with a dot is a save still being written, renamed into place once complete: a kill
        # before the rename rightly leaves no recovery file, so only the renamed file counts.
        names = [n for n in os.listdir(folder) if not n.startswith(".")] if os.path.isdir(folder) else []
        return len(names) == 1 and saved_titles(os.path.join(folder, names[0])) == moved

    app.expect("the edits to be kept in a recovery file", kept)
    app.proc.kill()
    app.proc.wait()

    app = ctx.start(path)
    box = app.message_box("Восстановить несохранённые изменения?")
    app.press_button("Да", within=box)
    app.wait_gone(box, "the question")
    main = app.main_window()
    app.expect(f"the run page's list to show {moved}", lambda: step_list(main) == moved)

    app.proc.send_signal(signal.SIGTERM)
    box = app.message_box(SAVE_QUESTION)
    app.press_button("Нет", within=box)
    expect_end(app, "the program to end after Нет")
    with open(path, "rb") as file:
        if file.read() != original:
            raise JourneyFailure("the scenario file changed although the edits were not saved")
    if os.listdir(folder):
        raise JourneyFailure(f"recovery files were left after Нет: {os.listdir(folder)}")


def session_end_while_editing(ctx):
    """A logout with unsaved steps asks as closing the window does: Отмена cancels the logout and keeps
    the program running, Да at the next logout saves, and the session manager's end closes the program."""
    from sessionmanager import SessionManager

    manager = SessionManager()
    os.environ["SESSION_MANAGER"] = manager.address
    titles = ["Первый", "Второй", "Третий"]
    path = ctx.scenario("выход.trellon", [copy_step(t, t) for t in titles])
    app = ctx.start(path)
    manager.wait_for_client()
    main = app.main_window()
    moved = move_first_step_down(app, main, titles)

    manager.save_yourself()
    box = app.message_box(SAVE_QUESTION)
    app.press_button("Отмена", within=box)
    app.wait_gone(box, "the question")
    manager.expect("interact_done", True)
    manager.expect("save_done")
    manager.shutdown_cancelled()
    if saved_titles(path) != titles:
        raise JourneyFailure("the file changed although the logout was cancelled")

    manager.save_yourself()
    box = app.message_box(SAVE_QUESTION)
    app.press_button("Да", within=box)
    manager.expect("save_done", True)
    if saved_titles(path) != moved:
        raise JourneyFailure(f"the file holds {saved_titles(path)}, expected the saved order {moved}")
    manager.die()
    expect_end(app, "the program to end with the session")


# --- accessibility ------------------------------------------------------------------------------

# What a person can focus or act on. A screen reader announces such a control by its accessible name;
# an empty one is read as a bare "button" or "edit", and the journeys could not find it either.
CONTROL_ROLES = {"push button", "toggle button", "radio button", "check box", "text", "entry", "password text",
                 "list", "list box", "tree", "tree table", "table", "combo box", "spin button"}
# Parts of a control that carry no name of their own: the control around them is named.
CONTROL_PARTS = {"scroll bar", "list item", "table cell", "tree item", "column header", "row header", "filler",
                 "panel", "page tab", "page tab list", "viewport", "separator", "label"}


def place(node):
    """A control's way from its window, by the names a screen reader reads out."""
    steps = []
    try:
        parent = node.get_parent()
        while parent is not None and role(parent) != "application":
            if name(parent):
                steps.append(f"{role(parent)} {name(parent)!r}")
            parent = parent.get_parent()
    except GLib.Error:
        pass
    return " in ".join(steps) or "its window"


def unnamed_controls(window):
    """Every control on screen in `window` that a person can focus or act on but that has no name."""
    found = []
    for node in walk(window):
        if node is window or not showing(node):
            continue
        kind = role(node)
        control = kind in CONTROL_ROLES or (has_state(node, pyatspi.STATE_FOCUSABLE) and kind not in CONTROL_PARTS)
        if control and not name(node).strip():
            box = node.get_extents(Atspi.CoordType.WINDOW)
            details = [f"in {place(node)}", f"{box.width}x{box.height} at {box.x},{box.y} in the window"]
            if node.get_description():
                details.append(f"description {node.get_description()!r}")
            if kind in ("text", "entry") and text_of(node):
                details.append(f"text {text_of(node)[:40]!r}")
            found.append(f"{kind} without a name, " + ", ".join(details))
    return found


def check_names(app, window, where, problems):
    """Collects the unnamed controls of one window as it is now; the journey fails once at its end."""
    # The tree can change under the walk while a page is switched; the page is already on screen here.
    app.expect(f"{where} to be on screen", lambda: showing(window))
    problems.extend(f"{where}: {problem}" for problem in unnamed_controls(window))


def expect_hint(app, window, accessible_name, hint, where, problems):
    """A button that a screen reader reads as `accessible_name` and then `hint` (its tooltip)."""
    button = app.button(accessible_name, within=window)
    if button.get_description() != hint:
        heard = button.get_description()
        problems.append(f"{where}: button {accessible_name!r} announces {heard!r}, not {hint!r}")


def accessible_names(ctx):
    problems = []

    app = ctx.start()
    main = app.main_window()
    app.button("Открыть сценарий", within=main)
    check_names(app, main, "start page", problems)
    expect_hint(app, main, "Справка", "Справка (F1)", "start page", problems)
    app.press_button("Справка", within=main)
    help_window = app.titled("Справка")
    app.find("the help text", lambda n: role(n) == "text" and text_of(n).startswith("Как начать работу"),
             within=help_window)
    check_names(app, help_window, "help window", problems)
    app.close()

    path = ctx.scenario("имена.trellon", [
        input_step("Как зовут клиента?", "Имя"),
        copy_step("Обращение", "Уважаемый Имя!"),
        copy_step("Конец", "—"),
    ])
    app = ctx.start(path)
    main = app.main_window()
    app.expect_label("Нажмите Старт", within=main)
    check_names(app, main, "run page, ready", problems)

    app.press_button("Старт", within=main)
    app.expect_label("Как зовут клиента?", within=main)
    check_names(app, main, "input page", problems)
    expect_hint(app, main, "OK", "Подтвердить (Ctrl+Enter)", "input page", problems)

    app.press_button("OK", within=main)
    app.expect_label("Обращение", within=main)
    check_names(app, main, "run page, a copy step shown", problems)

    app.press_button("Стоп", within=main)
    app.press_button("Редактировать", within=main)
    add = app.button("Добавить", within=main)
    check_names(app, main, "edit page, no step selected", problems)
    # The picture buttons have no caption: their hint is their name, and what they announce adds their key.
    for hint, key in (("Запуск", "F5"), ("Добавить", "Insert"), ("Вверх", "Ctrl+↑"), ("Вниз", "Ctrl+↓"),
                      ("Редактировать", "Enter"), ("Удалить", "Delete")):
        expect_hint(app, main, hint, f"{hint} ({key})", "edit page", problems)

    # The run page's list has the same name and, hidden behind this page, still counts as showing: take
    # the list on the page of the edit page's own buttons.
    steps = app.control("list", "Шаги", within=add.get_parent())
    app.click(app.find("the edit list's row \"Обращение\"",
                       lambda n: role(n) == "list item" and name(n) == "Обращение", within=steps))
    app.find("the selected step's title in the details",
             lambda n: role(n) == "text" and text_of(n) == "Обращение", within=main)
    check_names(app, main, "edit page, a step selected", problems)

    app.click(add)
    editor = app.titled("Создание шага")
    app.control("radio button", "Копирование в буфер", within=editor)
    check_names(app, editor, "step editor", problems)
    app.press_button("Отмена", within=editor)
    app.wait_gone(editor, "the step editor")

    if problems:
        raise JourneyFailure("what a screen reader would miss:\n  " + "\n  ".join(problems))


# --- batch runs -------------------------------------------------------------------------------------

BATCH_ROWS = 50


def journal_place(path):
    """What Trellon must make of a batch journal: the first step not done (row, step, both from 0), or None
    when it holds no record; the rows each 'd' record names, repeats kept; the rows skipped. Lines read as
    Trellon reads them: the torn last line and lines whose checksum fails are passed over."""
    try:
        with open(path, "rb") as file:
            lines = file.read().split(b"\n")[:-1]
    except FileNotFoundError:
        lines = []
    done, skipped, steps, any_record = [], set(), {}, False
    for line in lines:
        head, _, checksum = line.rpartition(b" ")
        value = 14695981039346656037
        for byte in head + b" ":
            value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
        fields = head.split(b" ")
        # A step's record carries a fifth field (the hash of the steps up to it); the scenario's record, "c",
        # names no row. This journey never changes its scenario, so neither decides anything here.
        if len(fields) not in (4, 5) or checksum != b"%08x" % ((value ^ (value >> 32)) & 0xFFFFFFFF):
            continue
        letter, row, step = fields[0], int(fields[1]), int(fields[3])
        if letter == b"c":
            continue
        any_record = True
        if letter == b"d":
            done.append(row)
        elif letter == b"k":
            skipped.add(row)
        else:
            steps.setdefault(row, set()).add(step)
    if not any_record:
        return None, done, skipped
    row = next(r for r in range(BATCH_ROWS + 1) if r == BATCH_ROWS or (r not in done and r not in skipped))
    step = 0
    while step in steps.get(row, ()):
        step += 1
    return (row, step), done, skipped


def batch_resume_after_kills(ctx):
    """A hands-free batch over 50 rows, killed (SIGKILL) at random moments, at least 20 times (the
    TRELLON_RESUME_KILLS environment variable asks for more): after each restart Trellon offers to go on
    at the first step not done, as its journal says, never before the step last shown and never past the
    one the last key press was bringing; no row is done twice, none skipped; the rows' texts reach the
    clipboard (what the other program pastes) in order, every one of them."""
    import random

    kills = int(os.environ.get("TRELLON_RESUME_KILLS", "20"))
    seed = int(os.environ.get("TRELLON_RESUME_SEED", str(int(time.time()))))
    print(f"batch_resume_after_kills: {kills} kills, seed {seed}", flush=True)
    rng = random.Random(seed)
    # Step 0 is filled from the table and never asks; steps 1 and 2 are shown and copied.
    path = ctx.scenario("пакет.trellon", [
        input_step("Номер", "%НОМЕР%"),
        copy_step("Номер", "%НОМЕР%"),
        copy_step("Готово", "готово %НОМЕР%"),
    ])
    table = os.path.join(ctx.workdir, "записи.csv")
    with open(table, "w", encoding="utf-8") as file:
        file.write("НОМЕР\n" + "".join(f"R{r:02}\n" for r in range(BATCH_ROWS)))
    journal = [os.path.join(ctx.workdir, n) for n in os.listdir(ctx.workdir) if n.endswith(".trellon-journal")]
    shown = [(r, s) for r in range(BATCH_ROWS) for s in (1, 2)]  # what the key presses show, in order
    texts = [f"R{r:02}" if s == 1 else f"готово R{r:02}" for r, s in shown]

    def index_of(place):
        row, step = place
        return 2 * row + max(step, 1) - 1

    def start():
        """Starts Trellon on the scenario and the table, answers the offer; the index shown first."""
        journal[:] = [os.path.join(ctx.workdir, n) for n in os.listdir(ctx.workdir) if n.endswith(".trellon-journal")]
        place, done, skipped = journal_place(journal[0]) if journal else (None, [], set())
        if len(done) != len(set(done)):
            raise JourneyFailure(f"rows done twice in the journal: {sorted(done)}")
        if skipped:
            raise JourneyFailure(f"rows skipped in the journal: {sorted(skipped)}")
        app = ctx.start(path, "--rows", table)
        dialog = app.titled("Таблица для пакетного запуска")
        app.press_button("Выбрать", within=dialog)
        app.wait_gone(dialog, "the table's dialog")
        if place is not None:
            # The step the row shows first, by its number and title: step 0 is filled from the table.
            step = max(place[1], 1)
            question = f"Продолжить с записи {place[0] + 1}, шаг {step + 1} «{('Номер', 'Готово')[step - 1]}»?"

            def offer():
                for w in app.windows():
                    for n in walk(w):
                        if role(n) == "label" and name(n).startswith("Продолжить с записи"):
                            return w, name(n)
                return None

            box, text = app.wait("the offer to go on", offer)
            if text.split("\n")[0] != question:
                raise JourneyFailure(f"the offer says {text!r}; the journal says {question!r}")
            app.press_button("Да", within=box)
            app.wait_gone(box, "the offer")
        app.find("the batch's row on the run page", lambda n: role(n) == "label" and name(n) == "Запись таблицы")
        return app, (index_of(place) if place else 0)

    def press(index):
        # A press within 0.4 s of the one that ended a row belongs to its burst and starts nothing.
        if index > 0 and shown[index][1] == 1:
            time.sleep(0.45)
        press_keys(NEXT_STEP_KEY)

    def press_and_expect(app, index):
        press(index)
        expect_clipboard(app, texts[index])

    def after_shown(index):
        # A row is done once its last step shows: the next row's first step is where it goes on then.
        return index + 1 if shown[index][1] == 2 else index

    app, index = start()
    for kill in range(kills):
        # Presses spread so that the kills fall all over the table; near its end only the kills go on.
        room = max(0, (len(shown) - 6 - index) // (kills - kill))
        pressed = 0
        for _ in range(rng.randint(0, max(0, room - 1))):
            press_and_expect(app, index)
            index += 1
            pressed += 1
        lowest = after_shown(index - 1) if pressed else index
        highest = lowest
        if index < len(shown) - 6:
            # The kill lands somewhere in what this press sets off: the journal, the step, the clipboard.
            press(index)
            highest = after_shown(index)
        time.sleep(rng.uniform(0, 0.08))
        app.proc.kill()
        app.proc.wait()
        app.close()
        app, offered = start()
        # The press may have finished the step shown before (and gone on) or not: nothing else.
        if not lowest <= offered <= highest:
            raise JourneyFailure(f"kill {kill + 1}: offered {shown[offered]}, while {shown[lowest]} was shown last "
                                 f"and the last press was bringing {shown[highest]}")
        index = offered

    # The rest hands-free to the end; the last row's last step says so first, and the batch is over with it.
    while index < len(shown) - 1:
        press_and_expect(app, index)
        index += 1
    press(index)
    box = app.message_box(LAST_STEP)
    app.press_button("OK", within=box)
    app.wait_gone(box, "the last-step message")
    expect_clipboard(app, texts[-1])
    box = app.message_box("Пакет завершён: все записи таблицы пройдены.")
    app.press_button("OK", within=box)
    place, done, skipped = journal_place(journal[0])
    if sorted(done) != list(range(BATCH_ROWS)) or skipped or place != (BATCH_ROWS, 0):
        raise JourneyFailure(f"at the end the journal has rows done {sorted(done)}, skipped {sorted(skipped)}")


JOURNEYS = {
    journey.__name__: journey
    for journey in (startup_with_scenario, startup_without_scenario, startup_with_missing_file,
                    runner_copy_input_copy, runner_timed_step, hands_free_run, clipboard_restore_and_clear,
                    clipboard_own_copy_kept, clipboard_owner_stopped, hotkey_taken_elsewhere, commands_to_running,
                    position_kept_over_restarts, help_during_timed_step, help_beside_main, editor_create_and_save,
                    save_over_file_size_limit, terminated_while_editing, killed_while_editing,
                    session_end_while_editing, accessible_names, auto_paste_by_pasting, auto_paste_by_typing,
                    batch_resume_after_kills)
}

# The journeys into a web form, in a module of their own; it takes its helpers from this one.
from formjourneys import FORM_JOURNEYS  # noqa: E402

JOURNEYS.update((journey.__name__, journey) for journey in FORM_JOURNEYS)
