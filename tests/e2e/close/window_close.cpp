/*
 * Acts as a window manager would: on its own connection to the display it sends the window a
 * WM_DELETE_WINDOW request, then disconnects.
 */
#include "tests/e2e/close/window_close.h"

#include <X11/Xlib.h>

namespace nestora_test {

bool SendCloseToWindow(const std::string& displayName, unsigned long windowId) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, windowId, False, NoEventMask, &event);
    // XCloseDisplay ends with a final sync, so the queued event reaches the server before the
    // connection goes.
    XCloseDisplay(display);
    return true;
}

}  // namespace nestora_test
