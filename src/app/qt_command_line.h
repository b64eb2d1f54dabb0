#pragma once

namespace tamrivo::app {

// What Qt is given of the command line: the program's name only, so that Qt's own
// options (-reverse, -stylesheet FILE, ...) change nothing. The program reads its own
// arguments from the full command line. Must outlive the QApplication made from it.
class QtCommandLine {
 public:
  explicit QtCommandLine(char** argv) : argv_{argv[0], nullptr} {}
  QtCommandLine(const QtCommandLine&) = delete;
  QtCommandLine& operator=(const QtCommandLine&) = delete;

  int& argc() { return argc_; }
  char** argv() { return argv_; }

 private:
  int argc_ = 1;
  char* argv_[2];
};

}  // namespace tamrivo::app
