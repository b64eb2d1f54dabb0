/*
 * Charges bytes against the shared budget without a lock.
 */
#include "core/xlsx/read_budget.h"

#include "core/xlsx/read_errors.h"
#include "core/xlsx/workbook.h"

namespace tamrivo::xlsx::detail {

void ReadBudget::take(std::size_t bytes) {
  std::size_t left = left_.load();
  do {
    // A failed exchange reloads `left`, so the check runs again on the fresh amount and a take
    // cannot push the counter below zero.
    if (bytes > left) throw WorkbookError(too_large_message());
  } while (!left_.compare_exchange_weak(left, left - bytes));
}

void BudgetMeter::flush() {
  const std::size_t bytes = pending_;
  pending_ = 0;
  budget_.take(bytes);
  taken_ += bytes;
}

}  // namespace tamrivo::xlsx::detail
