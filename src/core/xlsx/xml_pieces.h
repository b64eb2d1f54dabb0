#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/xlsx/xml_stream.h"

namespace tamrivo::xlsx::detail {

// Large parts are read in pieces of whole elements on several threads. A piece
// starts at a start tag of the element that repeats: outside comments, CDATA and
// processing instructions (a piece with one fails to read) a "<" is always markup,
// so the cut is exact. What lies around the repeated elements is checked apart.
constexpr std::size_t min_piece_size = 1u << 20;

// The threads a part may be read on.
std::size_t piece_threads();

// Whether a start tag <name ...>, <name> or <name/> begins at xml[at].
bool is_tag_at(std::string_view xml, std::size_t at, std::string_view name);

// Where the first <name> tag at or after `from` starts, or npos.
std::size_t find_tag(std::string_view xml, std::string_view name, std::size_t from);

// `xml` with [begin, end) left out: what lies around an area cut from it.
std::string outside_of(std::string_view xml, std::size_t begin, std::size_t end);

// `area` in up to `count` pieces of about equal size, each after the first
// beginning at a <name> tag.
std::vector<std::string_view> cut_at_tags(std::string_view area, std::string_view name, std::size_t count);

// read(k) for every k below `count`, each on a thread of its own where one is to
// be had; returns when all are done, throwing the first piece's failure if any failed.
void read_in_parallel(std::size_t count, const std::function<void(std::size_t)>& read);

// Runs jobs on up to `most` threads as they are handed in, a thread started only
// when every one there is busy. A job that fails is kept and passed on by wait();
// jobs still waiting when the workers go are dropped, the running ones finished.
class PieceWorkers {
 public:
  explicit PieceWorkers(std::size_t most) : most_(most) {}
  PieceWorkers(const PieceWorkers&) = delete;
  PieceWorkers& operator=(const PieceWorkers&) = delete;
  ~PieceWorkers();

  // Waits while a job waits, so that few pieces are held at once; runs the job here
  // when no worker could be started.
  void run(std::function<void()> job);
  // Returns once every job handed in is done, throwing the first failure if any.
  void wait();

 private:
  void work(std::stop_token stop);
  void start_worker();

  std::size_t most_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::function<void()>> jobs_;
  std::size_t busy_ = 0;
  std::exception_ptr failure_;
  std::vector<std::jthread> workers_;  // last, so that they stop before the rest goes
};

// Whether `outside[cut]` lies between two tokens of the document, with the element
// `open` closing next: the pieces were cut out of that element's content, not out
// of a comment, a processing instruction, a CDATA section or a tag that spans them.
bool is_cut_between_tokens(std::string_view outside, std::size_t cut, std::string_view open);

// How a streamed part was cut into pieces of whole <element> elements, from the
// first such start tag to the first `closing` text after the last piece's start (a
// piece may hold an earlier one, which its reader refuses as an unmatched end tag).
struct StreamCut {
  enum class Outcome {
    cut,      // every piece was taken; `outside` is what lies around them
    no_area,  // no <element> near the start; `outside` holds all that was read
    stopped,  // a piece was refused, the area never ended or a piece grew too long
  };
  Outcome outcome = Outcome::stopped;
  std::string outside;
  std::size_t cut = 0;  // where in `outside` the pieces were
};

struct StreamMarks {
  std::string_view element;  // "row"
  std::string_view closing;  // "</sheetData>"
  std::size_t piece_size;    // a piece is cut once this much is held
};

// Reads `source` to its end, handing each piece to take(), which returns false to
// stop the reading. Holds about one piece besides the ones take() keeps.
StreamCut cut_stream(XmlSource& source, const StreamMarks& marks,
                     const std::function<bool(std::string)>& take);

// `head`, then the rest of `source`.
class PrefixedSource : public XmlSource {
 public:
  PrefixedSource(std::string head, XmlSource& source) : head_(std::move(head)), source_(source) {}
  std::size_t read(char* out, std::size_t room) override;

 private:
  std::string head_;
  std::size_t handed_ = 0;
  XmlSource& source_;
};

}  // namespace tamrivo::xlsx::detail
