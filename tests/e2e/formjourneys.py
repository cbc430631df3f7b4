"""Journeys of a person filling a web form from the rows of a table, one key press per field.

The table is what Russian Excel saves (Windows-1251, `;`, CR LF); the form is a real one in Chromium (see
webform.py), Enter taking the cursor on to the next field and sending the row from the last one. Trellon pastes
or types each field with the next-step key and presses Enter after it. What counts is what the form received:
each journey checks the form after every key press and the rows it sent, field by field, through the features
a person meets on the way: an input step that still asks between the fields, skipping a row, a kill and a
restart, a second scenario over the same table, a scenario edited between two runs, a finished batch opened
again.
"""

import os
import time

import pyatspi

from e2elib import JourneyFailure, children, has_state, name, press_keys, role, showing, text_of, type_text, walk
from journeys import LAST_STEP, NEXT_STEP_KEY, copy_step, expect_end, input_step, saved_titles, window_manager
from webform import WebForm

CLIENTS = (
    {"Фамилия": "Иванов", "Имя": "Иван", "Телефон": "+7 912 100-20-01"},
    {"Фамилия": "Петрова", "Имя": "Мария", "Телефон": "+7 912 100-20-02"},
    {"Фамилия": "Ёлкин", "Имя": "Пётр", "Телефон": "+7 912 100-20-03"},
)
# What the person reads from each client's paper contract and types when Trellon asks.
CONTRACTS = ("0101-24", "0102-24", "0103-24")

# The client card: every field comes from the table.
CARD = ("Фамилия", "Имя", "Телефон")
CARD_STEPS = [input_step("Фамилия", "%ФАМИЛИЯ%"), input_step("Имя", "%ИМЯ%"), input_step("Телефон", "%ТЕЛЕФОН%"),
              copy_step("Поле Фамилия", "%ФАМИЛИЯ%"), copy_step("Поле Имя", "%ИМЯ%"),
              copy_step("Поле Телефон", "%ТЕЛЕФОН%")]
# The contract form: the contract's number is not in the table, so its input step asks, between the fields.
CONTRACT = ("Фамилия", "Имя", "Номер договора", "Телефон")
CONTRACT_STEPS = [*CARD_STEPS[:5], input_step("Номер договора", "%ДОГОВОР%"),
                  copy_step("Поле Номер договора", "%ДОГОВОР%"), CARD_STEPS[5]]
# A pass for each client, ordered under a second scenario over the same table.
PASS = ("Фамилия", "Имя")
PASS_STEPS = [*CARD_STEPS[:2], *CARD_STEPS[3:5]]

TABLE_DIALOG = "Таблица для пакетного запуска"
BATCH_DONE = "Пакет завершён: все записи таблицы пройдены."
# The program takes presses of the next-step key closer together than 0.4 s for one burst (a key held, or
# pressed once too often), which does not start the next row. A person is never that quick from one field to
# the next; the journeys keep a person's pace, whatever the machine's speed.
PACE = 0.5


def client_table(ctx):
    path = os.path.join(ctx.workdir, "клиенты.csv")
    lines = ["ФАМИЛИЯ;ИМЯ;ТЕЛЕФОН", *(";".join(client.values()) for client in CLIENTS)]
    with open(path, "wb") as file:
        file.write("\r\n".join(lines).encode("cp1251") + b"\r\n")
    return path


def auto_paste(ctx, mode="paste"):
    ctx.settings(f"[autoPaste]\nmode={mode}\nkeyAfter=enter\n")


def open_batch(ctx, scenario, table):
    """`trellon SCENARIO --rows TABLE` and "Выбрать" in the table's dialog. Returns the program and what it
    says next: (its question box, the question's text), or (None, None) when the batch is ready at once."""
    app = ctx.start(scenario, "--rows", table)
    dialog = app.titled(TABLE_DIALOG)
    app.press_button("Выбрать", within=dialog)
    app.wait_gone(dialog, "the table's dialog")

    def question_or_ready():
        for window in app.windows():
            if role(window) in ("alert", "dialog"):
                texts = [name(n) for n in walk(window) if role(n) == "label" and name(n)]
                if texts:
                    return window, "\n".join(texts)
        for node in walk(app.main_window()):
            if role(node) == "label" and name(node) == "Запись таблицы" and showing(node):
                return None, None
        return None

    # The question, when there is one, comes before the batch shows its row on the run page.
    return (app, *app.wait("a question or the batch's row on the run page", question_or_ready))


def answer(app, box, button):
    app.press_button(button, within=box)
    app.wait_gone(box, "the question")


def kill(app):
    """kill -9, as a crash or a power cut ends the program."""
    app.proc.kill()
    app.proc.wait()
    app.close()


class Filling:
    """The person filling the form with the next-step key, and what the form must have received by then: the
    fields of the row under way, where the cursor stands, and the rows sent."""

    def __init__(self, app, form):
        self.app = app
        self.form = form
        self.fields = {}
        self.cursor = 0
        self.sent = []
        self.last_press = None
        self.emptied()

    def press(self):
        if self.last_press is not None:
            time.sleep(max(0.0, PACE - (time.monotonic() - self.last_press)))
        press_keys(NEXT_STEP_KEY)
        self.last_press = time.monotonic()

    def expect(self, what):
        try:
            self.form.expect(self.fields, self.form.fields[self.cursor], self.sent, what)
        except JourneyFailure as failure:
            # What Trellon shows says why: the step it is at, or a note that the text did not go in.
            raise JourneyFailure(f"{failure}\n{self.app.snapshot()}") from None

    def emptied(self):
        self.fields = {field: "" for field in self.form.fields}
        self.cursor = 0

    def received(self, value):
        """The field with the cursor holds `value`, and Enter took the cursor on, or sent the row."""
        self.fields[self.form.fields[self.cursor]] = value
        if self.cursor + 1 < len(self.form.fields):
            self.cursor += 1
        else:
            self.sent.append(dict(self.fields))
            self.emptied()

    def key(self, value, last_row_ends=False):
        """One press of the next-step key, which is to put `value` into the field with the cursor. At the end of
        the last row Trellon first says so; the person closes the message and the text goes in. With it the
        batch is over, and Trellon says that too; once the person has closed that message, the focus is back
        in the form."""
        field = self.form.fields[self.cursor]
        self.press()
        if last_row_ends:
            answer(self.app, self.app.message_box(LAST_STEP), "OK")
            answer(self.app, self.app.message_box(BATCH_DONE), "OK")
        self.received(value)
        self.expect(f"{value!r} in the field {field!r} after one key press")

    def row(self, client, last=False):
        """A row whose every field comes from the table: one key per field."""
        values = [client[field] for field in self.form.fields]
        for index, value in enumerate(values):
            self.key(value, last_row_ends=last and index == len(values) - 1)

    def rows(self):
        for index, client in enumerate(CLIENTS):
            self.row(client, last=index == len(CLIENTS) - 1)

    def key_to_input(self, title, value):
        """The key brings Trellon forward with an input step; the person types the value and confirms with
        Ctrl+Enter, and the focus goes back to the browser, the form as it was."""
        self.press()
        main = self.app.main_window()
        self.app.expect_label(title, within=main)
        field = self.app.find("the input page's value field",
                              lambda n: role(n) == "text" and has_state(n, pyatspi.STATE_EDITABLE), within=main)
        self.app.expect("the value field to have the focus", lambda: has_state(field, pyatspi.STATE_FOCUSED))
        type_text(value)
        self.app.expect(f"{value!r} in the value field", lambda: text_of(field) == value)
        press_keys("ctrl+Return")
        self.expect(f"the focus back in the form after {title!r}, nothing in it changed")

    def contract_row(self, row, last=False):
        self.key(CLIENTS[row]["Фамилия"])
        self.key(CLIENTS[row]["Имя"])
        self.key_to_input("Номер договора", CONTRACTS[row])
        # The field after the input step: the next key puts the number in, the step Trellon shows now.
        self.key(CONTRACTS[row])
        self.key(CLIENTS[row]["Телефон"], last_row_ends=last)

    def reopen(self, ctx, scenario, table, said, then="Да"):
        """Trellon killed and the batch opened again: its question starts with `said`; the person
        answers `then` and clicks back into the browser, where the cursor is still in its field."""
        kill(self.app)
        self.app, box, text = open_batch(ctx, scenario, table)
        if box is None or not text.startswith(said):
            raise JourneyFailure(f"opened again, Trellon said {text!r}; expected {said!r}")
        if then:
            answer(self.app, box, then)
            self.form.activate()


def new_batch(ctx, title, fields, scenario, table):
    """The form in the browser and a new batch over the table, which asks nothing; the person clicks into the
    form's first field."""
    form = WebForm(ctx.workdir, title, fields)
    ctx.targets.append(form)
    app, box, text = open_batch(ctx, scenario, table)
    if box is not None:
        raise JourneyFailure(f"{os.path.basename(scenario)} over the table, never run over it before, asked {text!r}")
    form.activate()
    return Filling(app, form)


def cards_begun(ctx, scenario, table, *fields):
    """A batch of client cards: the first client sent, and of the second the `fields` in the form."""
    filling = new_batch(ctx, "Анкета клиента", CARD, scenario, table)
    filling.row(CLIENTS[0])
    for field in fields:
        filling.key(CLIENTS[1][field])
    return filling


# --- one key per field ------------------------------------------------------------------------------


def form_batch_from_table(ctx, mode):
    """Every field from the table, pasted or typed: three rows, three keys each, and the form sends each row as
    the table has it."""
    auto_paste(ctx, mode)
    with window_manager():
        new_batch(ctx, "Анкета клиента", CARD, ctx.scenario("анкета.trellon", CARD_STEPS), client_table(ctx)).rows()


def form_batch_from_table_by_pasting(ctx):
    form_batch_from_table(ctx, "paste")


def form_batch_from_table_by_typing(ctx):
    form_batch_from_table(ctx, "type")


def form_batch_with_input(ctx, mode):
    """The contract's number is typed when Trellon asks, between the fields; the rest comes from the table.
    Pasted or typed, each key press puts exactly one field into the form, the field after the input step
    too, and every row the form sends has the right value in every field."""
    auto_paste(ctx, mode)
    with window_manager():
        filling = new_batch(ctx, "Договор", CONTRACT, ctx.scenario("договор.trellon", CONTRACT_STEPS),
                            client_table(ctx))
        for row in range(len(CLIENTS)):
            filling.contract_row(row, last=row == len(CLIENTS) - 1)


def form_batch_with_input_by_pasting(ctx):
    form_batch_with_input(ctx, "paste")


def form_batch_with_input_by_typing(ctx):
    form_batch_with_input(ctx, "type")


def form_batch_skip_row(ctx):
    """The second client's surname is in the form when the person sees that this client is to be left out: »
    in Trellon skips the row, Esc in the browser empties the form, and the next key puts the third client's
    surname in, the step Trellon showed after the skip. The form gets the first and the third client, right
    in every field, and nothing of the second."""
    auto_paste(ctx)
    with window_manager():
        filling = cards_begun(ctx, ctx.scenario("анкета.trellon", CARD_STEPS), client_table(ctx), "Фамилия")
        app = filling.app
        main = app.main_window()
        app.click(app.button("Пропустить запись", within=main))
        app.find("the third client's surname on the run page", lambda n: role(n) == "text" and name(n) == "Текст шага"
                 and text_of(n) == CLIENTS[2]["Фамилия"], within=main)
        filling.form.activate()
        press_keys("Escape")
        filling.emptied()
        filling.expect("the form emptied by Esc")
        filling.row(CLIENTS[2], last=True)


# --- a batch interrupted ----------------------------------------------------------------------------


def form_batch_killed_after_paste(ctx):
    """Killed while the second client's name was in the form: the restart offers the step after it by its
    number and title, and the first key puts the phone into the phone field: no field repeated, none skipped,
    the form sends all three clients right."""
    table = client_table(ctx)
    scenario = ctx.scenario("анкета.trellon", CARD_STEPS)
    auto_paste(ctx)
    with window_manager():
        filling = cards_begun(ctx, scenario, table, "Фамилия", "Имя")
        filling.reopen(ctx, scenario, table, "Продолжить с записи 2, шаг 6 «Поле Телефон»?")
        filling.key(CLIENTS[1]["Телефон"])
        filling.row(CLIENTS[2], last=True)


def form_batch_killed_around_input(ctx):
    """Killed twice in the second client's row: while Trellon asked for the contract's number, and again right
    after the number went into the form. Typed values are not kept, so each restart asks for the number again;
    after the second, the number already in the form is not put in once more: the next key puts the phone
    into the phone field."""
    table = client_table(ctx)
    scenario = ctx.scenario("договор.trellon", CONTRACT_STEPS)
    offer = "Продолжить с записи 2, шаг 6 «Номер договора»?"
    auto_paste(ctx)
    with window_manager():
        filling = new_batch(ctx, "Договор", CONTRACT, scenario, table)
        filling.contract_row(0)
        filling.key(CLIENTS[1]["Фамилия"])
        filling.key(CLIENTS[1]["Имя"])
        filling.press()
        filling.app.expect_label("Номер договора", within=filling.app.main_window())
        filling.reopen(ctx, scenario, table, offer)
        filling.key_to_input("Номер договора", CONTRACTS[1])
        filling.key(CONTRACTS[1])
        filling.reopen(ctx, scenario, table, offer)
        filling.key_to_input("Номер договора", CONTRACTS[1])
        filling.key(CLIENTS[1]["Телефон"])
        filling.contract_row(2, last=True)


def form_second_scenario_same_table(ctx):
    """After a batch of client cards was interrupted, passes for the same clients under another scenario over
    the same table: that batch is a new one, asks nothing about the cards' progress, and orders a pass for
    every client. The cards' batch then still goes on where it was."""
    table = client_table(ctx)
    cards = ctx.scenario("анкета.trellon", CARD_STEPS)
    auto_paste(ctx)
    with window_manager():
        filling = cards_begun(ctx, cards, table, "Фамилия")
        kill(filling.app)
        filling.form.close()

        passes = new_batch(ctx, "Заявка на пропуск", PASS, ctx.scenario("пропуск.trellon", PASS_STEPS), table)
        passes.rows()
        passes.reopen(ctx, cards, table, "Продолжить с записи 2, шаг 5 «Поле Имя»?", then=None)


def insert_step_after(app, path, after, step_title, step_text):
    """On the edit page: a display step added, moved up to stand after the step titled `after`, and saved."""
    titles = saved_titles(path)
    main = app.main_window()
    app.press_button("Редактировать", within=main)
    add = app.button("Добавить", within=main)
    steps = app.control("list", "Шаги", within=add.get_parent())
    app.click(add)
    editor = app.titled("Создание шага")
    app.press(app.control("radio button", "Отображение", within=editor))
    app.type_into(app.control("text", "Заголовок шага", within=editor), step_title)
    app.type_into(app.control("text", "Длительность, с (0 - до щелчка):", within=editor), "0")
    app.type_into(app.control("text", "Вводимый/отображаемый текст", within=editor), step_text)
    app.press_button("OK", within=editor)
    app.wait_gone(editor, "the step editor")
    app.expect("the new step at the end", lambda: [name(item) for item in children(steps)] == [*titles, step_title])
    place = titles.index(after) + 1
    for _ in range(len(titles) - place):
        app.click(app.button("Вверх", within=main))
    moved = [*titles[:place], step_title, *titles[place:]]
    app.expect(f"the new step after {after!r}", lambda: [name(item) for item in children(steps)] == moved)
    app.press_button("Сохранить", within=main)
    app.expect("the scenario saved with the new step", lambda: saved_titles(path) == moved)


def form_scenario_edited_between_runs(ctx):
    """Killed with the second client's surname in the form; the person then adds a reminder to the scenario
    after that field and saves it. The next start says that the scenario changed since the batch was
    interrupted and goes on where that is still right: the reminder is shown, and the next keys put the name
    and the phone in. Every field of every client arrives once."""
    table = client_table(ctx)
    scenario = ctx.scenario("анкета.trellon", CARD_STEPS)
    auto_paste(ctx)
    with window_manager():
        filling = cards_begun(ctx, scenario, table, "Фамилия")
        kill(filling.app)

        editing = ctx.start(scenario)
        insert_step_after(editing, scenario, "Поле Фамилия", "Сверьте фамилию", "Фамилия как в паспорте?")
        editing.proc.terminate()
        expect_end(editing, "the program to end")

        filling.reopen(ctx, scenario, table, "Сценарий изменён после прерванного пакета")
        main = filling.app.main_window()

        def reminder():
            # Shown at the answer already, or by the next key: a display step puts nothing into the form.
            if not any(role(n) == "label" and name(n) == "Сверьте фамилию" and showing(n) for n in walk(main)):
                filling.press()
                filling.app.expect_label("Сверьте фамилию", within=main)
            filling.expect("the form unchanged by the reminder")

        reminder()
        filling.key(CLIENTS[1]["Имя"])
        filling.key(CLIENTS[1]["Телефон"])
        filling.key(CLIENTS[2]["Фамилия"])
        reminder()
        filling.key(CLIENTS[2]["Имя"])
        filling.key(CLIENTS[2]["Телефон"], last_row_ends=True)


def form_finished_batch_reopened(ctx):
    """A batch whose last field went into the form is finished, even if the program is killed right then:
    opened again it says that every row was done and offers to start over, which begins at the first client."""
    table = client_table(ctx)
    scenario = ctx.scenario("анкета.trellon", CARD_STEPS)
    auto_paste(ctx)
    with window_manager():
        filling = new_batch(ctx, "Анкета клиента", CARD, scenario, table)
        filling.rows()
        filling.reopen(ctx, scenario, table, "Пакет уже завершён: все записи таблицы выполнены.")
        filling.key(CLIENTS[0]["Фамилия"])


FORM_JOURNEYS = (form_batch_from_table_by_pasting, form_batch_from_table_by_typing, form_batch_with_input_by_pasting,
                 form_batch_with_input_by_typing, form_batch_skip_row, form_batch_killed_after_paste,
                 form_batch_killed_around_input, form_second_scenario_same_table, form_scenario_edited_between_runs,
                 form_finished_batch_reopened)
