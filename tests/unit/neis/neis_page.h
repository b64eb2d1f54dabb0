#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/workbook/student_table.h"
#include "support/local_http_server.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo::test {

// One headless browser for the whole test program, installed as the task runner's
// driver(), and the NEIS-like fixture page served on 127.0.0.1. Each test opens the
// page anew with its own set-up (see neisSetup in tests/fixtures/neis/neis.js).
class NeisPageTest : public ::testing::Test {
 protected:
  // Loads the fixture page in the current tab and runs neisSetup(config).
  void open_neis(const nlohmann::json& config);
  // The value of `expression` evaluated in the page, e.g. "neis.log".
  nlohmann::json page(const std::string& expression) const;
  std::vector<std::string> log() const;
  // What the text areas of grid `key` hold now, and what was there when it was saved.
  std::vector<std::string> texts(const std::string& key) const;
  std::vector<std::string> saved(const std::string& key) const;

  // A workbook of the teacher's: first row the header, then the students.
  std::string write_students(const std::vector<std::vector<std::string>>& rows);

  ScriptedInteraction interaction;
  TempDir files;
};

void PrintTo(const RecordedBox& box, std::ostream* out);

// A grid of rows {number, text already there} with a student count.
nlohmann::json grid(const std::vector<std::pair<std::string, std::string>>& rows, std::size_t count);

// A student table as excel_to_df gives it: columns, then rows of key and cells.
workbook::StudentTable student_table(const std::vector<std::string>& columns,
                                     const std::vector<std::vector<std::string>>& rows);

}  // namespace tamrivo::test
