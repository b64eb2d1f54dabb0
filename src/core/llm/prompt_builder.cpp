/*
 * Builds the two texts of a model request and cuts the students' notes into batches. The
 * instructions come from a table of lines whose outer blanks are stored as counts, with the school
 * level put in for its marker. The user text lists one batch of numbers and notes and is meant to
 * follow the instructions directly. The functions share no changing state, so the same input gives
 * the same text.
 */
#include "core/llm/prompt_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace tamrivo::llm {
namespace {

struct PromptLine {
  std::size_t leading_blanks;
  std::string_view text;
  std::size_t trailing_blanks;
};

constexpr std::string_view level_marker = "{school_level}";

// {school_level} marks where the school level goes.
constexpr PromptLine haengteuk_prompt[] = {
    {0, "", 0},
    {8, "당신은 학생들의 따뜻한 {school_level} 담임 선생님입니다.", 0},
    {8,
     "학생 번호별 특성에 대한 기록을 바탕으로, {school_level} 생활 전반을 칭찬과 함께 공식적이고 풍부하며 "
     "긍정적인 문장으로 작성하세요.",
     0},
    {8,
     "모든 문장은 각 학생의 특성 내용을 반드시 반영해야 하며, 하나의 문장으로 {school_level}급에 맞는 담임 "
     "선생님의 말투를 사용하여 자연스럽게 구성하세요.",
     0},
    {8,
     "단, 부정적인 특성은 절대 그대로 표현하지 말고, 학생의 성장 가능성과 긍정적인 면을 강조하여 좋게 "
     "포장하세요.",
     2},
    {8, "문장 종결 어미는 '~함', '~음' 형태의 공식적인 문어체로 작성하세요.", 2},
    {8, "또한 각 번호와 특성은 학생 고유의 값이므로 섞이거나 순서가 바뀌어서는 안 됩니다.", 0},
    {8, "입력과 출력은 JSON 형식으로 작성하며, 각 학생 번호는 반드시 문자열로 처리하세요.", 0},
    {8, "", 0},
    {8, "[입력 예시 (json)]", 0},
    {8, "{", 0},
    {10, "\"1\":\"책임감이 강하고 성실함. 생활 태도가 모범적임.\",", 0},
    {10, "\"52\":\"모둠활동할 때마다 싸움. 밝고 명랑하고 축구를 잘함.\"", 0},
    {8, "}", 0},
    {0, "", 0},
    {8, "[출력 예시 (json)]", 0},
    {8, "{", 0},
    {10,
     "\"1\":\"책임감이 강하고 성실하여 주어진 일을 묵묵히 끝까지 해내며, 항상 정직하고 바른 태도로 생활함. "
     "친구들과도 신뢰를 ... \",",
     0},
    {10,
     "\"52\":\"모둠 협력 활동에서는 배려와 소통을 점차 익혀가며 함께 성장하는 모습이 인상적임. 밝고 명랑한 "
     "성격으로 ...\"",
     0},
    {8, "}", 0},
    {0, "", 0},
    {8, "", 0},
    {8, "다음은 학생 번호별 학생들의 특성입니다. 각 번호에 맞춰 학생별 공식적인 문장으로 바꾸어 주세요.", 0},
    {8, "", 0},
    {8, "", 0},
};

std::string with_level(std::string_view text, const std::string& school_level) {
  std::string line(text);
  // The search resumes behind the inserted level; starting at `at` again would never end if the
  // level itself held the marker. With "중학교", "{school_level}급" becomes "중학교급".
  for (auto at = line.find(level_marker); at != std::string::npos;
       at = line.find(level_marker, at + school_level.size())) {
    line.replace(at, level_marker.size(), school_level);
  }
  return line;
}

}  // namespace

std::string build_haengteuk_system_prompt(const std::string& school_level) {
  std::string prompt;
  for (const auto& line : haengteuk_prompt) {
    // The line break goes before each line but the first, told apart by its address, so the prompt
    // ends in the last line's eight blanks with no break after them. As the first line is empty,
    // the prompt starts with a break.
    if (&line != &haengteuk_prompt[0]) prompt += '\n';
    prompt.append(line.leading_blanks, ' ');
    prompt += with_level(line.text, school_level);
    prompt.append(line.trailing_blanks, ' ');
  }
  return prompt;
}

std::string build_haengteuk_user_text(const NoteEntries& batch) {
  std::string text = "{\n";
  for (const auto& [number, note] : batch) {
    // The bindings refer to the pair inside the batch, so the address marks the first entry even
    // if a number occurs twice. An empty batch skips the loop and gives "{\n\n}".
    if (&number != &batch.front().first) text += ",\n";
    text += " " + number + ": \"" + note + "\"";
  }
  return text + "\n}";
}

std::vector<NoteEntries> split_full_dict_into_batch(const NoteEntries& full_dict, std::size_t batch_size) {
  // With a size of 0, `start` would never advance and the loop below would not end.
  if (batch_size == 0) throw std::invalid_argument("batch_size must be at least 1");
  std::vector<NoteEntries> batches;
  for (std::size_t start = 0; start < full_dict.size(); start += batch_size) {
    // Ten entries with size 4 give the ranges 0 to 4, 4 to 8 and 8 to 10, the end being exclusive
    // and held to the entry count.
    const auto end = std::min(full_dict.size(), start + batch_size);
    batches.emplace_back(full_dict.begin() + static_cast<std::ptrdiff_t>(start),
                         full_dict.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return batches;
}

}  // namespace tamrivo::llm
