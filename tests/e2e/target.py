#!/usr/bin/python3
"""The other program of the hands-free journeys: a small Tk window with one text field.

It takes the focus when it appears, pastes with Ctrl+V as any program does, and writes what it holds
and whether it has the focus into a state file (given as the only argument) twenty times a second, so
that a journey can watch it from outside.
"""

import json
import os
import sys
import tkinter

state_path = sys.argv[1]
root = tkinter.Tk()
root.title("Другая программа")
root.geometry("320x200+0+0")
field = tkinter.Text(root)
field.pack(fill="both", expand=True)


def report():
    state = {"text": field.get("1.0", "end-1c"), "focus": root.focus_get() is not None}
    with open(state_path + ".new", "w", encoding="utf-8") as file:
        json.dump(state, file, ensure_ascii=False)
    os.replace(state_path + ".new", state_path)
    root.after(50, report)


root.after(200, field.focus_force)
report()
root.mainloop()
