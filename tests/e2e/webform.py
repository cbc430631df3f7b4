"""The other program of the batch journeys: an office form in a real web browser.

The journey serves the page itself, from 127.0.0.1 on a port the system picks, and Debian's Chromium shows it
in an app window of its own (no tabs, no address bar), so the keys go where they would for a person: into the
field with the cursor. The form behaves like the forms people fill all day: Enter goes on to the next field,
Enter in the last field sends the row, after which the form is empty again with the cursor in its first
field; Esc empties it. The page tells the journey, after every change and ten times a second, what each field
holds and where the cursor is, and every row sent is recorded as the server received it: the journey checks
what the other program RECEIVED, field by field.
"""

import html
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import urllib.parse

from e2elib import DEFAULT_TIMEOUT, JourneyFailure, wait_for
from e2esession import end_group

_PAGE = """<!DOCTYPE html>
<html lang="ru"><head><meta charset="utf-8"><title>{title}</title>
<style>body {{ font: 15px sans-serif; margin: 12px; }} label {{ display: block; margin: 6px 0; }}
input {{ display: block; width: 90%; font: inherit; }}</style></head>
<body><form id="form" autocomplete="off">{inputs}
<button type="submit">Отправить</button> <button type="button" id="clear">Очистить (Esc)</button></form>
<script>
const form = document.getElementById("form");
const inputs = Array.from(form.querySelectorAll("input"));
let seq = 0;
function post(path, body) {{
  return fetch(path + "?seq=" + (++seq), {{method: "POST", body: body, keepalive: true}});
}}
function report() {{
  const fields = {{}};
  for (const input of inputs) fields[input.name] = input.value;
  const focused = document.activeElement && document.activeElement.name ? document.activeElement.name : null;
  post("/state", JSON.stringify({{fields: fields, focused: focused, focus: document.hasFocus()}}));
}}
function clear() {{
  form.reset();
  inputs[0].focus();
  report();
}}
function send() {{
  // Sent as a browser sends a form, and emptied at once: the next key already goes into the next row.
  post("/rows", new URLSearchParams(new FormData(form)));
  clear();
}}
form.addEventListener("submit", event => {{ event.preventDefault(); send(); }});
document.getElementById("clear").addEventListener("click", clear);
inputs.forEach((input, index) => {{
  input.addEventListener("keydown", event => {{
    if (event.key === "Enter") {{
      event.preventDefault();
      if (index + 1 < inputs.length) inputs[index + 1].focus(); else send();
    }} else if (event.key === "Escape") {{
      event.preventDefault();
      clear();
    }}
  }});
  input.addEventListener("input", report);
  input.addEventListener("focus", report);
}});
window.addEventListener("focus", report);
window.addEventListener("blur", report);
setInterval(report, 100);
inputs[0].focus();
report();
</script></body></html>
"""


class _Recorder:
    """What the page reported last and the rows it sent, in the order the page sent them."""

    def __init__(self):
        self.lock = threading.Lock()
        self.state = None
        self.state_seq = -1
        self.rows = []  # (seq, {field: value}), ordered by seq


class WebForm:
    """The form with `fields` (their labels, which are also their names) in Chromium, on the journey's display."""

    def __init__(self, workdir, title, fields):
        browser = shutil.which("chromium")
        if browser is None:
            raise JourneyFailure("chromium is missing; `./dev test` installs it")
        self.title = title
        self.fields = tuple(fields)
        self.recorder = _Recorder()
        # The fields as the last check found them, and the rows sent by then.
        self.checked = ({}, 0)
        self.server = self._serve(_PAGE.format(title=html.escape(title), inputs="".join(
            f'<label>{html.escape(f)}<input name="{html.escape(f)}"></label>' for f in self.fields)))
        url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        # A new empty profile each time, and nothing that reaches for the network on its own: the machine
        # has none, and a first-run page or an update check would take the focus from the form.
        profile = tempfile.mkdtemp(prefix="chromium-", dir=workdir)
        args = [browser, f"--user-data-dir={profile}", "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-gpu",
                "--disable-quic", "--password-store=basic", "--disable-features=Translate",
                # The page keeps reporting while Trellon's window stands in front of it.
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                "--disable-backgrounding-occluded-windows",
                "--window-position=0,0", "--window-size=430,380", f"--app={url}"]
        # Chromium refuses to run as root inside its own sandbox.
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.log_path = profile + ".log"
        self.log = open(self.log_path, "w")
        # A group of its own: the browser starts helpers (zygote, renderer, utilities) that end with it.
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        try:
            self.expect({f: "" for f in self.fields}, self.fields[0], what="the form to load with the cursor in it")
        except JourneyFailure:
            self.close()
            raise

    def _serve(self, page):
        recorder = self.recorder
        body = page.encode("utf-8")

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if urllib.parse.urlsplit(self.path).path != "/":
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                parts = urllib.parse.urlsplit(self.path)
                seq = int(urllib.parse.parse_qs(parts.query).get("seq", ["0"])[0])
                data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with recorder.lock:
                    if parts.path == "/state":
                        # Reports travel on several connections: only a newer one replaces the one kept.
                        if seq > recorder.state_seq:
                            recorder.state_seq = seq
                            recorder.state = json.loads(data.decode("utf-8"))
                    elif parts.path == "/rows":
                        row = dict(urllib.parse.parse_qsl(data.decode("ascii"), keep_blank_values=True))
                        recorder.rows.append((seq, row))
                        recorder.rows.sort(key=lambda entry: entry[0])
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server

    # --- what the page holds ----------------------------------------------------------------------

    def state(self):
        with self.recorder.lock:
            return self.recorder.state

    def rows(self):
        """The rows the form sent, each as {field label: value}."""
        with self.recorder.lock:
            return [row for _, row in self.recorder.rows]

    def describe(self):
        state = self.state() or {}
        return (f"The form holds {state.get('fields')}, the cursor in {state.get('focused')!r}"
                f"{'' if state.get('focus') else ' (the browser without the focus)'}; rows sent: {self.rows()}")

    def wait(self, what, probe, timeout=DEFAULT_TIMEOUT):
        def alive_probe():
            if self.proc.poll() is not None:
                with open(self.log_path, encoding="utf-8", errors="replace") as log:
                    said = log.read()[-2000:]
                raise JourneyFailure(f"the browser ended (exit code {self.proc.returncode}) while waiting for {what}; "
                                     f"it said:\n{said}")
            return probe()

        try:
            return wait_for(what, alive_probe, timeout)
        except JourneyFailure as failure:
            raise JourneyFailure(f"{failure}\n{self.describe()}") from None

    def expect(self, fields, focused, rows=None, what=None, timeout=DEFAULT_TIMEOUT):
        """Waits until the fields hold `fields`, the cursor stands in `focused` with the browser focused, and
        `rows` (when given) are exactly the rows sent. Fails at once when the form received something else:
        a field holding a text that is neither what it held when last checked nor on its way to what it is to
        hold now or in a row still to be sent (typing brings a text a character at a time), or a row sent that
        differs from the one expected."""
        before, sent_before = self.checked

        def received():
            state = self.state()
            if state is None:
                return False
            sent = self.rows()
            if rows is not None:
                for index, row in enumerate(sent):
                    if index >= len(rows) or row != rows[index]:
                        wanted = rows[index] if index < len(rows) else "no row"
                        raise JourneyFailure(f"the form sent row {index + 1} as {row}, expected {wanted}")
            coming = rows[sent_before:] if rows is not None else []
            for field, value in fields.items():
                now = state["fields"].get(field) or ""
                if now != before.get(field) and not any(
                        text.startswith(now) for text in [value, *(row.get(field, "") for row in coming)]):
                    raise JourneyFailure(f"the field {field!r} received {now!r}, expected {value!r}")
            return (state["fields"] == fields and state["focused"] == focused and state["focus"]
                    and (rows is None or sent == rows))

        self.wait(what or f"the form to hold {fields} with the cursor in {focused!r}", received, timeout)
        self.checked = (dict(fields), len(self.rows()))

    # --- the person at the browser ----------------------------------------------------------------

    def window(self):
        """The X window of the browser's app window, found by the page's title."""
        found = self.wait("the browser's window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{self.title}$"], capture_output=True, text=True,
            timeout=10).stdout.split())
        return found[0]

    def activate(self):
        """The person clicks into the browser's window: the cursor is where it was in the form."""
        subprocess.run(["xdotool", "windowactivate", self.window()], check=True, timeout=10)
        self.wait("the browser to have the focus", lambda: (self.state() or {}).get("focus"))

    def close(self):
        if self.log.closed:
            return
        end_group(self.proc)
        self.log.close()
        self.server.shutdown()
        self.server.server_close()
