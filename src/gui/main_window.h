#pragma once

#include <QWidget>
#include <string>

namespace tamrivo::gui {

QWidget* setup_main_GUI(const std::string& current_version);

}  // namespace tamrivo::gui
