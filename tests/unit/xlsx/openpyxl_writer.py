"""Writes the workbooks described in a JSON file with openpyxl, as a teacher's
spreadsheet program would: {"file.xlsx": {"epoch1904": false, "sheets": [{"title":
"Sheet1", "rows": [[cell, ...], ...], "cells": {"A80000": cell}}]}}, "cells" optional
and written after the rows. A cell is null (left empty), a number,
a text, a truth value, or {"date": ...}, {"datetime": ...}, {"time": ...} in ISO
form, or {"error": "#N/A"}.

A book with "template": path is that workbook edited as a teacher edits a template:
each sheet named by "title" is the template's own (a new one when it has none, put
at "index" when given), its "rows" are typed over it from row 1, null clearing the
cell, and with "delete_rows_after" every template row below them is deleted."""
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


def edited_sheet(workbook, sheet):
    if sheet["title"] in workbook.sheetnames:
        return workbook[sheet["title"]]
    return workbook.create_sheet(sheet["title"], sheet.get("index"))


def write_book(path, book):
    template = book.get("template")
    if template:
        workbook = openpyxl.load_workbook(template)
    else:
        workbook = openpyxl.Workbook()
        workbook.remove(workbook.active)
    if book.get("epoch1904"):
        workbook.epoch = CALENDAR_MAC_1904
    for sheet in book["sheets"]:
        worksheet = edited_sheet(workbook, sheet) if template else workbook.create_sheet(sheet["title"])
        for r, row in enumerate(sheet["rows"], 1):
            for c, cell in enumerate(row, 1):
                if cell is not None or template:
                    worksheet.cell(r, c).value = value_of(cell)
        if sheet.get("delete_rows_after") and worksheet.max_row > len(sheet["rows"]):
            worksheet.delete_rows(len(sheet["rows"]) + 1, worksheet.max_row - len(sheet["rows"]))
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
