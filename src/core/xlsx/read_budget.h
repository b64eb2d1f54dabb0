#pragma once

#include <atomic>
#include <cstddef>

namespace tamrivo::xlsx::detail {

// What one workbook read may build, in bytes: the cells it holds, their texts (a
// shared string counted at every use, since a caller may copy it each time), the
// shared strings themselves and a share for every sheet read. Past it the read fails
// with the "too large" WorkbookError. Shared by the threads that read one sheet.
class ReadBudget {
 public:
  // Several times the largest class file: 200,000 rows of short texts take a third.
  static constexpr std::size_t default_bytes = 160u << 20;

  explicit ReadBudget(std::size_t bytes = default_bytes) : left_(bytes) {}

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
