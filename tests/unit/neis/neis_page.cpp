/*
 * Backs the NEIS tests with one page server and one browser session, plus builders for page
 * set-ups, workbooks and student tables. The environment starts the server and a temporary home
 * before the first test, while the session is created by the first open_neis that finds none. The
 * page readers evaluate JavaScript in that session, so they need open_neis to have run first.
 */
#include "neis_page.h"

#include <memory>

#include "core/browser/edge_provisioning.h"
#include "core/browser/task_runner.h"
#include "core/xlsx/workbook.h"

namespace tamrivo::test {
namespace {

// The fixture server and the browser live for the whole test program.
class NeisBrowser : public ::testing::Environment {
 public:
  void SetUp() override {
    server.routes.set_mount_point("/", TAMRIVO_NEIS_FIXTURES);
    server.start();
    home = std::make_unique<TempHome>();
    browser::test_hooks::set_edge_driver_options({{"--headless=new"}, {}});
  }
  // The order matters: the browser quits before its profile folder is removed and before the
  // server stops. A session that is already dead makes quit() throw, which is swallowed so that
  // the rest of the clean-up still runs.
  void TearDown() override {
    if (auto* session = browser::test_hooks::current_driver()) {
      try {
        session->quit();
      } catch (const WebDriverError&) {
      }
    }
    browser::test_hooks::set_driver(nullptr);
    browser::test_hooks::clear_edge_driver_options();
    home.reset();
    server.stop();
  }

  LocalHttpServer server;
  // The browser profile lives in the program's home folder.
  std::unique_ptr<TempHome> home;
};

// GoogleTest owns and deletes the environment; this pointer only lets the fixture reach the
// server.
NeisBrowser* const browser = static_cast<NeisBrowser*>(::testing::AddGlobalTestEnvironment(new NeisBrowser));

}  // namespace

void NeisPageTest::open_neis(const nlohmann::json& config) {
  // A task that lost its session leaves none; the next test starts a new one.
  if (browser::test_hooks::current_driver() == nullptr)
    browser::test_hooks::set_driver(browser::create_edge_driver());
  // A test before may have shown that its page ignores inserted text.
  browser::driver().allow_text_insertion(true);
  browser::driver().navigate(browser->server.base_url() + "neis.html");
  browser::driver().execute_script("neisSetup(arguments[0]);", nlohmann::json::array({config}));
}

nlohmann::json NeisPageTest::page(const std::string& expression) const {
  return browser::driver().execute_script("return " + expression + ";");
}

std::vector<std::string> NeisPageTest::log() const { return page("neis.log"); }

std::vector<std::string> NeisPageTest::texts(const std::string& key) const {
  // dump() turns the key into a quoted, escaped JavaScript string literal.
  return page("neis.grids[" + nlohmann::json(key).dump() + "].rows.map((row) => row.text)");
}

std::vector<std::string> NeisPageTest::saved(const std::string& key) const {
  // A grid that was never saved has no entry, so the fallback gives an empty list instead of a
  // null that would not convert.
  return page("neis.saved[" + nlohmann::json(key).dump() + "] || []");
}

std::string NeisPageTest::write_students(const std::vector<std::vector<std::string>>& rows) {
  // Empty strings become blank cells, not cells holding empty text.
  std::vector<std::vector<xlsx::OutputCell>> cells;
  for (const auto& row : rows) {
    auto& line = cells.emplace_back();
    for (const auto& text : row) {
      if (text.empty())
        line.emplace_back(std::monostate());
      else
        line.emplace_back(text);
    }
  }
  // The name is fixed, so a second call in one test reuses the path of the first.
  const auto path = files / "students.xlsx";
  xlsx::write_workbook(path, cells);
  return path.string();
}

void PrintTo(const RecordedBox& box, std::ostream* out) {
  *out << box.kind << " box \"" << box.title << "\": \"" << box.text << "\"";
}

// The count is independent of the rows, so a test can claim 5 students over 2 rows.
nlohmann::json grid(const std::vector<std::pair<std::string, std::string>>& rows, std::size_t count) {
  auto lines = nlohmann::json::array();
  for (const auto& [number, text] : rows) lines.push_back({{"no", number}, {"text", text}});
  return {{"rows", lines}, {"count", count}};
}

workbook::StudentTable student_table(const std::vector<std::string>& columns,
                                     const std::vector<std::vector<std::string>>& rows) {
  workbook::StudentTable table;
  table.columns = columns;
  for (const auto& row : rows) {
    // Each row needs at least its key: {"1", "가"} gives key "1" and cells {"가"}.
    table.keys.push_back(row.front());
    table.cells.emplace_back(row.begin() + 1, row.end());
  }
  return table;
}

}  // namespace tamrivo::test
