#include "app/qt_command_line.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <string>

#include "support/temp_home.h"

namespace tamrivo::app {
namespace {

// Extra arguments change nothing: Qt's own options on the command line take no effect,
// and the program's arguments stay for it to read.
TEST(QtCommandLineTest, QtSeesOnlyTheProgramName) {
  test::TempDir folder;
  test::write_file(folder / "style.qss", "QWidget { background: red; }");
  std::string words[] = {"tamrivo",      "-reverse", "-stylesheet", (folder / "style.qss").string(),
                         "--delete-old", "x"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                  words[4].data(), words[5].data(), nullptr};

  QtCommandLine qt_command_line(argv);
  QApplication app(qt_command_line.argc(), qt_command_line.argv());
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_TRUE(app.styleSheet().isEmpty());
  EXPECT_EQ(QCoreApplication::arguments(), QStringList{"tamrivo"});
  EXPECT_EQ(std::string(argv[4]), "--delete-old");
}

}  // namespace
}  // namespace tamrivo::app
