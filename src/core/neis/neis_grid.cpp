#include "core/neis/neis_grid.h"

#include <charconv>
#include <stdexcept>
#include <thread>

#include "core/browser/web_handlers.h"
#include "core/interaction.h"
#include "core/neis/typed_text.h"
#include "core/text_util.h"

namespace tamrivo {
namespace {

using webdriver::Element;

constexpr std::string_view kSelectedRow = "div.cl-grid-row.cl-selected";
constexpr std::string_view kTextArea = "textarea.cl-text";
constexpr auto kSelectionRecheck = std::chrono::milliseconds(500);

struct SelectedRow {
  Element row;
  std::string number;
};

SelectedRow selected_row(const webdriver::Session& driver, std::string_view number_cell) {
  auto row = find_el(driver, kSelectedRow);
  auto number = strip(row.find_element(number_cell).text());
  return {std::move(row), std::move(number)};
}

bool holds_text(const Element& text_area) {
  const auto value = text_area.property("value");
  return value.is_string() && !value.get<std::string>().empty();
}

void fill_step(const webdriver::Session& driver, DoneSet& done, const StudentTable& table,
               const std::string& text_column, std::string_view number_cell) {
  auto current = selected_row(driver, number_cell);
  auto text_area = current.row.find_element(kTextArea);
  if (done.contains(current.number)) {
    std::this_thread::sleep_for(kSelectionRecheck);
    auto again = selected_row(driver, number_cell);
    if (again.number == current.number) {
      text_area.send_keys(webdriver::key_tab);
      return;
    }
    current = std::move(again);
    text_area = current.row.find_element(kTextArea);
    if (done.contains(current.number)) {
      text_area.send_keys(webdriver::key_tab);
      return;
    }
  }
  const auto text = table.cell(current.number, text_column);
  if (!text) {
    done.insert(current.number);
    text_area.send_keys(webdriver::key_tab);
    return;
  }
  text_area.send_keys((holds_text(text_area) ? " " : "") + typed_text(*text));
  done.insert(current.number);
  text_area.send_keys(webdriver::key_tab);
}

// Shows how far a grid is and hides the display when the fill ends, however it ends.
class ProgressDisplay {
 public:
  ProgressDisplay(std::string_view label, std::size_t count)
      : prefix_(label.empty() ? "" : std::string(label) + " "), count_(std::to_string(count)) {}
  ~ProgressDisplay() {
    try {
      interaction().show_progress("");
    } catch (...) {
      // Hiding the display must not replace the failure that ended the fill.
    }
  }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void show(std::size_t done) const {
    interaction().show_progress(prefix_ + std::to_string(done) + " / " + count_);
  }

 private:
  std::string prefix_;
  std::string count_;
};

[[noreturn]] void fail_stalled(std::size_t done, std::size_t count) {
  throw std::runtime_error("나이스 표의 입력이 " + std::to_string(fill_stall_limit.count()) +
                           "초 동안 더 진행되지 않아 작업을 멈췄습니다. (" + std::to_string(done) + " / " +
                           std::to_string(count) +
                           "명 처리)\n선택된 행이 없거나, 같은 번호의 학생이 두 번 있거나, 화면의 학생 수가 "
                           "표의 학생보다 많을 때 생기는 오류입니다.\n페이지를 확인하고 다시 시도해 주세요.");
}

}  // namespace

DoneSet& neis_fill_row(const webdriver::Session& driver, DoneSet& done, const StudentTable& table,
                       const std::string& text_column, std::string_view number_cell) noexcept {
  try {
    fill_step(driver, done, table, text_column, number_cell);
  } catch (...) {
    // The next step is the retry: a redrawn grid or a selection that moved meanwhile.
  }
  return done;
}

std::size_t student_count(const Element& count_element) {
  const auto text = count_element.text();
  const auto digits = strip(text);
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw std::runtime_error("나이스 화면의 학생 수를 읽을 수 없습니다: " + text);
  }
  return count;
}

void neis_fill_grid(const webdriver::Session& driver, const StudentTable& table,
                    const std::string& text_column, std::string_view number_cell, std::size_t count,
                    std::string_view progress_label) {
  const ProgressDisplay progress(progress_label, count);
  DoneSet done;
  progress.show(0);
  auto last_growth = std::chrono::steady_clock::now();
  while (done.size() < count) {
    const auto before = done.size();
    neis_fill_row(driver, done, table, text_column, number_cell);
    const auto now = std::chrono::steady_clock::now();
    if (done.size() > before) {
      last_growth = now;
      progress.show(done.size());
    } else if (now - last_growth >= fill_stall_limit) {
      fail_stalled(done.size(), count);
    }
  }
}

}  // namespace tamrivo
