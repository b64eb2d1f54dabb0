#include "core/xlsx/xml_pieces.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_limits.h"

namespace tamrivo::xlsx::detail {
namespace {

constexpr std::size_t max_pieces = 8;

// A search that skips ahead by the text wanted: a plain one would stop at every "<".
std::size_t find_text(std::string_view text, std::string_view wanted, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                              std::boyer_moore_horspool_searcher(wanted.begin(), wanted.end()));
  return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

// The last start of a <name> tag after the first character and at or after `from`.
std::size_t last_tag(std::string_view xml, std::string_view name, std::size_t from) {
  std::size_t at = xml.rfind('<');
  while (at != std::string_view::npos && at > 0 && at >= from && !is_tag_at(xml, at, name))
    at = xml.rfind('<', at - 1);
  return at == std::string_view::npos || at == 0 || at < from ? std::string_view::npos : at;
}

// What is read from the source at a time: a piece grows by this much until it is
// long enough to cut, and a short part takes no more room than it needs.
constexpr std::size_t read_block = 1u << 16;

// Appends up to `amount` bytes of `source`; false at its end.
bool read_more(XmlSource& source, std::string& buffer, std::size_t amount = read_block) {
  const std::size_t old = buffer.size();
  buffer.resize(old + amount);
  std::size_t filled = 0;
  for (std::size_t count = 1; filled < amount && count != 0; filled += count)
    count = source.read(buffer.data() + old + filled, amount - filled);
  buffer.resize(old + filled);
  return filled != 0;
}

// Where the first <element> starts, reading on as needed; npos when there is none
// within the most a part holds before its pieces.
std::size_t find_area(XmlSource& source, std::string& buffer, const StreamMarks& marks) {
  std::size_t searched = 0;
  while (true) {
    const std::size_t at = find_tag(buffer, marks.element, searched);
    if (at != std::string_view::npos) return at;
    // A tag cut at the end of what is held is looked at again with what follows.
    searched = buffer.size() > marks.element.size() + 1 ? buffer.size() - marks.element.size() - 1 : 0;
    if (buffer.size() >= limits::most_outside_pieces ||
        !read_more(source, buffer, std::min(read_block, marks.piece_size)))
      return std::string_view::npos;
  }
}

// What follows the last piece, up to the end of the source; false when it is too long.
bool read_tail(XmlSource& source, std::string& tail) {
  while (tail.size() <= limits::most_outside_pieces) {
    if (!read_more(source, tail)) return true;
  }
  return false;
}

// Hands `buffer` up to `cut` to take(); the buffer keeps what follows.
bool take_piece(std::string& buffer, std::size_t cut, const StreamMarks& marks,
                const std::function<bool(std::string)>& take) {
  std::string piece = std::move(buffer);
  buffer = std::string();
  buffer.reserve(marks.piece_size + read_block);
  buffer.append(piece, cut);
  piece.resize(cut);
  return take(std::move(piece));
}

}  // namespace

// hardware_concurrency may be 0 when unknown; cut_at_tags then still gives one piece.
std::size_t piece_threads() { return std::min<std::size_t>(max_pieces, std::thread::hardware_concurrency()); }

bool is_tag_at(std::string_view xml, std::size_t at, std::string_view name) {
  const std::size_t after = at + 1 + name.size();
  if (xml.substr(at, 1) != "<" || xml.substr(at + 1, name.size()) != name || after >= xml.size())
    return false;
  const char next = xml[after];
  return next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\n' || next == '\r';
}

std::size_t find_tag(std::string_view xml, std::string_view name, std::size_t from) {
  std::size_t at = xml.find('<', from);
  while (at != std::string_view::npos && !is_tag_at(xml, at, name)) at = xml.find('<', at + 1);
  return at;
}

std::string outside_of(std::string_view xml, std::size_t begin, std::size_t end) {
  std::string outside(xml.substr(0, begin));
  outside += xml.substr(end);
  return outside;
}

std::vector<std::string_view> cut_at_tags(std::string_view area, std::string_view name, std::size_t count) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t cut = find_tag(area, name, std::max(start + 1, area.size() / count * k));
    if (cut == std::string_view::npos) break;
    pieces.push_back(area.substr(start, cut - start));
    start = cut;
  }
  pieces.push_back(area.substr(start));
  return pieces;
}

void read_in_parallel(std::size_t count, const std::function<void(std::size_t)>& read) {
  // A failure on a worker (out of memory, say) must not end the program: it is kept
  // and passed on here once every worker is done.
  std::vector<std::exception_ptr> failures(count);
  const auto read_guarded = [&](std::size_t k) {
    try {
      read(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t k = 1; k < count; ++k) {
      try {
        workers.emplace_back(read_guarded, k);
      } catch (const std::system_error&) {
        read_guarded(k);  // no thread to be had: read it here
      }
    }
    if (count > 0) read_guarded(0);
  }
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

PieceWorkers::~PieceWorkers() {
  const std::lock_guard lock(mutex_);
  jobs_.clear();
  for (auto& worker : workers_) worker.request_stop();
  changed_.notify_all();
}

void PieceWorkers::run(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (busy_ + jobs_.size() >= workers_.size()) start_worker();
  if (workers_.empty()) {
    lock.unlock();
    try {
      job();
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
    }
    return;
  }
  changed_.wait(lock, [&] { return jobs_.empty(); });
  jobs_.push_back(std::move(job));
  changed_.notify_all();
}

// Under the lock: one more worker, if the bound allows it and a thread is to be had.
void PieceWorkers::start_worker() {
  if (workers_.size() >= most_) return;
  try {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  } catch (const std::system_error&) {
    most_ = workers_.size();  // no more threads: the ones there do the work, or run() itself
  }
}

void PieceWorkers::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void PieceWorkers::work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (changed_.wait(lock, stop, [&] { return !jobs_.empty(); })) {
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_;
    changed_.notify_all();
    lock.unlock();
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    --busy_;
    changed_.notify_all();
  }
}

// Each byte is looked at once: the area's end only after the last start tag that
// the buffer holds, as a piece holds no comment, CDATA section or instruction (its
// reader refuses them), so that the closing text inside a piece is an end tag that
// its reader refuses too, which stops the cutting.
StreamCut cut_stream(XmlSource& source, const StreamMarks& marks,
                     const std::function<bool(std::string)>& take) {
  StreamCut result;
  std::string buffer;
  const std::size_t begin = find_area(source, buffer, marks);
  if (begin == std::string_view::npos) return {StreamCut::Outcome::no_area, std::move(buffer)};
  std::string outside = buffer.substr(0, begin);
  buffer.erase(0, begin);
  buffer.reserve(marks.piece_size + read_block);
  // A tag or closing text may be cut at the end of what was looked at.
  const std::size_t overlap = std::max(marks.closing.size(), marks.element.size() + 2);
  for (std::size_t looked_at = 0;;) {
    const bool ended = !read_more(source, buffer, std::min(read_block, marks.piece_size));
    if (!ended && buffer.size() < marks.piece_size) continue;
    const std::size_t from = looked_at > overlap ? looked_at - overlap : 0;
    const std::size_t cut = ended ? std::string_view::npos : last_tag(buffer, marks.element, from);
    const std::size_t end = find_text(buffer, marks.closing, cut == std::string_view::npos ? from : cut);
    if (end != std::string_view::npos) {
      std::string tail = buffer.substr(end);
      buffer.resize(end);
      if ((!buffer.empty() && !take(std::move(buffer))) || !read_tail(source, tail)) return result;
      const std::size_t at = outside.size();
      return {StreamCut::Outcome::cut, std::move(outside) + tail, at};
    }
    if (ended || (cut == std::string_view::npos && buffer.size() > limits::longest_piece)) return result;
    if (cut != std::string_view::npos && !take_piece(buffer, cut, marks, take)) return result;
    looked_at = buffer.size();
  }
}

bool is_cut_between_tokens(std::string_view outside, std::size_t cut, std::string_view open) {
  try {
    XmlStream stream(outside, "", XmlStream::Kind::document);
    bool at_cut = false;
    for (auto event = stream.next(); event != XmlStream::Event::done; event = stream.next()) {
      if (at_cut) return event == XmlStream::Event::end && stream.name() == open;
      if (stream.offset() > cut) return false;
      at_cut = stream.offset() == cut;
    }
  } catch (const WorkbookError&) {
  }
  return false;
}

std::size_t PrefixedSource::read(char* out, std::size_t room) {
  if (handed_ == head_.size()) return source_.read(out, room);
  const std::size_t count = std::min(room, head_.size() - handed_);
  std::copy_n(head_.data() + handed_, count, out);
  handed_ += count;
  return count;
}

}  // namespace tamrivo::xlsx::detail
