// What a window manager sends when the user clicks a window's close box.
#pragma once

#include <string>

namespace nestora_test {

// Sends WM_DELETE_WINDOW to the window `windowId` on the X display `displayName`; false when
// the display cannot be opened.
bool SendCloseToWindow(const std::string& displayName, unsigned long windowId);

}  // namespace nestora_test
