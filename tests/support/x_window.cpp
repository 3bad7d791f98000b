/*
 * Finds a program's window by parsing the text that xwininfo prints, and closes it through Xlib
 * with the WM_DELETE_WINDOW client message that a window manager sends when the close box is
 * clicked. CloseWindowByName joins the two steps into a GoogleTest assertion that names the step
 * that failed.
 */
#include "tests/support/x_window.h"

#include <X11/Xlib.h>

#include "tests/support/shell.h"

namespace nestora_test {

std::optional<XWindow> FindWindowByName(const std::string& displayName, const std::string& name) {
    // stderr is merged into the output, so an error text is searched too, and its lack of "Window
    // id: " means no window was found.
    const std::string info =
        RunShell("DISPLAY=" + displayName + " xwininfo -name " + ShellQuote(name) + " 2>&1").output;
    const size_t at = info.find("Window id: ");
    if (at == std::string::npos)
        return std::nullopt;
    XWindow window;
    // 11 is the length of "Window id: ". The id is printed in hex, such as 0x1a00003, and base 16
    // accepts the 0x prefix.
    window.id = std::stoul(info.substr(at + 11), nullptr, 16);
    window.viewable = info.find("Map State: IsViewable") != std::string::npos;
    return window;
}

bool SendCloseToWindow(const std::string& displayName, unsigned long windowId) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    // ICCCM form: type WM_PROTOCOLS, with the protocol atom in data.l[0] and a timestamp in
    // data.l[1].
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An event mask of 0 delivers the event to the client that created the window. XCloseDisplay
    // flushes the request, and true means only that it was sent, not that the window closed.
    XSendEvent(display, windowId, False, NoEventMask, &event);
    XCloseDisplay(display);
    return true;
}

::testing::AssertionResult CloseWindowByName(const std::string& displayName,
                                             const std::string& name) {
    const std::optional<XWindow> window = FindWindowByName(displayName, name);
    if (!window)
        return ::testing::AssertionFailure() << "no window named " << name << " on " << displayName;
    if (!SendCloseToWindow(displayName, window->id))
        return ::testing::AssertionFailure() << "cannot open " << displayName;
    return ::testing::AssertionSuccess();
}

}  // namespace nestora_test
