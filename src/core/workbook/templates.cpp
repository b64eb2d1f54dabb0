/*
 * Hands out blank workbooks: it holds the Korean help texts of the template dialog, groups them by
 * feature, and saves a chosen template where the user asks. A file name is the key throughout: the
 * same name gives the resource to copy and the name first offered in the save dialog. Saving runs
 * from the dialog through the copy to opening the result, with failures of the copy reported in a
 * box instead of passed on.
 */
#include "core/workbook/templates.h"

#include <system_error>

#include "core/interaction.h"
#include "core/settings/resource_paths.h"
#include "core/workbook/save_and_open.h"
#include "core/xlsx/replace_file_safely.h"
#include "platform/text.h"

namespace tamrivo::workbook {
namespace {

const std::string ai_text =
    "• [🤖 AI 문장 생성] 기능에서 업로드하는 엑셀 파일 서식입니다.\n"
    "\n"
    "• 해당 엑셀 파일에는 '번호' 및 '특성' 열이 꼭 필요합니다.\n"
    "• 번호 열에는 출석 번호가 들어갑니다.\n"
    "• 특성 열에는 학생별 특성을 기록해주세요.\n"
    "\n"
    "• 다운로드 후 파일을 열어 우리반에 맞게 내용을 수정하세요.\n"
    "\n"
    "• [🤖 AI 문장 생성] 버튼으로 해당 파일 수정본을 업로드하면,\n"
    "• AI가 학생별 특성을 바탕으로 작성한 풍부한 내용의 엑셀 파일을 다운로드 받을 수 있습니다.";

const std::string behaviour_text =
    "• [📋 NEIS 붙여넣기] 기능에서 업로드하는 엑셀 파일 서식입니다.\n"
    "\n"
    "• [🤖 AI 문장 생성] 버튼을 클릭하면 다운로드 받는 결과 파일과 똑같은 "
    "서식 "
    "파일로,\n"
    "  [🤖 AI 문장 생성] 기능을 사용하면 우리반의 행동특성및종합의견 파일을 "
    "다운받을 "
    "수 "
    "있습니다.\n"
    "\n"
    "• 해당 엑셀 파일에는 '번호' 및 '내용' 열이 꼭 필요합니다. (특성 열도 있어도 상관 X)\n"
    "• 번호 열에는 출석 번호가 들어갑니다.\n"
    "• 내용 열에는 (나이스에 바로 넣을) 학생별 행동특성및종합의견을 기록해주세요.\n"
    "\n"
    "• 다운로드 후 파일을 열어 우리반에 맞게 내용을 수정하세요.\n"
    "\n"
    "• [📋 NEIS 붙여넣기] 버튼으로 해당 파일 수정본을 업로드하면, 나이스에 자동 붙여넣기 끝!!!";

const std::string random_set_text =
    "• [💬 우리반 랜덤 세트 생성] 기능에서 업로드하는 엑셀 파일 서식입니다.\n"
    "\n"
    "• 엑셀의 각 시트는 나이스의 과목명과 일치해야 합니다.\n"
    "\n"
    "• 각 시트(과목)에서 평가기준 앞에는 꼭 #을 붙여야 합니다. #을 잊지 마세요.\n"
    "• 다른 평가기준을 추가할 때도 앞에 #을 꼭 붙여야 합니다.\n"
    "\n"
    "• 평가기준 아래 행부터 관련 평가 문장을 여러 개 나열하세요.\n"
    "\n"
    "• [💬 우리반 랜덤 세트 생성] 버튼으로 해당 파일 수정본을 업로드하면, \n"
    "• 우리반 학생 수에 맞는 랜덤 교과 쫑알이 세트를 다운로드 받을 수 있습니다.";

const std::string semester_text =
    "• [📋 NEIS 붙여넣기] 기능에서 업로드하는 엑셀 파일 서식입니다.\n"
    "\n"
    "• [💬 우리반 랜덤 세트 생성] 버튼을 클릭하면 다운로드 받는 결과 파일과 똑같은 서식 파일로,\n"
    "  [💬 우리반 랜덤 세트 생성] 기능을 사용하면 우리반의 학기말종합의견 파일을 다운받을 수 있습니다.\n"
    "\n"
    "• 해당 엑셀 파일에는 '번호' 및 각 과목명 열(국어, 수학 등)이 꼭 필요합니다.\n"
    "• 번호 열에는 출석 번호가 들어갑니다.\n"
    "\n"
    "• 다운로드 후 파일을 열어 우리반에 맞게 내용을 수정하세요.\n"
    "\n"
    "• [📋 NEIS 붙여넣기] 버튼으로 해당 파일 수정본을 업로드하면, 나이스에 자동 붙여넣기 끝!!!";

const std::string failure_prefix = "서식 파일 저장 중 오류가 발생했습니다:\n";

// Resource lookup and the dialog's suggested name both go through here, so a changed pattern must
// still match the files in the resource folder: "AI 문장 생성" gives "(서식)AI 문장 생성.xlsx".
std::string template_name(const std::string& file_name) { return "(서식)" + file_name + ".xlsx"; }

// Copies the template over `target` without ever leaving a half-copied file.
void copy_template(const std::filesystem::path& source, const std::string& target) {
  std::error_code error;
  // The error_code overload gives false for a missing file and for a failed query alike, so both
  // end in the message below rather than in a filesystem exception.
  if (!std::filesystem::is_regular_file(source, error)) {
    throw std::runtime_error("프로그램 폴더에서 서식 파일을 찾을 수 없습니다: " +
                             platform::path_to_utf8(source.filename()));
  }
  const bool copied =
      xlsx::replace_file_safely(platform::path_from_utf8(target), [&source](const auto& temporary) {
        std::error_code copy_error;
        // Without copy options copy_file refuses a destination that exists, so `temporary` must
        // name a file not yet there.
        return std::filesystem::copy_file(source, temporary, copy_error) && !copy_error;
      });
  if (!copied) {
    throw std::runtime_error(
        "선택한 위치에 파일을 저장할 수 없습니다. 같은 이름의 파일이 엑셀 등 다른 프로그램에 "
        "열려 있다면 닫은 뒤 다시 시도해주세요.");
  }
}

}  // namespace

const std::vector<TemplateFile>& template_files(const std::string& group) {
  // Built at the first call and kept for the whole run, so the returned references stay valid; the
  // texts are copied from the constants above, which must already be initialised by then.
  static const std::vector<TemplateFile> behaviour = {
      {"AI 문장 생성", "1. [🤖 AI 문장 생성] 버튼을 위한 서식 파일", ai_text},
      {"행동특성및종합의견", "2. 행동특성및종합의견 - [📋 NEIS 붙여넣기] 버튼을 위한 서식 파일",
       behaviour_text},
  };
  static const std::vector<TemplateFile> semester = {
      {"우리반 랜덤 세트 생성", "1. [💬 우리반 랜덤 세트 생성] 버튼을 위한 서식 파일", random_set_text},
      {"학기말종합의견", "2. 학기말종합의견 - [📋 NEIS 붙여넣기] 버튼을 위한 서식 파일", semester_text},
  };
  static const std::vector<TemplateFile> none;
  if (group == "행동특성및종합의견") return behaviour;
  if (group == "학기말종합의견") return semester;
  return none;
}

std::string template_dialog_title(const std::string& group) { return group + " 서식 파일 다운로드"; }

void download_template(const std::string& file_name) {
  FileDialogOptions options;
  options.title = "서식 파일 저장 위치 선택";
  options.filter_label = "엑셀 파일";
  options.kind = "template";
  options.filter_pattern = "*.xlsx";
  options.initial_name = template_name(file_name);
  options.default_suffix = "xlsx";
  const auto target = interaction().choose_save_file(options);
  // Both no path and an empty path count as cancelling.
  if (!target || target->empty()) return;
  try {
    copy_template(settings::resource_path("resources/" + template_name(file_name)), *target);
    // Opening comes after the copy has succeeded, and the box last; an exception from the copy
    // skips both, and its text follows the prefix in the error box.
    open_file(*target);
    interaction().show_info("완료", "서식 파일이 성공적으로 저장되었습니다.");
  } catch (const std::exception& error) {
    interaction().show_error("오류", failure_prefix + error.what());
  }
}

}  // namespace tamrivo::workbook
