"""The class of the paste case: its workbook, the NEIS grid it goes into, and the check
of the grid afterwards through the program's own browser session.

    python3 class_grid.py make WORKBOOK SETUP EXPECTED
        writes the teacher's workbook (번호, 내용 for 30 students), the grid test page's
        set-up (30 rows, one already holding text) and the texts each row must hold
        after one paste
    python3 class_grid.py check SESSIONS EXPECTED
        reads every row of the grid shown in the last session of the relay's SESSIONS
        file, and what "저장" kept, and names each row that differs from EXPECTED
    python3 class_grid.py titles SESSIONS
        prints the titles of the session's tabs, one a line, sorted
"""

import json
import sys
import urllib.request

GRID = "행동특성및종합의견"
STUDENTS = 30
ALREADY_THERE = {5: "1학기: 학급 도우미로 봉사함."}

OPENINGS = ["수업 시간에", "모둠 활동에서", "학급 회의 때", "체육 대회에서", "봉사 활동 중에"]
DEEDS = [
    "친구의 의견을 끝까지 듣고 \"좋은 생각이야\"라고 말해 주는 배려심이 돋보임.",
    "맡은 일을 끝까지 책임지며, 어려운 문제도 스스로 해결하려고 노력함.",
    "질문이 많고 호기심이 커서 새로운 것을 배우는 데 적극적임(특히 과학).",
    "규칙을 잘 지키고 차분하며, 친구들과 두루 원만하게 지냄.",
    "자신의 생각을 조리 있게 발표하고 다른 사람의 발표에도 귀 기울임.",
    "학급 일에 앞장서며 궂은일도 마다하지 않는 성실함을 보여 줌.",
]


def comment(number):
    opening = OPENINGS[number % len(OPENINGS)]
    deed = DEEDS[number % len(DEEDS)]
    return f"{opening} {deed} 앞으로의 성장이 기대되는 학생({number}번)."


def make(workbook, setup, expected):
    import openpyxl

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(["번호", "내용"])
    for number in range(1, STUDENTS + 1):
        sheet.append([number, comment(number)])
    book.save(workbook)
    rows = [{"no": str(n), "text": ALREADY_THERE.get(n, "")} for n in range(1, STUDENTS + 1)]
    with open(setup, "w", encoding="utf-8") as f:
        json.dump({"grids": {GRID: {"rows": rows, "count": STUDENTS}}}, f, ensure_ascii=False)
    texts = {str(n): (ALREADY_THERE[n] + " " if n in ALREADY_THERE else "") + comment(n)
             for n in range(1, STUDENTS + 1)}
    with open(expected, "w", encoding="utf-8") as f:
        json.dump(texts, f, ensure_ascii=False)


def last_session(sessions):
    with open(sessions, encoding="utf-8") as f:
        return json.loads(f.read().splitlines()[-1])


def call(session, method, path, body=None):
    url = f"{session['driver']}/session/{session['session']}{path}"
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.loads(answer.read())["value"]


def run_script(session, script):
    return call(session, "POST", "/execute/sync", {"script": script, "args": []})


ROWS_SCRIPT = """
return {
  rows: Array.from(document.querySelectorAll('div.cl-grid-row'), (row) =>
      [row.querySelector('div.cl-default-cell').textContent, row.querySelector('textarea').value]),
  saved: (window.neis && neis.saved[%s]) || null,
};
""" % json.dumps(GRID)


def check(sessions, expected_file):
    with open(expected_file, encoding="utf-8") as f:
        expected = json.load(f)
    page = run_script(last_session(sessions), ROWS_SCRIPT)
    faults = []
    shown = {number: text for number, text in page["rows"]}
    if sorted(shown, key=int) != sorted(expected, key=int):
        faults.append(f"the grid shows rows {sorted(shown, key=int)}")
    for number, text in expected.items():
        if shown.get(number) != text:
            faults.append(f"row {number} holds {shown.get(number)!r}, expected {text!r}")
    if page["saved"] != [expected[n] for n in sorted(expected, key=int)]:
        faults.append(f"\"저장\" kept {page['saved']!r}")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def titles(sessions):
    session = last_session(sessions)
    current = call(session, "GET", "/window")
    found = []
    for handle in call(session, "GET", "/window/handles"):
        call(session, "POST", "/window", {"handle": handle})
        found.append(call(session, "GET", "/title"))
    call(session, "POST", "/window", {"handle": current})
    print("\n".join(sorted(found)))
    return 0


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    sys.exit({"make": make, "check": check, "titles": titles}[command](*arguments) or 0)
