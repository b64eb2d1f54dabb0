#pragma once

namespace tamrivo::gui {

// A program that carries its pictures and templates inside itself (Qt's resource
// system, under ":/tamrivo/data") unpacks them into a folder of its own in the user's
// temporary folder and makes that the resource folder. Files already there with the
// same bytes are left alone; others are replaced whole. Without embedded files, or
// when the folder cannot be written, the resource folder stays as it is.
void unpack_embedded_resources();

}  // namespace tamrivo::gui
