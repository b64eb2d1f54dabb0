// How fast a class reaches NEIS: pastes 40 students into the NEIS-like fixture grid
// through chromedriver and headless Chromium, once with each text inserted as one
// input and once typed key by key, and prints side by side the WebDriver commands and
// milliseconds that one row costs and the whole class takes; the two final pages must
// be the same. The commands are counted in the driver's own log, which a small
// wrapper around chromedriver turns on.
// Then the whole 행동특성 paste from the button: how long from the press to the
// chooser, and from the chooser's OK to the first typed row (a valid workbook) or to
// the box (wrong workbooks, told before any browser step).
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/browser/edge_provisioning.h"
#include "core/browser/task_runner.h"
#include "core/neis/neis_grid.h"
#include "core/neis/neis_paste.h"
#include "core/xlsx/workbook.h"
#include "support/local_http_server.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

constexpr int kStudents = 40;
const std::string kBehaviour = "행동특성및종합의견";

std::filesystem::path logging_driver(const test::TempDir& folder) {
  const auto wrapper = folder / "chromedriver-logged";
  test::write_file(wrapper, "#!/bin/sh\nexec /usr/bin/chromedriver --log-path='" +
                                (folder / "driver.log").string() + "' \"$@\"\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  return wrapper;
}

// Commands the driver has received so far, by its log.
long commands_in_log(const std::filesystem::path& log) {
  std::ifstream in(log);
  long commands = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("] COMMAND ") != std::string::npos) ++commands;
  }
  return commands;
}

workbook::StudentTable class_of_40() {
  workbook::StudentTable table{{"내용"}, {}, {}, {}};
  for (int number = 1; number <= kStudents; ++number) {
    table.keys.push_back(std::to_string(number));
    std::string text;
    for (int sentence = 0; sentence < 6; ++sentence)
      text += "수업 시간에 적극적으로 참여하며 친구를 배려함. ";
    table.cells.push_back({text});
  }
  return table;
}

nlohmann::json queried_grid(int delay_ms) {
  auto rows = nlohmann::json::array();
  for (int number = 1; number <= kStudents; ++number)
    rows.push_back({{"no", std::to_string(number)}, {"text", ""}});
  return {{"page", kBehaviour},
          {"queried", true},
          {"delayMs", delay_ms},
          {"grids", {{kBehaviour, {{"rows", rows}, {"count", kStudents}}}}}};
}

struct Measured {
  double commands_per_row = 0;
  double ms_per_row = 0;
  double class_seconds = 0;
  std::string contents;  // the grid's texts as JSON
};

// One paste of the class into a fresh grid, with the text inserted as one input or
// typed key by key.
Measured measure(const std::string& server, const std::filesystem::path& log, int delay_ms, bool insert) {
  const auto& session = browser::driver();
  session.navigate(server + "neis.html");
  session.execute_script("neisSetup(arguments[0]);", nlohmann::json::array({queried_grid(delay_ms)}));
  session.allow_text_insertion(insert);
  const auto table = class_of_40();
  const long commands_before = commands_in_log(log);
  const auto start = std::chrono::steady_clock::now();
  {
    const neis::PasteProgress progress;
    neis::neis_fill_grid(session, table, "내용", neis::behaviour_number_cell, kStudents, progress,
                         kBehaviour);
  }
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  const long commands = commands_in_log(log) - commands_before;
  Measured measured;
  measured.commands_per_row = static_cast<double>(commands) / kStudents;
  measured.ms_per_row = elapsed.count() / kStudents;
  measured.class_seconds = elapsed.count() / 1000;
  measured.contents =
      session.execute_script("return neis.grids[arguments[0]].rows.map((row) => row.text);", {kBehaviour})
          .dump();
  return measured;
}

void print(const char* path, const Measured& measured) {
  std::cout << "  " << path << ": " << measured.commands_per_row << " WebDriver commands per row, "
            << measured.ms_per_row << " ms per row, " << measured.class_seconds << " s for the class of "
            << kStudents << "\n";
}

// Both paths side by side at one selection delay; false when their pages differ.
bool compare(const std::string& server, const std::filesystem::path& log, int delay_ms) {
  const auto inserted = measure(server, log, delay_ms, true);
  const auto keys = measure(server, log, delay_ms, false);
  const bool identical = inserted.contents == keys.contents;
  std::cout << "selection moves after " << delay_ms << " ms:\n";
  print("inserted as one input", inserted);
  print("typed key by key     ", keys);
  std::cout << "  inserting is " << keys.ms_per_row / inserted.ms_per_row << "x faster; final page contents "
            << (identical ? "identical" : "DIFFER") << "\n";
  return identical;
}

using Clock = std::chrono::steady_clock;

// The scripted teacher, with the moments that matter: the chooser's OK, the first
// typed row, the first box or question (a question is cancelled).
class TimedInteraction : public test::ScriptedInteraction {
 public:
  std::optional<std::string> choose_open_file(const FileDialogOptions& options) override {
    chooser_shown = Clock::now();
    auto answer = ScriptedInteraction::choose_open_file(options);
    chooser_ok = Clock::now();
    return answer;
  }
  void show_progress(const ProgressStep& step) override {
    if (step.done > 0 && !first_row) first_row = Clock::now();
    ScriptedInteraction::show_progress(step);
  }
  void show_error(const std::string& title, const std::string& text) override {
    if (!box) box = Clock::now();
    ScriptedInteraction::show_error(title, text);
  }
  void show_info(const std::string& title, const std::string& text) override {
    if (!box) box = Clock::now();
    ScriptedInteraction::show_info(title, text);
  }
  bool ask_to_go_on(const std::string& title, const std::string& text, const std::string& go_on_label,
                    const std::string& cancel_label) override {
    if (!box) box = Clock::now();
    return ScriptedInteraction::ask_to_go_on(title, text, go_on_label, cancel_label);
  }

  Clock::time_point chooser_shown, chooser_ok;
  std::optional<Clock::time_point> first_row, box;
};

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A class whose every student has a text of their own; `odd_one` gets `odd_text`.
void write_class(const std::filesystem::path& path, const std::vector<std::string>& header,
                 const std::string& odd_one = "", const std::string& odd_text = "") {
  std::vector<std::vector<xlsx::OutputCell>> rows{{header.begin(), header.end()}};
  for (const auto& student : class_of_40().keys) {
    rows.push_back({student, student == odd_one ? odd_text
                                                : "출석 번호 " + student + "번 학생은 맡은 일을 " + student +
                                                      "가지나 찾아서 끝까지 해냄."});
  }
  xlsx::write_workbook(path, rows);
}

// One press of "📋 NEIS 붙여넣기" in the card 행동특성및종합의견 with `workbook` chosen,
// the page at the NEIS start as the teacher left it.
void time_press(const std::string& server, const char* what, const std::filesystem::path& workbook) {
  auto rows = nlohmann::json::array();
  for (int number = 1; number <= kStudents; ++number)
    rows.push_back({{"no", std::to_string(number)}, {"text", ""}});
  browser::driver().navigate(server + "neis.html");
  browser::driver().execute_script(
      "neisSetup(arguments[0]);",
      nlohmann::json::array({{{"grids", {{kBehaviour, {{"rows", rows}, {"count", kStudents}}}}}}}));
  TimedInteraction teacher;
  teacher.answer_next_dialog(workbook.string());
  // The first row is what is timed; the teacher stops the paste there.
  teacher.stop_when([](const ProgressStep& step) { return step.done > 0; });
  const auto press = Clock::now();
  browser::run_prepared(neis::neis_haengteuk);
  std::cout << "  " << what << ": chooser " << ms_between(press, teacher.chooser_shown)
            << " ms after the press; ";
  if (teacher.first_row) {
    std::cout << "first row typed " << ms_between(teacher.chooser_ok, *teacher.first_row)
              << " ms after the chooser's OK (the menu walk and 조회 with its 2 s pause included)\n";
  } else if (teacher.box) {
    const auto& title =
        teacher.questions.empty() ? teacher.boxes.front().title : teacher.questions.front().title;
    const bool untouched = browser::driver().execute_script("return neis.log.length;") == 0;
    std::cout << "box " << ms_between(teacher.chooser_ok, *teacher.box) << " ms after the chooser's OK (\""
              << title << "\", " << teacher.boxes.size() + teacher.questions.size()
              << " box, browser untouched: " << (untouched ? "yes" : "no") << ")\n";
  } else {
    std::cout << "neither a typed row nor a box\n";
  }
}

void time_presses(const std::string& server, const test::TempDir& folder) {
  const auto valid = folder / "valid.xlsx";
  const auto notes = folder / "notes.xlsx";
  const auto header_only = folder / "header_only.xlsx";
  const auto not_xlsx = folder / "not_xlsx.xlsx";
  const auto score = folder / "score.xlsx";
  write_class(valid, {"번호", "내용"});
  write_class(score, {"번호", "내용"}, "7", "토익 900점을 받아 영어 실력이 뛰어남.");
  write_class(notes, {"번호", "특성"});
  xlsx::write_workbook(header_only, {{std::string("번호"), std::string("내용")}});
  test::write_file(not_xlsx, "번호,내용\n1,가\n");
  std::cout << "the paste from the button (class of " << kStudents << "):\n";
  time_press(server, "valid workbook", valid);
  time_press(server, "AI notes workbook (no 내용 column)", notes);
  time_press(server, "header row only", header_only);
  time_press(server, "a text file named .xlsx", not_xlsx);
  time_press(server, "a language-test score (입력 전 점검, cancelled)", score);
}

}  // namespace
}  // namespace tamrivo

namespace {

int run() {
  using namespace tamrivo;
  test::ScriptedInteraction interaction;
  test::TempHome home;
  test::TempDir folder;
  test::LocalHttpServer server;
  server.routes.set_mount_point("/", TAMRIVO_NEIS_FIXTURES);
  server.start();
  const auto driver_path = logging_driver(folder);
  browser::test_hooks::set_edge_driver_options({{"--headless=new"}, [&] { return driver_path; }});
  browser::test_hooks::set_driver(browser::create_edge_driver());
  bool identical = true;
  for (const int delay_ms : {0, 150})
    identical = compare(server.base_url(), folder / "driver.log", delay_ms) && identical;
  time_presses(server.base_url(), folder);
  browser::driver().quit();
  browser::test_hooks::set_driver(nullptr);
  return identical ? 0 : 1;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    std::cerr << "neis_paste_bench: " << error.what() << "\n";
    return 1;
  }
}
