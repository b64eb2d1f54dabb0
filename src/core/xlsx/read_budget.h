#pragma once

#include <atomic>
#include <cstddef>

#include "core/xlsx/xlsx_limits.h"

namespace tamrivo::xlsx::detail {

// What one workbook read may still build, in bytes (limits::read_budget says what
// counts). Past it the read fails with the "too large" WorkbookError. Shared by the
// threads that read one sheet.
class ReadBudget {
 public:
  explicit ReadBudget(std::size_t bytes = limits::read_budget) : left_(bytes) {}

  void take(std::size_t bytes);
  void give_back(std::size_t bytes) { left_ += bytes; }
  std::size_t left() const { return left_; }

 private:
  std::atomic<std::size_t> left_;
};

// Takes from a ReadBudget in batches, so that threads rarely meet on it, and
// remembers what it took.
class BudgetMeter {
 public:
  explicit BudgetMeter(ReadBudget& budget) : budget_(budget) {}

  void count(std::size_t bytes) {
    pending_ += bytes;
    if (pending_ >= batch) flush();
  }
  void flush();
  // What has been taken from the budget so far.
  std::size_t taken() const { return taken_; }

 private:
  static constexpr std::size_t batch = 1u << 16;
  ReadBudget& budget_;
  std::size_t pending_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace tamrivo::xlsx::detail
