#!/usr/bin/env python3
"""Runs trellon-cli as a user would and compares its exit code, standard output and standard error
byte for byte.  Usage: cli_test.py TRELLON_CLI SCENARIO_DIR GROUP (check, dump, render, rows, books, usage or
console); the books group reads the books of tests/core/workbooks/make-books in $TRELLON_WORKBOOKS."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CLI, DATA, GROUP = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []

# Pipes and devices named by path are this system's; a Windows build run under Wine sees them through
# Wine's emulation, so those cases run only against a native Linux program.
with open(CLI, "rb") as program:
    NATIVE_UNIX = os.name == "posix" and program.read(4) == b"\x7fELF"

GREETING_DUMP = (
    '{ "steps" : [{ "title" : "Имя", "delay" : 0, "type" : 2, "text" : "", "variableName" : "%name%" }, '
    '{ "title" : "Приветствие", "delay" : 3, "type" : 0, "text" : "Привет, %name%!\\n\\t\\"%city%\\" \\\\ /", '
    '"variableName" : "" }, '
    '{ "title" : "Город", "delay" : 0, "type" : 1, "text" : "%city%", "variableName" : "" }] }\r\n'
).encode()


def data(name):
    return os.path.join(DATA, name)


def run(name, args, code, stdout=None, stderr=None, stdin=None, stdout_start=None):
    """Checks one run; stdout/stderr given as bytes must match exactly, None means not checked, and
    stderr=True means "some message". stdin is bytes to feed, or a path to read standard input from;
    stdout_start checks only the beginning of a long output."""
    if isinstance(stdin, str):
        with open(stdin, "rb") as source:
            result = subprocess.run([CLI] + args, capture_output=True, timeout=60, stdin=source)
    else:
        result = subprocess.run([CLI] + args, capture_output=True, timeout=60,
                                input=stdin if stdin is not None else b"")
    problems = []
    if result.returncode != code:
        problems.append(f"exit code {result.returncode}, expected {code}")
    if stdout is not None and result.stdout != stdout:
        problems.append(f"stdout {result.stdout!r}\n    expected {stdout!r}")
    if stdout_start is not None and not result.stdout.startswith(stdout_start):
        problems.append(f"stdout {result.stdout[:200]!r}...\n    expected to start with {stdout_start!r}")
    if stderr is True and not result.stderr.strip():
        problems.append("expected a message on stderr")
    elif isinstance(stderr, bytes) and result.stderr != stderr:
        problems.append(f"stderr {result.stderr!r}\n    expected {stderr!r}")
    elif problems:
        # What the program, or what started it, said tells why it failed.
        problems.append(f"stderr {result.stderr!r}")
    report(name, problems)


def report(name, problems):
    status = "FAIL" if problems else "ok"
    print(f"{status}: {name}")
    for problem in problems:
        print("    " + problem)
    if problems:
        failures.append(name)


def check_group(tmp):
    greeting, syntax, delay = data("greeting.trellon"), data("syntax-error.trellon"), data("bad-delay.trellon")
    missing = os.path.join(tmp, "нет такого.trellon")
    run("all load", ["check", greeting], 0, f"{greeting}: шагов: 3\n".encode(), b"")
    russian = os.path.join(tmp, "сценарий с пробелом.trellon")
    shutil.copy(greeting, russian)
    run("Russian path", ["check", russian], 0, f"{russian}: шагов: 3\n".encode())
    empty = os.path.join(tmp, "empty-steps.trellon")
    with open(empty, "wb") as f:
        f.write(b'{ "steps" : [] }\r\n')
    run("empty scenario loads", ["check", empty], 0, f"{empty}: шагов: 0\n".encode())
    expected = (
        f"{greeting}: шагов: 3\n"
        f"{syntax}: Ошибка парсинга файла\n  Файл: syntax-error.trellon\n  строка 1, символ 23: запятая перед }}\n"
        f"{delay}: Ошибка парсинга JSON\n  Файл: bad-delay.trellon\n"
        f"  шаг 2, «delay»: нужно целое число от -2147483648 до 2147483647\n"
        f"{missing}: Ошибка чтения файла.\n"
    ).encode()
    run("each file reported, failure exits 1", ["check", greeting, syntax, delay, missing], 1, expected)
    with open(greeting, "rb") as f:
        greeting_bytes = f.read()
    run("standard input as -", ["check", greeting, "-"], 0, f"{greeting}: шагов: 3\n-: шагов: 3\n".encode(), b"",
        stdin=greeting_bytes)
    # Only regular files are read: a pipe without a writer would block the open for good, and a device
    # never ends. Both must fail at once.
    if NATIVE_UNIX:
        fifo = os.path.join(tmp, "fifo.trellon")
        os.mkfifo(fifo)
        run("FIFO and device refused", ["check", fifo, "/dev/zero", greeting], 1,
            f"{fifo}: Ошибка чтения файла.\n/dev/zero: Ошибка чтения файла.\n{greeting}: шагов: 3\n".encode(), b"")
        # A name is bytes here and need not be UTF-8 (this one is Windows-1251); it is read and reported
        # as given.
        foreign = os.path.join(os.fsencode(tmp), b"\xee\xf2\xf7\xb8\xf2.trellon")
        shutil.copy(greeting, foreign)
        run("name that is not UTF-8", ["check", foreign], 0, foreign + ": шагов: 3\n".encode(), b"")


def dump_group(tmp):
    run("normalised bytes", ["dump", data("greeting.trellon")], 0, GREETING_DUMP, b"")
    # Bytes that are not UTF-8, a CR and a byte 27 in a text must come out unchanged and escaped as
    # saving writes them, with no newline conversion.
    raw = os.path.join(tmp, "raw.trellon")
    with open(raw, "wb") as f:
        f.write(b"{'steps':[{title:'\xff\xfe','text':\"a\\r\\nb\x7f\\u001b\"}]}")
    run("binary-safe", ["dump", raw], 0,
        b'{ "steps" : [{ "title" : "\xff\xfe", "delay" : 0, "type" : 0, "text" : "a\\r\\nb\x7f\\u001B", '
        b'"variableName" : "" }] }\r\n', b"")
    redumped = os.path.join(tmp, "redumped.trellon")
    with open(redumped, "wb") as f:
        f.write(GREETING_DUMP)
    run("saved form dumps to itself", ["dump", redumped], 0, GREETING_DUMP)
    if os.path.exists("/dev/full"):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([CLI, "dump", data("greeting.trellon")], stdout=full, stderr=subprocess.PIPE,
                                    timeout=60)
        problems = []
        if result.returncode != 1:
            problems.append(f"exit code {result.returncode}, expected 1")
        if not result.stderr.strip():
            problems.append("expected a message on stderr")
        if problems:
            problems.append(f"stderr {result.stderr!r}")
        report("a full output device is reported", problems)
    with open(data("greeting.trellon"), "rb") as f:
        run("standard input as -", ["dump", "-"], 0, GREETING_DUMP, b"", stdin=f.read())
    # Standard input has the bound a file has (1 GiB): an endless stream is refused, not read until
    # memory runs out.
    if NATIVE_UNIX:
        run("endless standard input refused", ["dump", "-"], 1, b"", "Ошибка чтения файла.\n".encode(),
            stdin="/dev/zero")
    run("syntax error", ["dump", data("syntax-error.trellon")], 1, b"",
        "Ошибка парсинга файла\nФайл: syntax-error.trellon\nстрока 1, символ 23: запятая перед }\n".encode())
    run("content error", ["dump", data("bad-delay.trellon")], 1, b"",
        "Ошибка парсинга JSON\nФайл: bad-delay.trellon\nшаг 2, «delay»: нужно целое число от -2147483648 до 2147483647\n"
        .encode())
    with open(data("syntax-error.trellon"), "rb") as f:
        run("syntax error on standard input", ["dump", "-"], 1, b"",
            "Ошибка парсинга файла\nстрока 1, символ 23: запятая перед }\n".encode(), stdin=f.read())
    run("missing file", ["dump", os.path.join(tmp, "missing.trellon")], 1, b"",
        "Ошибка чтения файла.\n".encode())


def render_group(tmp):
    greeting = data("greeting.trellon")
    run("no values", ["render", greeting], 0,
        '["", "Привет, %name%!\\n\\t\\"%city%\\" \\\\ /", "%city%"]\n'.encode(), b"")
    run("values split at the first =", ["render", greeting, "--set", "%name%=Анна", "--set", "%city%=a=b"], 0,
        '["", "Привет, Анна!\\n\\t\\"a=b\\" \\\\ /", "a=b"]\n'.encode())
    # Table order decides whether a value inserted for one name is searched for the next.
    run("earlier value searched by later name", ["render", greeting, "--set", "%name%=%city%", "--set", "%city%=X"],
        0, '["", "Привет, X!\\n\\t\\"X\\" \\\\ /", "X"]\n'.encode())
    run("later value not searched by earlier name",
        ["render", greeting, "--set", "%city%=X", "--set", "%name%=%city%"], 0,
        '["", "Привет, %city%!\\n\\t\\"X\\" \\\\ /", "X"]\n'.encode())
    run("repeated name keeps its first place and takes the later value",
        ["render", greeting, "--set", "%name%=a", "--set", "%city%=X", "--set", "%name%=%city%"], 0,
        '["", "Привет, X!\\n\\t\\"X\\" \\\\ /", "X"]\n'.encode())
    run("empty value and empty name", ["render", greeting, "--set", "%city%=", "--set", "=x"], 0,
        '["", "Привет, %name%!\\n\\t\\"\\" \\\\ /", ""]\n'.encode())
    # Many names, each set first in order and then again backwards, each final value naming the next: the
    # text walks the whole chain only when every name kept its first place and took its last value.
    many = os.path.join(tmp, "many.trellon")
    with open(many, "wb") as f:
        f.write(b"{\"steps\":[{\"text\":\"<n0>\"}]}")
    names = 600
    repeated = []
    for k in range(names):
        repeated += ["--set", f"n{k}=first"]
    for k in reversed(range(names)):
        repeated += ["--set", f"n{k}=n{k + 1}"]
    run("many names set twice", ["render", many] + repeated, 0, f'["<n{names}>"]\n'.encode())
    empty = os.path.join(tmp, "empty.trellon")
    with open(empty, "wb") as f:
        f.write(b"{}")
    run("no steps", ["render", empty], 0, b"[]\n")
    run("load failure", ["render", data("bad-delay.trellon"), "--set", "a=b"], 1, b"",
        "Ошибка парсинга JSON\nФайл: bad-delay.trellon\nшаг 2, «delay»: нужно целое число от -2147483648 до 2147483647\n"
        .encode())
    # Each value holds the next name twice, so the text doubles at every variable: to some 2^40 KB in
    # the end. render refuses once its output would pass 64 MiB, and never aborts.
    doubling = os.path.join(tmp, "doubling.trellon")
    with open(doubling, "wb") as f:
        f.write(b"{\"steps\":[{\"text\":\"<{0}>\"}]}")
    # The padding keeps the whole command line inside Windows' 32,767 characters.
    pad = "." * 500
    chain = []
    for k in range(40):
        chain += ["--set", f"{{{k}}}={{{k + 1}}}{pad}{{{k + 1}}}"]
    run("output that doubles at every value is capped", ["render", doubling] + chain, 1, b"",
        "trellon-cli: итоговые тексты шагов длиннее 64 МиБ, render столько не выводит\n".encode())
    run("doubling below the cap is rendered", ["render", doubling] + chain[:4] + ["--set", "{2}=x"], 0,
        f'["<x{pad}x{pad}x{pad}x>"]\n'.encode())


def rows_group(tmp):
    """render --rows: one line per row, the columns filling input steps, errors naming row and column."""
    greeting = data("greeting.trellon")

    def table(name, text):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)
        return path

    # A column named as the variable without its %; a quoted separator; --set for a variable no column fills.
    people = table("люди.csv", 'name;Лишний\r\nАнна;x\r\n"Бо;рис";y\r\n')
    run("one line per row", ["render", greeting, "--rows", people, "--set", "%city%=Тула"], 0,
        '["", "Привет, Анна!\\n\\t\\"Тула\\" \\\\ /", "Тула"]\n'
        '["", "Привет, Бо;рис!\\n\\t\\"Тула\\" \\\\ /", "Тула"]\n'.encode(), b"")
    run("the row's value wins over --set", ["render", greeting, "--rows=" + people, "--set", "%name%=X"], 0,
        '["", "Привет, Анна!\\n\\t\\"%city%\\" \\\\ /", "%city%"]\n'
        '["", "Привет, Бо;рис!\\n\\t\\"%city%\\" \\\\ /", "%city%"]\n'.encode())
    # Each row starts from the scenario's texts with its own value: one that holds the name --set fills,
    # then an empty one, then a plain one.
    chained = table("цепочка.csv", "name;x\n%city%;1\n;2\nАнна;3\n")
    run("each row with its own values", ["render", greeting, "--rows", chained, "--set", "%city%=Тула"], 0,
        '["", "Привет, Тула!\\n\\t\\"Тула\\" \\\\ /", "Тула"]\n'
        '["", "Привет, !\\n\\t\\"Тула\\" \\\\ /", "Тула"]\n'
        '["", "Привет, Анна!\\n\\t\\"Тула\\" \\\\ /", "Тула"]\n'.encode())
    cp1251 = table("1251.csv", "name\nЁлка\n".encode("cp1251"))
    run("Windows-1251 detected", ["render", greeting, "--rows", cp1251], 0,
        '["", "Привет, Ёлка!\\n\\t\\"%city%\\" \\\\ /", "%city%"]\n'.encode())
    run("a header only renders nothing", ["render", greeting, "--rows", table("header.csv", "name\n")], 0, b"", b"")
    ragged = table("ragged.csv", "name;city\nАнна;Тула;лишнее\n")
    run("a row too long names row and column", ["render", greeting, "--rows", ragged], 1, b"",
        f"{ragged}: В строке больше столбцов, чем в первой строке с их именами (строка 2, столбец 3).\n".encode())
    twice = table("twice.csv", "%name%;%name%\nА;Б\n")
    run("two columns for one variable", ["render", greeting, "--rows", twice], 1, b"",
        f"{twice}: Переменную «%name%» заполняют несколько столбцов (1 и 2): переименуйте лишние.\n".encode())
    missing = os.path.join(tmp, "нет.csv")
    run("no such table", ["render", greeting, "--rows", missing], 1, b"", f"{missing}: Ошибка чтения файла.\n".encode())
    # How the table is read, as the table's dialog lets it be chosen: a file exported as "Unicode text"
    # without a byte-order mark is recognised; an encoding and a separator can be named.
    def line(name, city="%city%"):
        return f'["", "Привет, {name}!\\n\\t\\"{city}\\" \\\\ /", "{city}"]\n'.encode()

    wide = table("unicode.txt", "name\tcity\r\nЁлка\tОмск\r\n".encode("utf-16-le"))
    run("UTF-16 without a mark detected", ["render", greeting, "--rows", wide], 0, line("Ёлка"), b"")
    run("an encoding named", ["render", greeting, "--rows", table("utf8.csv", "name\nЯ\n"),
                              "--encoding", "windows-1251"], 0, line("РЇ"), b"")
    run("UTF-16 named as the dialog names it", ["render", greeting, "--rows", wide, "--encoding=UTF-16 LE"], 0,
        line("Ёлка"), b"")
    commas = table("commas.csv", "x;y,name\nа;б,Анна\n")
    run("a separator named", ["render", greeting, "--rows", commas, "--separator=,"], 0, line("Анна"), b"")
    run("a tab named", ["render", greeting, "--rows", wide, "--separator", "tab", "--encoding", "utf-16le"], 0,
        line("Ёлка"), b"")
    run("a quote as the separator", ["render", greeting, "--rows", commas, '--separator="'], 1, b"",
        f"{commas}: Разделителем столбцов не может быть кавычка, перевод строки или символ не из ASCII.\n".encode())
    for name, args in [
        ("an unknown encoding", ["render", greeting, "--rows", people, "--encoding", "koi8-r"]),
        ("a separator of two characters", ["render", greeting, "--rows", people, "--separator", ";;"]),
        ("--encoding without --rows", ["render", greeting, "--encoding", "utf-8"]),
        ("--separator twice", ["render", greeting, "--rows", people, "--separator", ";", "--separator", ","]),
        ("--encoding without its name", ["render", greeting, "--rows", people, "--encoding"]),
    ]:
        run(name, args, 2, b"", True)
    for name, args in [
        ("--rows for check", ["check", greeting, "--rows", people]),
        ("--rows twice", ["render", greeting, "--rows", people, "--rows", people]),
        ("--rows without its file", ["render", greeting, "--rows"]),
        ("--rows= empty", ["render", greeting, "--rows="]),
    ]:
        run(name, args, 2, b"", True)


def books_group(tmp):
    """render --rows with a sheet of a workbook: the cells as the spreadsheet shows them, --sheet naming one."""
    books = os.environ["TRELLON_WORKBOOKS"]
    xlsx, ods, xls = (os.path.join(books, name) for name in ("lo-xlsx.xlsx", "lo-ods.ods", "old.xls"))

    def scenario(name, *variables):
        """Input steps for the variables, then a step that shows them all."""
        steps = [{"title": v, "delay": 0, "type": 2, "text": "", "variableName": f"%{v}%"} for v in variables]
        steps.append({"title": "Итог", "delay": 0, "type": 0, "text": " ".join(f"%{v}%" for v in variables),
                      "variableName": ""})
        path = os.path.join(tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"steps": steps}, f, ensure_ascii=False)
        return path

    # Text and a number format that read the same in every locale: the separators are the system's.
    names = scenario("имя.trellon", "ИМЯ", "Код", "Номер")
    run("the first sheet, as shown", ["render", names, "--rows", xlsx], 0,
        '["", "", "", "Анна 007 0042"]\n["", "", "", "Борис 0012 "]\n'
        '["", "", "", "Вера   и Ко повтор "]\n["", "", "", "Вера   и Ко повтор "]\n'
        '["", "", "", "Вера   и Ко повтор "]\n'.encode(), b"")
    towns = scenario("город.trellon", "Город", "Индекс")
    for book in (xlsx, ods):
        run(f"--sheet {os.path.basename(book)}", ["render", towns, "--rows", book, "--sheet", "Второй лист"], 0,
            '["", "", "Тула 300000"]\n'.encode(), b"")
    run("--sheet=", ["render", towns, "--rows", ods, "--sheet=Второй лист"], 0, '["", "", "Тула 300000"]\n'.encode())
    run("no such sheet", ["render", towns, "--rows", ods, "--sheet", "Третий"], 1, b"",
        f"{ods}: В книге нет листа «Третий». Листы книги: «Клиенты», «Второй лист».\n".encode())
    run("an old binary book", ["render", towns, "--rows", xls], 1, b"",
        f"{xls}: Это книга Excel 97–2003 (.xls) в старом двоичном формате: Trellon читает .xlsx и .ods. "
        "Сохраните её в Excel или LibreOffice как .xlsx или .ods.\n".encode())
    for name, args in [
        ("--sheet without --rows", ["render", towns, "--sheet", "Второй лист"]),
        ("--sheet twice", ["render", towns, "--rows", ods, "--sheet", "a", "--sheet", "b"]),
        ("--sheet without its name", ["render", towns, "--rows", ods, "--sheet"]),
    ]:
        run(name, args, 2, b"", True)


def run_in_terminal(name, args, code, text):
    """Checks one run with standard input, output and error on a terminal, as a person at a console sees
    it: `text` is what must be shown, line ends and the terminal's control sequences aside."""
    # Terminals of this kind are Unix's; the group is not run by a native Windows build.
    import fcntl
    import pty
    import select
    import struct
    import termios

    master, slave = pty.openpty()
    # Wide enough that no line here wraps: Wine's console breaks lines at the terminal's width.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 500, 0, 0))
    process = subprocess.Popen([CLI] + args, stdin=slave, stdout=slave, stderr=slave)
    os.close(slave)
    shown = b""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if not select.select([master], [], [], 1)[0]:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # every writer has closed the terminal
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    returncode = process.wait(timeout=60)
    # Wine's console may move the cursor over blanks instead of writing them.
    shown = re.sub(rb"\x1b\[(\d*)C", lambda move: b" " * int(move.group(1) or 1), shown)
    shown = re.sub(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\r", b"", shown)
    problems = []
    if returncode != code:
        problems.append(f"exit code {returncode}, expected {code}")
    if shown != text.encode():
        problems.append(f"shown {shown.decode(errors='replace')!r}\n    expected {text!r}")
    report(name, problems)


def console_group(tmp):
    # Under Wine the terminal is a Windows console with an 8-bit code page (437 for a C locale, 866 for a
    # Russian one), where UTF-8 bytes would show as mojibake; here it is an ordinary UTF-8 terminal.
    greeting = data("greeting.trellon")
    missing = os.path.join(tmp, "нет такого.trellon")
    run_in_terminal("check", ["check", greeting, missing], 1,
                    f"{greeting}: шагов: 3\n{missing}: Ошибка чтения файла.\n")
    run_in_terminal("render", ["render", greeting, "--set", "%name%=Анна"], 0,
                    '["", "Привет, Анна!\\n\\t\\"%city%\\" \\\\ /", "%city%"]\n')
    run_in_terminal("usage error on standard error", ["чек"], 2,
                    "trellon-cli: неизвестная команда \"чек\"\nПодробнее: trellon-cli --help\n")


def usage_group(tmp):
    greeting = data("greeting.trellon")
    run("version", ["--version"], 0, b"trellon-cli 1.0.0\n")
    run("help in Russian", ["--help"], 0, stdout_start="Использование: trellon-cli КОМАНДА ФАЙЛ...".encode(),
        stderr=b"")
    run("unknown option in Russian", ["check", greeting, "--bogus"], 2, b"",
        "trellon-cli: неизвестный параметр \"--bogus\"\nПодробнее: trellon-cli --help\n".encode())
    run("--set without its value", ["render", greeting, "--set"], 2, b"",
        "trellon-cli: после --set нужно значение ИМЯ=ЗНАЧЕНИЕ\nПодробнее: trellon-cli --help\n".encode())
    for name, args in [
        ("no command", []),
        ("unknown command", ["frobnicate", greeting]),
        ("check without file", ["check"]),
        ("dump without file", ["dump"]),
        ("render without file", ["render", "--set", "a=b"]),
        ("dump with two files", ["dump", greeting, greeting]),
        ("--set without =", ["render", greeting, "--set", "novalue"]),
        ("--set for check", ["check", greeting, "--set", "a=b"]),
        ("standard input twice", ["check", "-", greeting, "-"]),
    ]:
        run(name, args, 2, b"", True)


with tempfile.TemporaryDirectory() as tmp:
    groups = {"check": check_group, "dump": dump_group, "render": render_group, "rows": rows_group,
              "books": books_group,
              "usage": usage_group,
              "console": console_group}
    groups[GROUP](tmp)

if failures:
    print(f"{len(failures)} failed: {', '.join(failures)}")
    sys.exit(1)
