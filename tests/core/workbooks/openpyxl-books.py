#!/usr/bin/python3
"""Writes the books of the workbook tests that openpyxl makes, into the folder given: openpyxl.xlsx (every
kind of cell, a sheet of Excel's built-in formats, a second sheet), mac1904.xlsx (dates counted from 1904,
as old Excel for the Mac did) and formulas.xlsx (what cannot be shown exactly: a formula openpyxl saves
without its result, a fraction)."""

import datetime
import os
import sys

import openpyxl

out = sys.argv[1]


def add_rows(sheet, header, rows):
    """The header, then each row as (value, number format) pairs; a format of None leaves General."""
    sheet.append(header)
    for row in rows:
        sheet.append([value for value, _ in row])
        for cell, (_, number_format) in zip(sheet[sheet.max_row], row):
            if number_format:
                cell.number_format = number_format


book = openpyxl.Workbook()
data = book.active
data.title = "Данные"
add_rows(data, ["ИМЯ", "Код", "Целое", "Два знака", "Тысячи", "Процент", "Доля", "Дата", "ДД.ММ.ГГГГ",
                "Прописью", "Время", "Часы", "Когда", "Адрес", "Флаг", "Научный", "Договор", "Цена",
                "Сальдо", "Общий", "Месяц", "День"], [
    [("Анна", None), ("00123", None), (42, "0"), (3.14159, "0.00"), (1234567.891, "#,##0"), (0.25, "0%"),
     (0.12345, "0.00%"), (datetime.date(2024, 3, 5), "mm-dd-yy"), (datetime.date(2024, 3, 5), "DD.MM.YYYY"),
     (datetime.date(2024, 3, 5), "d mmmm yyyy"), (datetime.time(10, 30), "h:mm"),
     (datetime.timedelta(hours=36, minutes=15), "[h]:mm:ss"),
     (datetime.datetime(2024, 12, 31, 23, 45), "dd.mm.yyyy hh:mm"), ("ул. Ленина, 1\nкв. 5", None),
     (True, None), (123456, "0.00E+00"), ("12-А", '"№ "@'), (1234.5, '#,##0.00 "₽"'),
     (-42.5, "#,##0.00;[Red]-#,##0.00"), (0.1 + 0.2, None), (datetime.date(2024, 5, 1), "mmmm"),
     (datetime.date(2024, 3, 4), "dddd")],
    # a short row
    [("Борис", None), ("0012", None), (-1.5, "0")],
    [],
    [("Вера", None), ("9", None), (0, "0"), (-0.004, "0.00"), (-1234.5, "#,##0"), (1, "0%"), (-0.5, "0.00%"),
     (datetime.date(1999, 12, 31), "mm-dd-yy"), (datetime.datetime(2000, 1, 1, 0, 0, 59), "DD.MM.YYYY"),
     (datetime.date(2024, 1, 1), "d mmmm yyyy"), (datetime.time(0, 5), "h:mm"),
     (datetime.timedelta(minutes=5), "[h]:mm:ss"), (datetime.datetime(2024, 1, 2, 3, 4), "dd.mm.yyyy hh:mm"),
     ("", None), (False, None), (0.000123, "0.00E+00"), ("", None), (0, '#,##0.00 "₽"'),
     (42.5, "#,##0.00;[Red]-#,##0.00"), (1234567.25, None)],
])

built_in = book.create_sheet("Встроенные")
formats = ["0", "0.00", "#,##0", "#,##0.00", "0%", "0.00%", "0.00E+00", "mm-dd-yy", "d-mmm-yy", "d-mmm",
           "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm", "h:mm:ss", "m/d/yy h:mm", "mm:ss", "[h]:mm:ss",
           "##0.0E+0", "@"]
moment = datetime.datetime(2024, 3, 5, 14, 7, 9)
add_rows(built_in, formats, [
    [(1234.5678, f) for f in formats[:7]] + [(moment, f) for f in formats[7:18]] + [(1234.5678, formats[18]),
                                                                                    ("текст", "@")],
])

second = book.create_sheet("Второй лист")
add_rows(second, ["Город", "Индекс"], [[("Тула", None), ("300000", None)]])
book.save(os.path.join(out, "openpyxl.xlsx"))

mac = openpyxl.Workbook()
mac.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
dates = mac.active
dates.title = "Даты"
add_rows(dates, ["Дата", "Когда"], [
    [(datetime.date(2024, 3, 5), "DD.MM.YYYY"), (datetime.datetime(1904, 1, 2, 12, 0), "dd.mm.yyyy hh:mm")],
])
mac.save(os.path.join(out, "mac1904.xlsx"))

inexact = openpyxl.Workbook()
add_rows(inexact.active, ["ИМЯ", "Итого", "Доля"], [[("Анна", None), ("=1+1", None), (1.5, "# ?/?")]])
inexact.save(os.path.join(out, "formulas.xlsx"))
