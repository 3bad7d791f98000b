// The HTML window on Win32: a dialog hosting the WebBrowser control, activated in place. The page
// comes from the resource lookup through the window's own scheme, `external` is the document
// host's external dispatch, and timers, posted work and the loop's end are the dialog's
// messages. Prompts are task dialogs (when the system has them) and message boxes.
#pragma once

#include <exdisp.h>
#include <mshtmhst.h>
#include <windows.h>
#include <wrl/client.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "platform/html_window.h"
#include "platform/html_window_timers.h"
#include "platform/windows/html_window_external.h"
#include "platform/windows/html_window_protocol.h"
#include "platform/windows/html_window_site.h"

namespace platform {

class Win32HtmlWindow : public HtmlWindow, private html_window::TimerLoop {
public:
    // Null when the dialog or the browser control cannot be created (no display, no control,
    // or a thread whose COM apartment is not single-threaded).
    static std::unique_ptr<Win32HtmlWindow> Create(HtmlWindowOptions options,
                                                   HtmlWindowCallbacks callbacks);
    ~Win32HtmlWindow() override;
    Win32HtmlWindow(const Win32HtmlWindow&) = delete;
    Win32HtmlWindow& operator=(const Win32HtmlWindow&) = delete;

    int Run() override;
    void Quit(int exitCode) override;
    void SetInjectedValue(int value) override;
    bool EvaluateScript(const std::string& script) override;
    void ArmTimer(int id, unsigned milliseconds) override;
    void CancelTimer(int id) override;
    void Post(std::function<void()> work) override;
    void SetIcon(std::span<const std::uint8_t> png, bool big) override;
    int ShowTaskDialog(const TaskDialogPrompt& prompt) override;
    int ShowMessageBox(const MessageBoxPrompt& prompt) override;

    HWND Window() const { return dialog_; }
    // What the browser control asks for the page's `external`, context menu, host flags and keys.
    IDocHostUIHandler* DocumentHost() const { return site_.Get(); }

private:
    struct PromptWait;
    // OLE on the user-interface thread for as long as the window lives: the first member, so it
    // ends after everything that uses it.
    struct OleSession {
        OleSession();
        ~OleSession();
        const bool started;
    };

    Win32HtmlWindow(HtmlWindowOptions options, HtmlWindowCallbacks callbacks);
    bool CreateDialogWindow();
    bool EmbedBrowser();
    void ReleaseBrowser();
    void LoadProgramIcons();
    bool IsUiThread() const override;
    std::uintptr_t StartTimer(std::uintptr_t serial, unsigned milliseconds) override;
    void StopTimer(std::uintptr_t handle) override;
    bool GivenToBrowser(MSG& message);
    void MarkClosed();

    void OnNavigationStarted();
    void OnDocumentComplete();
    HRESULT RunScript(const std::string& script);
    void OnPageCall(std::string_view method, int argument);

    void OnTimerMessage(UINT_PTR timer);
    void RunOnePosted();
    void ReplaceIcon(HICON icon, bool big);

    int ShowPrompt(const std::function<int(HWND owner)>& show, int unavailable);

    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    const OleSession ole_;
    HtmlWindowOptions options_;
    HtmlWindowCallbacks callbacks_;
    const DWORD uiThread_;
    HWND dialog_ = nullptr;
    HICON bigIcon_ = nullptr;  // owned
    HICON smallIcon_ = nullptr;
    std::unique_ptr<html_window::ProtocolRegistration> protocol_;
    Microsoft::WRL::ComPtr<html_window::ExternalDispatch> external_;
    Microsoft::WRL::ComPtr<html_window::BrowserSite> site_;
    Microsoft::WRL::ComPtr<html_window::BrowserEvents> events_;
    Microsoft::WRL::ComPtr<IOleObject> browserObject_;
    Microsoft::WRL::ComPtr<IWebBrowser2> browser_;
    Microsoft::WRL::ComPtr<IOleInPlaceActiveObject> activeObject_;
    DWORD eventsCookie_ = 0;
    int injectedValue_ = -1;
    bool documentLoaded_ = false;
    html_window::Timers timers_{*this};

    std::mutex mutex_;  // posted work, the end of the loop and the prompts waiting for an answer
    std::condition_variable promptsGone_;
    std::deque<std::function<void()>> posted_;
    bool quitting_ = false;
    bool closed_ = false;
    int exitCode_ = 0;
    std::set<PromptWait*> prompts_;
};

}  // namespace platform
