// The yardstick of the start-up benchmark: the smallest Qt Widgets program that maps a
// window, built with the same Qt as the program.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("bare window");
  window.resize(460, 700);
  window.show();
  return app.exec();
}
