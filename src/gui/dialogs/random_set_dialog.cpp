#include "core/interaction.h"
#include "gui/button_actions.h"

namespace tamrivo::gui {

void popup_random_set_input() { interaction().show_info("안내", "준비 중인 기능입니다."); }

}  // namespace tamrivo::gui
