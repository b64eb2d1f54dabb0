"""Writes a large class workbook with openpyxl and times openpyxl reading it back.
  make_class_workbook.py write PATH ROWS   writes ROWS students x 6 columns
  make_class_workbook.py read PATH RUNS    prints the best of RUNS reads in seconds
The read does what excel_to_df does: header row, rows with a missing value
dropped, 번호 as a whole number, first row per number kept, other cells as text."""
import datetime
import sys
import time

import openpyxl

HEADER = ["번호", "이름", "특성", "내용", "점수", "날짜"]


def write(path, rows):
    workbook = openpyxl.Workbook()
    sheet = workbook.active
    sheet.append(HEADER)
    start = datetime.date(2024, 3, 1)
    for number in range(1, rows + 1):
        sheet.append([
            number,
            f"학생{number}",
            f"책임감이 강하고 맡은 일을 끝까지 해냄. 친구들을 잘 도와줌. ({number})",
            "맡은 일에 책임감을 가지고 끝까지 해내며, 어려움을 겪는 친구를 먼저 살피고 도와주는 따뜻한 마음을 지님.",
            number % 100 + 0.5,
            start + datetime.timedelta(days=number % 365),
        ])
    workbook.save(path)


def read_once(path):
    workbook = openpyxl.load_workbook(path, read_only=True, data_only=True)
    rows = workbook.worksheets[0].iter_rows(values_only=True)
    header = [str(name) for name in next(rows)]
    key = header.index("번호")
    table = {}
    for row in rows:
        if any(value is None for value in row):
            continue
        number = str(int(float(row[key])))
        if number not in table:
            table[number] = [str(value) for i, value in enumerate(row) if i != key]
    workbook.close()
    return table


def read(path, runs):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        read_once(path)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"{best:.6f}")


def main():
    command, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if command == "write":
        write(path, count)
    else:
        read(path, count)


main()
