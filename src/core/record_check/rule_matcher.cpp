#include "core/record_check/rule_matcher.h"

#include <algorithm>
#include <tuple>

#include "core/text_util.h"

namespace tamrivo::record_check {
namespace {

// Enough for the set's automaton over the rules without pieces; a text that needs more
// goes to each of them instead.
constexpr std::int64_t set_memory = 64 << 20;

// Pieces shorter than this (one Hangul syllable, "인", "급") stand in too many texts to
// tell anything: a rule is then filtered by its longer pieces only.
constexpr int shortest_piece = 4;

char32_t code_at(std::string_view text, std::size_t at) {
  char32_t code = 0;
  decode_at(text, at, code);
  return code;
}

std::size_t next_start(std::string_view text, std::size_t at) {
  char32_t code = 0;
  return at + decode_at(text, at, code);
}

bool is_latin_or_digit(char32_t code) {
  return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9');
}

bool is_hangul(char32_t code) {
  return (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0x1100 && code <= 0x11FF) ||
         (code >= 0x3130 && code <= 0x318F);
}

bool overlaps(const std::vector<std::pair<std::size_t, std::size_t>>& strong, std::size_t begin,
              std::size_t end) {
  return std::any_of(strong.begin(), strong.end(),
                     [&](const auto& span) { return begin < span.second && span.first < end; });
}

}  // namespace

RE2::Options rule_options() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  return options;
}

bool stands_alone(std::string_view text, std::size_t begin, std::size_t end) {
  if (begin >= end) return false;
  const char32_t first = code_at(text, begin);
  if (begin > 0) {
    const char32_t before = code_at(text, previous_start(text, begin));
    if (is_latin_or_digit(first) && is_latin_or_digit(before)) return false;
    if (is_hangul(first) && is_hangul(before)) return false;
  }
  if (end < text.size()) {
    const char32_t last = code_at(text, previous_start(text, end));
    if (is_latin_or_digit(last) && is_latin_or_digit(code_at(text, end))) return false;
  }
  return true;
}

RuleMatcher::RuleMatcher(std::vector<Rule> rules)
    : rules_(std::move(rules)), filter_id_of_rule_(rules_.size(), -1) {
  filter_ = std::make_unique<re2::FilteredRE2>(shortest_piece);
  std::vector<std::string> literals;
  for (std::size_t rule = 0; rule < rules_.size(); ++rule) {
    const auto& words = rules_[rule].words;
    if (!words.empty() && std::all_of(words.begin(), words.end(), folds_by_bytes)) {
      add_words(rule, literals);
      continue;
    }
    // A pattern RE2 refuses (only possible for rules that did not come through
    // parse_rules) never matches.
    int id = -1;
    if (filter_->Add(rules_[rule].pattern, rule_options(), &id) != RE2::NoError) continue;
    filter_id_of_rule_[rule] = id;
    rule_of_filter_id_.push_back(rule);
  }
  compile_patterns(literals);
  automaton_ = WordAutomaton(std::move(literals));
}

RuleMatcher::RuleMatcher(RuleMatcher&&) noexcept = default;
RuleMatcher& RuleMatcher::operator=(RuleMatcher&&) noexcept = default;
RuleMatcher::~RuleMatcher() = default;

bool RuleMatcher::WordPlace::operator<(const WordPlace& other) const {
  return std::tie(rule, begin, order) < std::tie(other.rule, other.begin, other.order);
}

void RuleMatcher::add_words(std::size_t rule, std::vector<std::string>& literals) {
  const auto& words = rules_[rule].words;
  for (std::size_t order = 0; order < words.size(); ++order) {
    literals.push_back(words[order]);
    literals_.push_back({false, rule, order});
  }
}

void RuleMatcher::compile_patterns(std::vector<std::string>& literals) {
  if (rule_of_filter_id_.empty()) return;
  std::vector<std::string> pieces;
  filter_->Compile(&pieces);
  for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
    if (folds_by_bytes(pieces[piece])) {
      literals.push_back(pieces[piece]);
      literals_.push_back({true, piece, 0});
    } else {
      unfoldable_pieces_.push_back(static_cast<int>(piece));
    }
  }
  std::vector<int> always;
  filter_->AllPotentials({}, &always);
  for (const int id : always) unfiltered_rules_.push_back(rule_of_filter_id_[static_cast<std::size_t>(id)]);
  if (unfiltered_rules_.empty()) return;

  RE2::Options options = rule_options();
  options.set_max_mem(set_memory);
  // The set numbers its patterns as they are added: one that it refused would put the
  // later ones out of step, and the text then goes to every such rule instead.
  unfiltered_ = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
  bool all_added = true;
  for (const std::size_t rule : unfiltered_rules_)
    all_added = unfiltered_->Add(rules_[rule].pattern, nullptr) >= 0 && all_added;
  if (!all_added || !unfiltered_->Compile()) unfiltered_.reset();
}

// The pattern rules that may match `text`: those whose pieces are there, and those
// without pieces that the set finds. When the set cannot answer (its automaton out of
// memory) every rule without pieces is a candidate.
std::vector<std::size_t> RuleMatcher::pattern_candidates(std::string_view text,
                                                         std::vector<int> pieces) const {
  std::vector<std::size_t> candidates;
  if (rule_of_filter_id_.empty()) return candidates;
  std::vector<int> found;
  RE2::Set::ErrorInfo error{};
  if (unfiltered_ == nullptr ||
      (!unfiltered_->Match(text, &found, &error) && error.kind != RE2::Set::kNoError)) {
    candidates = unfiltered_rules_;
  } else {
    for (const int index : found) candidates.push_back(unfiltered_rules_[static_cast<std::size_t>(index)]);
  }
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  std::vector<int> potential;
  filter_->AllPotentials(pieces, &potential);
  for (const int id : potential) {
    const std::size_t rule = rule_of_filter_id_[static_cast<std::size_t>(id)];
    if (std::find(unfiltered_rules_.begin(), unfiltered_rules_.end(), rule) == unfiltered_rules_.end())
      candidates.push_back(rule);
  }
  return candidates;
}

std::vector<RuleMatcher::Span> RuleMatcher::pattern_spans(std::size_t rule, std::string_view text) const {
  const RE2& pattern = filter_->GetRE2(filter_id_of_rule_[rule]);
  const bool shows_group = pattern.NumberOfCapturingGroups() >= 1;
  std::vector<Span> found;
  re2::StringPiece groups[2];
  for (std::size_t at = 0; at < text.size();) {
    if (!pattern.Match(text, at, text.size(), RE2::UNANCHORED, groups, shows_group ? 2 : 1)) break;
    const auto begin = static_cast<std::size_t>(groups[0].data() - text.data());
    const auto end = begin + groups[0].size();
    const re2::StringPiece shown = shows_group && groups[1].data() != nullptr ? groups[1] : groups[0];
    const auto shown_begin = static_cast<std::size_t>(shown.data() - text.data());
    const auto shown_end = shown_begin + shown.size();
    // An exception written before the rule ("서울대공원()|(서울대)") matches with an
    // empty first group: its whole place is passed over.
    if (shown.empty()) {
      at = std::max(end, next_start(text, begin));
      continue;
    }
    if (rules_[rule].whole_word && !stands_alone(text, shown_begin, shown_end)) {
      at = next_start(text, begin);
      continue;
    }
    found.push_back({shown_begin, shown_end, std::string_view(shown.data(), shown.size())});
    at = std::max(end, next_start(text, begin));
  }
  return found;
}

// A word list matches as its pattern "a|b" would: the leftmost place first, there the
// first word of the list, then on after it (or after its first character when it does
// not stand alone).
void RuleMatcher::add_word_spans(std::string_view text, std::vector<WordPlace> places,
                                 RuleSpans& matched) const {
  std::sort(places.begin(), places.end());
  for (std::size_t first = 0; first < places.size();) {
    const std::size_t rule = places[first].rule;
    std::vector<Span> found;
    std::size_t at = 0;
    std::size_t i = first;
    for (; i < places.size() && places[i].rule == rule; ++i) {
      const WordPlace& place = places[i];
      if (place.begin < at) continue;
      if (rules_[rule].whole_word && !stands_alone(text, place.begin, place.end)) {
        at = next_start(text, place.begin);
        continue;
      }
      found.push_back({place.begin, place.end, text.substr(place.begin, place.end - place.begin)});
      at = std::max(place.end, next_start(text, place.begin));
    }
    if (!found.empty()) matched.emplace_back(rule, std::move(found));
    first = i;
  }
}

std::vector<RuleHit> RuleMatcher::find(std::string_view text) const {
  std::vector<WordAutomaton::Hit> literal_hits;
  automaton_.find(text, literal_hits);
  std::vector<int> pieces = unfoldable_pieces_;
  std::vector<WordPlace> places;
  for (const auto& hit : literal_hits) {
    const Literal& literal = literals_[hit.word];
    if (literal.is_piece) {
      pieces.push_back(static_cast<int>(literal.rule_or_piece));
    } else {
      places.push_back({literal.rule_or_piece, hit.begin, literal.order, hit.end});
    }
  }
  RuleSpans matched;
  for (const std::size_t rule : pattern_candidates(text, std::move(pieces))) {
    auto found = pattern_spans(rule, text);
    if (!found.empty()) matched.emplace_back(rule, std::move(found));
  }
  add_word_spans(text, std::move(places), matched);
  std::sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<std::pair<std::size_t, std::size_t>> forbidden;
  for (const auto& [rule, found] : matched) {
    if (rules_[rule].kind != RuleKind::forbidden) continue;
    for (const auto& span : found) forbidden.emplace_back(span.begin, span.end);
  }
  std::vector<RuleHit> hits;
  for (const auto& [rule, found] : matched) {
    RuleHit hit{rule, {}};
    for (const auto& span : found) {
      if (rules_[rule].kind == RuleKind::doubtful && overlaps(forbidden, span.begin, span.end)) continue;
      std::string word(span.shown);
      if (std::find(hit.words.begin(), hit.words.end(), word) == hit.words.end()) hit.words.push_back(word);
    }
    if (!hit.words.empty()) hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace tamrivo::record_check
