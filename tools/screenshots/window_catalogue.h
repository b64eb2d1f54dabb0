#pragma once

#include <QString>
#include <functional>
#include <vector>

// Every window the program shows, each opened as the teacher first sees it. The window
// fit test checks each on the common school screens; the screenshot tool photographs
// each. A new window gets a line here.
namespace tamrivo::gui {

struct WindowSample {
  QString name;                // file-name friendly, e.g. "region_dialog"
  std::function<void()> open;  // brings the window (and nothing else) up
};

// The main window comes first: the dialogs are owned by it. Opening them needs an
// interaction port that answers boxes without waiting.
std::vector<WindowSample> window_samples();

}  // namespace tamrivo::gui
