#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tamrivo::test {

// Lets one thread hold until another opens it (or a bound passes): a server handler
// until the test lets it answer, the test until a request has arrived.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // True when opened within `limit`.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace tamrivo::test
