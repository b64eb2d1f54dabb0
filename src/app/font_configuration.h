#pragma once

#include <thread>

namespace tamrivo::app {

// Reads the system's font configuration on a thread of its own while the GUI toolkit
// connects to the window system. Where fonts are found through fontconfig, every
// process parses its configuration files and loads its font caches once, before its
// first text can be measured; that no longer waits in line with the rest of the start.
// Where the toolkit asks the system for fonts directly (Windows) there is nothing to
// read ahead.
class FontConfigurationReader {
 public:
  FontConfigurationReader();
  ~FontConfigurationReader();
  FontConfigurationReader(const FontConfigurationReader&) = delete;
  FontConfigurationReader& operator=(const FontConfigurationReader&) = delete;

  // Waits until the configuration is read; call it before the first text is measured,
  // so that the toolkit does not read it a second time beside this thread.
  void wait();

 private:
  std::thread thread_;
};

}  // namespace tamrivo::app
