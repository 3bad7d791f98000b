// Shows the program's window, with the caption, size and icon the program gives it, for
// html_window_win32_display_test.sh, which looks at it from the X side. Prints "shown" once the
// window's loop runs, and ends when a line (or the end) arrives on standard input.
#include <iostream>
#include <string>
#include <thread>

#include "platform/html_window.h"
#include "res/program_icon.h"
#include "res/version.h"

int main() {
    platform::HtmlWindowOptions options;
    options.caption = std::string(res::kDialogCaption);
    options.width = res::kDialogWidth;
    options.height = res::kDialogHeight;
    platform::HtmlWindowCallbacks callbacks;
    callbacks.resource = [](std::string_view) { return std::nullopt; };
    const std::unique_ptr<platform::HtmlWindow> window =
        platform::CreateHtmlWindow(options, callbacks);
    if (!window) {
        std::cerr << "the window could not be created\n";
        return 2;
    }
    if (const std::optional<res::Icon> icon = res::LoadIconResource(res::IDR_MAINFRAME)) {
        window->SetIcon(icon->big, true);
        window->SetIcon(icon->small, false);
    }
    window->Post([] { std::cout << "shown" << std::endl; });
    std::thread input([&window] {
        std::string line;
        std::getline(std::cin, line);
        window->Quit(0);
    });
    const int exitCode = window->Run();
    input.join();
    return exitCode;
}
