#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/xlsx/read_budget.h"
#include "core/xlsx/xml_pieces.h"
#include "core/xlsx/xml_stream.h"

namespace tamrivo::xlsx::detail {

// A large part read in pieces of whole elements on several threads, with the same
// result as one pass: the rows of a sheet, the items of the shared string table.
// What lies around the pieces is read apart and must hold none of the elements; a
// piece that fails, or pieces that do not make the part, leave the verdict to a
// read in one pass, and give back to the budget what they took.
//
// A reading says what its pieces are and how they are read and joined:
//   marks          the repeated element, the area's closing text, a piece's size
//   parent         the element whose content the pieces are cut from ("sheetData")
//   read(text)     one piece, holding what it took from the budget in `taken`
//   failed(piece)  whether reading the piece failed, which stops the cutting
//   sound_outside  whether what lies around the pieces reads well and holds none
//   make_whole     whether the pieces read make the part
//   join, one_pass what the part reads as, from its pieces or in one pass
template <typename Reading>
concept PieceReading = requires(const Reading& reading, std::string_view text, const std::string& outside,
                                typename Reading::Piece piece, std::vector<typename Reading::Piece> pieces,
                                XmlSource& source) {
  { reading.marks } -> std::convertible_to<StreamMarks>;
  { reading.parent } -> std::convertible_to<std::string_view>;
  { reading.budget() } -> std::same_as<ReadBudget&>;
  { reading.read(text) } -> std::same_as<typename Reading::Piece>;
  { piece.taken } -> std::convertible_to<std::size_t>;
  { reading.failed(piece) } -> std::same_as<bool>;
  { reading.sound_outside(outside) } -> std::same_as<bool>;
  { reading.make_whole(pieces) } -> std::same_as<bool>;
  { reading.join(std::move(pieces)) } -> std::same_as<typename Reading::Whole>;
  { reading.one_pass(source) } -> std::same_as<typename Reading::Whole>;
};

// Where the repeated elements of a part held whole lie: [begin, end).
struct PieceArea {
  std::size_t begin;
  std::size_t end;
};

namespace piece_reading {

template <PieceReading Reading>
void give_back(const Reading& reading, const std::vector<typename Reading::Piece>& pieces) {
  for (const auto& piece : pieces) reading.budget().give_back(piece.taken);
}

template <PieceReading Reading>
std::optional<typename Reading::Whole> whole_of(const Reading& reading,
                                                std::vector<typename Reading::Piece> pieces) {
  if (!reading.make_whole(pieces)) {
    give_back(reading, pieces);
    return std::nullopt;
  }
  return reading.join(std::move(pieces));
}

template <PieceReading Reading>
bool is_sound_around(const Reading& reading, const std::string& outside, std::size_t cut) {
  return is_cut_between_tokens(outside, cut, reading.parent) && reading.sound_outside(outside);
}

template <typename Piece>
struct StreamedPieces {
  StreamCut cut;
  std::vector<Piece> pieces;  // in the order of the part
};

// A streamed part cut as it comes, each piece read on one of `threads` workers; the
// cutting stops at the first piece that failed.
template <PieceReading Reading>
StreamedPieces<typename Reading::Piece> cut_and_read(XmlSource& source, const Reading& reading,
                                                     std::size_t threads) {
  using Piece = typename Reading::Piece;
  std::deque<Piece> pieces;  // a piece stays where it is while later ones are added
  std::atomic<bool> stop = false;
  StreamCut cut;
  {
    PieceWorkers workers(threads);
    cut = cut_stream(source, reading.marks, [&](std::string text) {
      if (stop) return false;
      Piece& piece = pieces.emplace_back();
      workers.run([&piece, &stop, &reading, text = std::move(text)] {
        piece = reading.read(std::string_view(text));
        if (reading.failed(piece)) stop = true;
      });
      return true;
    });
    workers.wait();
  }
  return {std::move(cut), {std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end())}};
}

}  // namespace piece_reading

// The area of a part held whole in pieces of about equal size, a small area in one;
// nothing when the part must be read in one pass instead.
template <PieceReading Reading>
std::optional<typename Reading::Whole> read_in_pieces(std::string_view xml, PieceArea area,
                                                      const Reading& reading) {
  if (!piece_reading::is_sound_around(reading, outside_of(xml, area.begin, area.end), area.begin))
    return std::nullopt;
  const std::string_view inside = xml.substr(area.begin, area.end - area.begin);
  const std::size_t count =
      std::clamp<std::size_t>(inside.size() / reading.marks.piece_size, 1, piece_threads());
  const auto texts = cut_at_tags(inside, reading.marks.element, count);
  std::vector<typename Reading::Piece> pieces(texts.size());
  read_in_parallel(pieces.size(), [&](std::size_t k) { pieces[k] = reading.read(texts[k]); });
  return piece_reading::whole_of(reading, std::move(pieces));
}

// A streamed part in pieces as it is unpacked, or in one pass where it has no area
// to cut or only one thread is to be had; nothing when it must be read again in one
// pass, which gives the verdict.
template <PieceReading Reading>
std::optional<typename Reading::Whole> read_in_pieces(XmlSource& source, const Reading& reading) {
  const std::size_t threads = piece_threads();
  if (threads <= 1) return reading.one_pass(source);
  auto [cut, pieces] = piece_reading::cut_and_read(source, reading, threads);
  if (cut.outcome == StreamCut::Outcome::no_area) {
    PrefixedSource whole(std::move(cut.outside), source);
    return reading.one_pass(whole);
  }
  if (cut.outcome != StreamCut::Outcome::cut ||
      !piece_reading::is_sound_around(reading, cut.outside, cut.cut)) {
    piece_reading::give_back(reading, pieces);
    return std::nullopt;
  }
  return piece_reading::whole_of(reading, std::move(pieces));
}

}  // namespace tamrivo::xlsx::detail
