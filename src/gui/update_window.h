#pragma once

namespace tamrivo::gui {

// The update check at start-up: shows the update window, handles "--delete-old PATH",
// and when the service server offers a newer version starts it and ends this process.
// Returns when the running version goes on.
void check_update(int argc, char** argv);

}  // namespace tamrivo::gui
