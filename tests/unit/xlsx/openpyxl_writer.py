"""Writes the workbooks described in a JSON file with openpyxl, as a teacher's
spreadsheet program would: {"file.xlsx": {"epoch1904": false, "sheets": [{"title":
"Sheet1", "rows": [[cell, ...], ...], "cells": {"A80000": cell}}]}}, "cells" optional
and written after the rows. A cell is null (left empty), a number,
a text, a truth value, or {"date": ...}, {"datetime": ...}, {"time": ...} in ISO
form, or {"error": "#N/A"}."""
import datetime
import json
import os
import sys

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904


def value_of(cell):
    if isinstance(cell, dict):
        if "date" in cell:
            return datetime.date.fromisoformat(cell["date"])
        if "datetime" in cell:
            return datetime.datetime.fromisoformat(cell["datetime"])
        if "time" in cell:
            return datetime.time.fromisoformat(cell["time"])
        if "error" in cell:
            return cell["error"]
    return cell


def write_book(path, book):
    workbook = openpyxl.Workbook()
    workbook.remove(workbook.active)
    if book.get("epoch1904"):
        workbook.epoch = CALENDAR_MAC_1904
    for sheet in book["sheets"]:
        worksheet = workbook.create_sheet(sheet["title"])
        for r, row in enumerate(sheet["rows"], 1):
            for c, cell in enumerate(row, 1):
                if cell is not None:
                    worksheet.cell(r, c).value = value_of(cell)
        for reference, cell in sheet.get("cells", {}).items():
            worksheet[reference].value = value_of(cell)
    workbook.save(path)


def main():
    books_path, folder = sys.argv[1], sys.argv[2]
    with open(books_path, encoding="utf-8") as source:
        books = json.load(source)
    for name, book in books.items():
        write_book(os.path.join(folder, name), book)


main()
