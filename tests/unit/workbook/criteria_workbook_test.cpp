/*
 * Feeds small hand-made sheets to read_subject_criteria and compares the groups it returns, or the
 * UserError and error box it ends in, with literal expectations. The first inner list is sheet row
 * 1, so expected row numbers can be counted off the literals. The reader is not handed ui, yet its
 * boxes are expected there, so a ScriptedInteraction has to exist before the call.
 */
#include "core/workbook/criteria_workbook.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/scripted_interaction.h"

namespace tamrivo {
namespace {

using xlsx::Cell;
using xlsx::CellType;

Cell text(std::string_view value) { return {CellType::text, value, 0}; }
const Cell none{};

xlsx::Sheet sheet(const std::vector<std::vector<Cell>>& rows) { return xlsx::make_sheet("국어", rows); }

struct Group {
  std::size_t row;
  std::vector<std::string> sentences;
  bool operator==(const Group&) const = default;
};

// Reduces the result to row numbers and sentences, so one expectation covers a whole sheet, order
// included.
std::vector<Group> groups_of(const workbook::SubjectCriteria& criteria) {
  std::vector<Group> groups;
  for (const auto& group : criteria.groups) groups.push_back({group.criterion_row, group.sentences});
  return groups;
}

TEST(CriteriaSheet, GroupsSentencesUnderTheirCriteria) {
  test::ScriptedInteraction ui;
  const auto criteria = workbook::read_subject_criteria(sheet({
      {text("제목")},
      {text("#기준1")},
      {text("A")},
      {none},
      {text("B")},
      {text("C에도 #이 있음")},
      {text("   ")},
      {text("")},
      {text("D")},
  }));
  EXPECT_EQ(criteria.subject, "국어");
  // The title above the first # is skipped and the empty cells in rows 4 and 8 vanish, but the
  // blanks in row 7 stay a sentence. A # inside the text is enough to make row 6 a criterion.
  EXPECT_EQ(groups_of(criteria), (std::vector<Group>{{2, {"A", "B"}}, {6, {"   ", "D"}}}));
}

// Such a sheet would give an empty column, and nothing would be pasted for it.
TEST(CriteriaSheet, SheetsWithoutASingleCriterionAreRefused) {
  const std::string message =
      "'국어' 시트에 평가기준이 없습니다.\n평가기준 앞에는 꼭 #을 붙여 A열에 입력해주세요.\n"
      "(빈 칸이 하나라도 있는 행은 읽지 않습니다.)";
  // In the third sheet the # stands in column B and does not count. In the fourth the # row goes
  // because of its empty second cell, which leaves a sentence without a criterion.
  const std::vector<std::vector<std::vector<Cell>>> sheets = {
      {},
      {{text("제목")}, {text("문장")}},
      {{none, text("#기준")}, {none, text("A")}},
      {{text("#기준"), none}, {text("A"), text("메모")}},
  };
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& rows = sheets[i];
    test::ScriptedInteraction ui;
    EXPECT_THROW(workbook::read_subject_criteria(sheet(rows)), UserError);
    EXPECT_EQ(ui.boxes, (std::vector<test::RecordedBox>{{"error", "오류", message}}));
  }
}

TEST(CriteriaSheet, RowsWithAnEmptyCellAreDroppedWhateverTheirRole) {
  test::ScriptedInteraction ui;
  const auto criteria = workbook::read_subject_criteria(sheet({
      {text("#기준1"), text("비고")},
      {text("A"), none},
      {text("B"), text("  ")},
      {text("#기준2"), none},
      {text("C"), text("메모")},
  }));
  // Row 4 is dropped with its criterion, so C in row 5 falls to the criterion of row 1. Row 3
  // stays because two blanks are a value.
  EXPECT_EQ(groups_of(criteria), (std::vector<Group>{{1, {"B", "C"}}}));
}

TEST(CriteriaSheet, StopsWithTheSheetAndRowOfTheFault) {
  const std::string no_sentences =
      "의 평가기준 아래에 문장이 없습니다.\n평가기준마다 문장을 한 개 이상 입력해주세요.\n"
      "(빈 칸이 하나라도 있는 행은 읽지 않습니다.)";
  const std::string not_text =
      "의 A열에 글이 아닌 값(숫자, 날짜 등)이 있습니다.\nA열에는 평가기준과 문장을 글로 입력해주세요.";
  struct Case {
    const char* name;
    std::vector<std::vector<Cell>> rows;
    std::string message;
  };
  // Empty rows still count, so the last criterion is in row 4. A criterion without sentences is
  // reported at its own row, not at the one that follows. Values that are not text are refused
  // even above the first criterion, as the boolean in row 1 shows.
  const std::vector<Case> cases = {
      {"criterion as the last row",
       {{text("#기준1")}, {text("A")}, {none}, {text("#기준2")}},
       "'국어' 시트 4행" + no_sentences},
      {"criterion followed by a criterion",
       {{text("제목")}, {text("#기준1")}, {text("#기준2")}, {text("A")}},
       "'국어' 시트 2행" + no_sentences},
      {"sentence dropped for an empty cell",
       {{text("#기준"), text("비고")}, {text("A"), none}},
       "'국어' 시트 1행" + no_sentences},
      {"number", {{text("#기준")}, {{CellType::number, "", 3}}}, "'국어' 시트 2행" + not_text},
      {"truth value",
       {{{CellType::boolean, "", 1}}, {text("#기준")}, {text("A")}},
       "'국어' 시트 1행" + not_text},
      {"date",
       {{text("#기준")}, {text("A")}, {{CellType::date_time, "", 45000}}},
       "'국어' 시트 3행" + not_text},
      {"error value", {{text("#기준")}, {{CellType::error, "#N/A", 0}}}, "'국어' 시트 2행" + not_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedInteraction ui;
    EXPECT_THROW(workbook::read_subject_criteria(sheet(c.rows)), UserError);
    EXPECT_EQ(ui.boxes, (std::vector<test::RecordedBox>{{"error", "오류", c.message}}));
  }
}

}  // namespace
}  // namespace tamrivo
