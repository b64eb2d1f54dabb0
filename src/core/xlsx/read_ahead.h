#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "core/xlsx/xml_stream.h"

namespace tamrivo::xlsx::detail {

// Reads a source on a thread of its own, a few blocks ahead of the reader, so that
// unpacking a part and parsing it take place at the same time. Failures of the
// source come out of read() where they would have come without it.
class ReadAhead : public XmlSource {
 public:
  explicit ReadAhead(XmlSource& source);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() override;

  std::size_t read(char* out, std::size_t room) override;

 private:
  void fill(std::stop_token stop);

  XmlSource& source_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::string> blocks_;  // read, not yet handed out
  std::size_t handed_ = 0;          // of the front block
  bool ended_ = false;
  std::exception_ptr failure_;
  std::jthread filler_;  // last, so that it stops before the rest goes
};

}  // namespace tamrivo::xlsx::detail
