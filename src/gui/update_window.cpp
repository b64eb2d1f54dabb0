#include "gui/update_window.h"

namespace tamrivo::gui {

void check_update(int, char**) {}

}  // namespace tamrivo::gui
