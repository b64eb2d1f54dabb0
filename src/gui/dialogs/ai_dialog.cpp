#include "core/interaction.h"
#include "gui/button_actions.h"

namespace tamrivo::gui {

void popup_AI_file_input() { interaction().show_info("안내", "준비 중인 기능입니다."); }

}  // namespace tamrivo::gui
