#!/usr/bin/env python3
"""The layer check against the project's own table, on small trees made for each case."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPTS = Path(__file__).resolve().parents[2] / "scripts"

# The headers every case's tree holds, one per area an include may name.
HEADERS = [
    "src/platform/files.h",
    "src/core/errors.h",
    "src/core/neis/neis_paste.h",
    "src/core/llm/model_client.h",
    "src/core/workbook/student_table.h",
    "src/core/xlsx/workbook.h",
    "src/gui/theme.h",
    "cmake/build_config.h.in",
]

# (what the case shows, the file written, the line it holds, the complaint or None)
CASES = [
    ("the format may not know the NEIS task", "src/core/xlsx/sheet.cpp", '#include "core/neis/neis_paste.h"',
     "src/core/xlsx may not include src/core/neis"),
    ("the platform may not know the model client", "src/platform/files_posix.cpp",
     '#include "core/llm/model_client.h"', "src/platform may not include src/core/llm"),
    ("a task reaches workbooks through the workbook area only", "src/core/llm/ai_generation.cpp",
     '#include "core/xlsx/workbook.h"', "src/core/llm may not include src/core/xlsx"),
    ("the core may not know the GUI", "src/core/text_util.cpp", '#include "gui/theme.h"',
     "src/core may not include src/gui"),
    ("no Qt below the GUI", "src/core/workbook/templates.cpp", "#include <QString>",
     "src/core/workbook may not include Qt headers"),
    ("a generated header is its area's own", "src/core/xlsx/sheet.cpp", '#include "core/neis/scripts.h"',
     "src/core/xlsx may not include src/core/neis"),
    ("a library's header in quotes", "src/core/http/http_client.cpp", '#include "curl/curl.h"', None),
    ("a header found by its name in the one folder holding it", "tests/unit/core/text_util_test.cpp",
     '#include "theme.h"', "tests/unit may not include src/gui"),
    ("a folder the table does not name", "src/extra/x.cpp", '#include "core/errors.h"',
     "src/extra/x.cpp: lies in no area"),
    ("a generated header outside the settings", "src/core/xlsx/sheet.cpp", '#include "tamrivo/build_config.h"',
     "src/core/xlsx may not include cmake"),
    ("the GUI uses Qt and the core", "src/gui/main_window.cpp", '#include <QWidget>\n#include "core/xlsx/workbook.h"',
     None),
    ("a task builds on the student table", "src/core/neis/neis_grid.cpp", '#include "core/workbook/student_table.h"',
     None),
    ("the settings read the build's values", "src/core/settings/build_settings.cpp",
     '#include "tamrivo/build_config.h"', None),
    ("within one area, beside the file", "src/core/xlsx/sheet.cpp", '#include "workbook.h"', None),
]


def check(root):
    return subprocess.run([sys.executable, str(SCRIPTS / "check_layers.py"), "--root", str(root)],
                          capture_output=True, text=True, check=False)


class LayerCheckTest(unittest.TestCase):
    def test_cases(self):
        for name, file, text, complaint in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                root = Path(folder)
                for header in HEADERS + [file]:
                    (root / header).parent.mkdir(parents=True, exist_ok=True)
                    (root / header).touch()
                (root / file).write_text("// a file\n" + text + "\n", encoding="utf-8")
                result = check(root)
                if complaint is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(complaint, result.stderr)
                    if "lies in no area" not in complaint:
                        self.assertIn(f"{file}:2: {text}", result.stderr)


if __name__ == "__main__":
    unittest.main()
