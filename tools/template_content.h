/*
 * Holds the example students, subject criteria and semester comments that both tools turn into
 * files. The accessors return references to lists built on first use, so callers can loop over
 * them or keep references without copying. The lists are tied together by position: each semester
 * row has one comment per subject sheet, in the same order, and the first subject also supplies
 * the rows drawn in the pictures.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

// The example contents of the shipped templates, shared by the template tool and
// the picture tool so that the pictures show what the templates hold.
namespace tamrivo::tools {

struct StudentExample {
  // Written to the 번호 column as it stands, so it need not match the position in the list.
  int number;
  std::string traits;   // 특성
  std::string comment;  // 내용: 행동특성및종합의견
};

// As an inline function it shares one static list across the source files of a program. The
// pictures show the first three students, the templates all of them.
inline const std::vector<StudentExample>& student_examples() {
  static const std::vector<StudentExample> examples = {
      {1, "책임감이 강하고 맡은 일을 끝까지 해냄. 친구들을 잘 도와줌.",
       "맡은 일에 책임감을 가지고 끝까지 해내며, 어려움을 겪는 친구를 먼저 살피고 도와주는 따뜻한 마음을 "
       "지님."},
      {2, "수학 문제 해결에 흥미가 많음. 발표할 때 목소리가 작음.",
       "수학 문제를 끈기 있게 해결하는 과정을 즐기며, 자신의 생각을 발표하는 경험을 쌓아 자신감이 자라고 "
       "있음."},
      {3, "운동을 좋아하고 활발함. 정리정돈 습관이 필요함.",
       "활발하고 운동을 좋아하여 친구들과 즐겁게 어울리며, 주변을 정리하는 습관을 기르려고 꾸준히 노력함."},
      {4, "독서를 즐기고 글쓰기 실력이 뛰어남.",
       "책 읽기를 즐겨 폭넓은 배경지식을 갖추었으며, 자신의 생각을 짜임새 있는 글로 표현하는 능력이 뛰어남."},
      {5, "교우 관계가 원만하며 학급 행사에 적극적으로 참여함.",
       "친구들과 두루 원만하게 지내며, 학급 행사에 적극적으로 참여하여 즐거운 학급 분위기를 만드는 데 "
       "앞장섬."},
  };
  return examples;
}

// One criteria sheet: its name is the subject, column A holds "#" criterion rows,
// each followed by its sentences.
struct SubjectSheet {
  std::string subject;
  // One string per row, from A1 down. For 수학 the "#" rows are entries 0, 4 and 7, which become A1,
  // A5 and A8.
  std::vector<std::string> column_a;
};

// The order sets the order of sheets, tabs and semester columns. The list must not be empty, and
// its first subject needs at least two rows for the tab picture.
inline const std::vector<SubjectSheet>& subject_sheets() {
  static const std::vector<SubjectSheet> sheets = {
      {"국어",
       {"#듣기·말하기", "상대의 말을 주의 깊게 듣고 자신의 생각을 조리 있게 말함.",
        "알맞은 목소리와 몸짓으로 자신의 경험을 실감 나게 발표함.", "대화 예절을 지키며 친구와 의견을 나눔.",
        "#읽기", "글을 읽고 중심 생각을 찾아 간추림.", "인물의 마음을 짐작하며 이야기를 실감 나게 읽음.",
        "글의 내용을 자신의 경험과 관련지어 이해함.", "#쓰기", "겪은 일이 잘 드러나게 생각과 느낌을 글로 씀.",
        "읽는 사람을 생각하며 알맞은 낱말로 글을 다듬음."}},
      {"수학",
       {"#수와 연산", "세 자리 수의 덧셈과 뺄셈을 정확하게 계산함.",
        "곱셈의 원리를 이해하고 생활 속 문제에 활용함.", "여러 가지 방법으로 계산하고 그 과정을 설명함.",
        "#도형과 측정", "여러 가지 도형의 특징을 찾아 분류함.",
        "길이와 시간을 알맞은 단위로 어림하고 측정함.", "#자료와 가능성",
        "자료를 표와 그래프로 나타내고 해석함.", "조사한 자료에서 알 수 있는 사실을 설명함."}},
      {"사회",
       {"#우리 지역", "우리 지역의 자랑거리를 조사하여 소개함.", "지도에서 우리 지역의 위치와 특징을 찾음.",
        "#생활 모습", "옛날과 오늘날의 생활 모습을 비교하여 설명함.",
        "공공 기관이 하는 일을 알고 그 고마움을 표현함."}},
      {"과학",
       {"#탐구 과정", "궁금한 점을 관찰하고 실험 결과를 꼼꼼히 기록함.",
        "실험 도구를 안전하게 다루며 모둠 활동에 협력함.", "#생물",
        "동물의 생김새와 생활 방식을 비교하여 설명함.", "식물이 자라는 과정을 관찰하고 특징을 정리함.",
        "#물질", "물체와 물질의 성질을 비교하여 쓰임새를 찾음.",
        "여러 가지 물질을 섞었을 때의 변화를 관찰함."}},
  };
  return sheets;
}

// 학기말종합의견 examples per subject, in the order of subject_sheets().
inline const std::vector<std::vector<std::string>>& semester_examples() {
  // The outer list is by student, the inner one by subject: entry [1][2] is the second student's
  // 사회 comment. Student numbers come from the position, so entry 0 is written as 1. Adding or
  // moving a subject means changing every inner list too, or comments land under the wrong
  // heading.
  static const std::vector<std::vector<std::string>> examples = {
      {"상대의 말을 주의 깊게 듣고 자신의 생각을 조리 있게 말함. 글을 읽고 중심 생각을 찾아 간추림.",
       "세 자리 수의 덧셈과 뺄셈을 정확하게 계산함. 자료를 표와 그래프로 나타내고 해석함.",
       "우리 지역의 자랑거리를 조사하여 소개함. 옛날과 오늘날의 생활 모습을 비교하여 설명함.",
       "궁금한 점을 관찰하고 실험 결과를 꼼꼼히 기록함. 동물의 생김새와 생활 방식을 비교하여 설명함."},
      {"대화 예절을 지키며 친구와 의견을 나눔. 인물의 마음을 짐작하며 이야기를 실감 나게 읽음.",
       "곱셈의 원리를 이해하고 생활 속 문제에 활용함. 여러 가지 도형의 특징을 찾아 분류함.",
       "지도에서 우리 지역의 위치와 특징을 찾음. 공공 기관이 하는 일을 알고 그 고마움을 표현함.",
       "실험 도구를 안전하게 다루며 모둠 활동에 협력함. 식물이 자라는 과정을 관찰하고 특징을 정리함."},
      {"알맞은 목소리와 몸짓으로 자신의 경험을 실감 나게 발표함. 겪은 일이 잘 드러나게 생각과 느낌을 글로 "
       "씀.",
       "여러 가지 방법으로 계산하고 그 과정을 설명함. 길이와 시간을 알맞은 단위로 어림하고 측정함.",
       "우리 지역의 자랑거리를 조사하여 소개함. 공공 기관이 하는 일을 알고 그 고마움을 표현함.",
       "물체와 물질의 성질을 비교하여 쓰임새를 찾음. 여러 가지 물질을 섞었을 때의 변화를 관찰함."},
  };
  return examples;
}

}  // namespace tamrivo::tools
