/*
 * Starts no thread, so destruction and wait() have nothing to join.
 */
#include "app/font_configuration.h"

namespace tamrivo::app {

FontConfigurationReader::FontConfigurationReader() = default;

FontConfigurationReader::~FontConfigurationReader() = default;

void FontConfigurationReader::wait() {}

}  // namespace tamrivo::app
