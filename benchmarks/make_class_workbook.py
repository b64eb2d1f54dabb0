"""Writes large class workbooks with openpyxl and times openpyxl reading them back.
  make_class_workbook.py write PATH ROWS LAYOUT  writes ROWS students x 6 columns;
                                                 LAYOUT "inline" as openpyxl saves it,
                                                 "shared" with a shared string table
  make_class_workbook.py read PATH RUNS          prints the median of RUNS reads in
                                                 seconds and the peak memory in MB
The read does what excel_to_df does: header row, rows with a missing value
dropped, 번호 as a whole number, first row per number kept, other cells as text."""
import datetime
import html
import re
import resource
import statistics
import sys
import time
import zipfile

import openpyxl

HEADER = ["번호", "이름", "특성", "내용", "점수", "날짜"]
SHEET = "xl/worksheets/sheet1.xml"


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


# The same workbook with its texts in a shared string table, as Excel saves it;
# openpyxl itself writes them inline.
def make_shared(path):
    with zipfile.ZipFile(path) as archive:
        parts = {name: archive.read(name) for name in archive.namelist()}
    strings = {}

    def shared(match):
        text = html.unescape(match.group(2))
        index = strings.setdefault(text, len(strings))
        return f'<c{match.group(1)} t="s"><v>{index}</v></c>'

    sheet = parts[SHEET].decode("utf-8")
    parts[SHEET] = re.sub(r'<c([^>]*?) t="inlineStr"><is><t>(.*?)</t></is></c>', shared, sheet).encode("utf-8")
    items = "".join(f"<si><t>{html.escape(text, quote=False)}</t></si>" for text in strings)
    parts["xl/sharedStrings.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/'
        f'spreadsheetml/2006/main" count="{len(strings)}" uniqueCount="{len(strings)}">{items}</sst>'
    ).encode("utf-8")
    rels = parts["xl/_rels/workbook.xml.rels"].decode("utf-8")
    parts["xl/_rels/workbook.xml.rels"] = rels.replace(
        "</Relationships>",
        '<Relationship Id="rIdShared" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>').encode("utf-8")
    types = parts["[Content_Types].xml"].decode("utf-8")
    parts["[Content_Types].xml"] = types.replace(
        "</Types>",
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-'
        'officedocument.spreadsheetml.sharedStrings+xml"/></Types>').encode("utf-8")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in parts.items():
            archive.writestr(name, data)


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
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        read_once(path)
        times.append(time.perf_counter() - start)
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"{statistics.median(times):.6f} {peak_mb:.1f}")


def main():
    command, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if command == "write":
        write(path, count)
        if sys.argv[4] == "shared":
            make_shared(path)
    else:
        read(path, count)


main()
