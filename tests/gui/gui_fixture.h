#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QString>
#include <functional>
#include <vector>

#include "support/scripted_interaction.h"
#include "support/temp_home.h"

class QPushButton;
class QWidget;

namespace tamrivo::test {

// A GUI test: one QApplication on the offscreen platform (with the program's theme and
// Qt's Korean translation), a fresh home folder, and at the end every window closed and
// deleted.
class GuiTest : public ::testing::Test {
 protected:
  GuiTest();
  ~GuiTest() override;

  TempHome home;
};

// The colour the widget shows at (x, y) of its own area, as rendered.
QColor pixel_color(QWidget* widget, int x = 2, int y = 2);
// "#RRGGBB" in upper case, as the colour table writes it.
std::string name_of(const QColor& color);

void send_enter(QWidget* widget);
void send_leave(QWidget* widget);

// The visible top-level window with this title, or nullptr.
QWidget* window_titled(const QString& title);

// Buttons under `parent`, in the order they were placed.
std::vector<QPushButton*> buttons_of(QWidget* parent);

// Calls `answer` with the next modal window (box or file dialog) once it is up, from
// the event loop of that window; fails the test if none comes within 5 s.
void when_modal_appears(std::function<void(QWidget*)> answer);

// A ScriptedInteraction that also runs `on_box` at the moment a box is shown.
class ObservedInteraction : public ScriptedInteraction {
 public:
  std::function<void(const RecordedBox&)> on_box;
  void show_error(const std::string& title, const std::string& text) override;
  void show_info(const std::string& title, const std::string& text) override;
};

}  // namespace tamrivo::test
