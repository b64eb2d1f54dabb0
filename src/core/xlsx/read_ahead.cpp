/*
 * One thread fills blocks of up to 1 MiB from the source while read() hands them out in order. The
 * queue, the end flag and the failure are shared under one mutex, and one condition variable
 * serves both waits: for room and for data.
 */
#include "core/xlsx/read_ahead.h"

#include <algorithm>

namespace tamrivo::xlsx::detail {
namespace {

constexpr std::size_t block_size = 1u << 20;
constexpr std::size_t blocks_ahead = 2;

}  // namespace

ReadAhead::ReadAhead(XmlSource& source)
    : source_(source), filler_([this](std::stop_token stop) { fill(stop); }) {}

ReadAhead::~ReadAhead() {
  filler_.request_stop();
  changed_.notify_all();
}

void ReadAhead::fill(std::stop_token stop) {
  try {
    while (true) {
      std::string block(block_size, '\0');
      std::size_t filled = 0;
      // A source may return less than asked, so reads are gathered until the block is full or a
      // read gives 0, the end.
      for (std::size_t count = 1; filled < block.size() && count != 0;) {
        count = source_.read(block.data() + filled, block.size() - filled);
        filled += count;
      }
      block.resize(filled);
      std::unique_lock lock(mutex_);
      // False only when a stop is asked for while the queue is full, so the destructor need not
      // wait for a reader to make room.
      if (!changed_.wait(lock, stop, [&] { return blocks_.size() < blocks_ahead; })) return;
      if (filled == 0) {
        ended_ = true;
      } else {
        blocks_.push_back(std::move(block));
      }
      changed_.notify_all();
      if (ended_) return;
    }
  } catch (...) {
    const std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
    changed_.notify_all();
  }
}

std::size_t ReadAhead::read(char* out, std::size_t room) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !blocks_.empty() || ended_ || failure_; });
  // Queued blocks go out before a failure is rethrown or the end is reported.
  if (blocks_.empty()) {
    if (failure_) std::rethrow_exception(failure_);
    return 0;
  }
  const std::string& front = blocks_.front();
  const std::size_t count = std::min(room, front.size() - handed_);
  std::copy_n(front.data() + handed_, count, out);
  handed_ += count;
  if (handed_ == front.size()) {
    blocks_.pop_front();
    handed_ = 0;
    changed_.notify_all();
  }
  return count;
}

}  // namespace tamrivo::xlsx::detail
