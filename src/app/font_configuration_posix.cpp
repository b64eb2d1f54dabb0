#include <fontconfig/fontconfig.h>

#include "app/font_configuration.h"

namespace tamrivo::app {

// A failure is left for the toolkit, which reads the configuration itself then.
FontConfigurationReader::FontConfigurationReader() : thread_([] { FcInit(); }) {}

FontConfigurationReader::~FontConfigurationReader() { wait(); }

void FontConfigurationReader::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace tamrivo::app
