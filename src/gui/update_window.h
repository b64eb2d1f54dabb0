#pragma once

class QWidget;

namespace tamrivo::gui {

// The update check at start-up: shows the update window, handles "--delete-old PATH",
// and when the service server offers a newer version starts it and ends this process.
// Returns when the running version goes on.
void check_update(int argc, char** argv);

// The update window: a window of its own, 500 by 400, with the loading popup about the
// update check drawn into it; on the screen when it returns. The caller owns it.
QWidget* show_update_window();

}  // namespace tamrivo::gui
