// A program's window on an X display as the tests find it, and what a window manager sends
// when the user clicks a window's close box.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nestora_test {

struct XWindow {
    unsigned long id = 0;
    bool viewable = false;  // mapped, and its parents too
};

// The window named `name` on the X display `displayName` (the first that xwininfo finds), or
// nothing when there is none.
std::optional<XWindow> FindWindowByName(const std::string& displayName, const std::string& name);

// Sends WM_DELETE_WINDOW to the window `windowId` on the X display `displayName`; false when
// the display cannot be opened.
bool SendCloseToWindow(const std::string& displayName, unsigned long windowId);

// Closes the window named `name` as the user would with its close box.
::testing::AssertionResult CloseWindowByName(const std::string& displayName,
                                             const std::string& name);

}  // namespace nestora_test
