/*
 * Answers nothing whatever the bytes, so callers get no legacy conversion here.
 */
#include "platform/text.h"

namespace tamrivo::platform {

std::optional<std::string> legacy_codepage_to_utf8(std::string_view) { return std::nullopt; }

}  // namespace tamrivo::platform
