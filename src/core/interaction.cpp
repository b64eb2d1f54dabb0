/*
 * Holds the installed Interaction in a plain pointer it does not own; set_interaction hands back
 * the previous one so a caller can restore it, and raise_exception needs one installed.
 */
#include "core/interaction.h"

#include <stdexcept>

#include "core/errors.h"

namespace tamrivo {
namespace {
Interaction* current_port = nullptr;
}

Interaction& interaction() {
  if (current_port == nullptr) throw std::logic_error("no interaction port installed");
  return *current_port;
}

Interaction* set_interaction(Interaction* port) {
  Interaction* previous = current_port;
  current_port = port;
  return previous;
}

void raise_exception(const std::string& message) {
  interaction().show_error("오류", message);
  throw UserError(message);
}

}  // namespace tamrivo
