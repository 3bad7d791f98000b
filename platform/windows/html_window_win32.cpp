/*
 * Builds the HTML window on Win32 from a dialog made out of an in-memory template, with the
 * WebBrowser control embedded through the site, and runs the thread's message loop, which offers
 * keys to the control before dispatching them. Posted work, timers and the end of the loop all
 * arrive as messages to the dialog, so their handlers run on the user-interface thread inside
 * HandleMessage. State that other threads touch (the posted queue, the quitting and closed flags,
 * the exit code and the waiting prompts) is guarded by mutex_. Create needs OLE first, then the
 * dialog, then the browser, because the site is handed the dialog's window.
 */
#include "platform/windows/html_window_win32.h"

#include <commctrl.h>
#include <mshtml.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/windows/html_window_com.h"

namespace platform {
namespace {

using html_window::OwnedBstr;
using html_window::Wide;
using Microsoft::WRL::ComPtr;

// Post sends one of these for each piece of work it queues, and RunOnePosted takes one piece per
// message.
constexpr UINT kPostedMessage = WM_APP + 1;  // one piece of posted work waits
// Quit may run on any thread, so it posts this to the dialog; the dialog procedure then calls
// PostQuitMessage on the user-interface thread, whose GetMessageW loop is the one that has to end.
constexpr UINT kQuitMessage = WM_APP + 2;    // the loop ends
constexpr WORD kIconResource = 128;

// The window before the page is shown: a pop-up dialog with caption, window menu, minimise box
// and modal frame, with a taskbar button, and no controls. Its size is set once it exists.
std::vector<WORD> DialogTemplate(const std::wstring& caption) {
    DLGTEMPLATE header{};
    header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT;
    header.dwExtendedStyle = WS_EX_APPWINDOW;
    // Dialog units; CreateDialogWindow replaces this size with the options' pixel size.
    header.cx = 355;
    header.cy = 233;
    // DLGTEMPLATE is packed to 2 bytes (18 bytes, nine words), so it is copied whole into the word
    // array. The variable-length parts follow it, and the template declares no controls.
    std::vector<WORD> words(sizeof header / sizeof(WORD));
    std::memcpy(words.data(), &header, sizeof header);
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    // DS_SETFONT requires the point size and face name to follow the caption's terminator.
    words.insert(words.end(), caption.begin(), caption.end());
    words.push_back(0);
    words.push_back(9);  // font size in points
    const std::wstring font = L"MS Shell Dlg";
    words.insert(words.end(), font.begin(), font.end());
    words.push_back(0);
    return words;
}

// The window's place: centred in the work area of its monitor.
RECT CentredRect(HWND window, int width, int height) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // Example: a work area 1920 wide and a width of 800 give left = 1920 - 800 = 1120, halved to
    // 560. A window wider than the work area gets an offset of 0 and aligns with the work area's
    // left edge.
    const LONG left = work.left + std::max<LONG>(0, (work.right - work.left - width) / 2);
    const LONG top = work.top + std::max<LONG>(0, (work.bottom - work.top - height) / 2);
    return {left, top, left + width, top + height};
}

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Task dialogs exist from Windows Vista on, in version 6 of the common controls, which the
// program's manifest asks for.
TaskDialogIndirectFunction FindTaskDialog() {
    // A static local is initialised once, and thread-safely. The library is never freed, so the
    // pointer stays valid; it is null when comctl32 lacks the entry.
    static const TaskDialogIndirectFunction function = [] {
        HMODULE controls = LoadLibraryW(L"comctl32.dll");
        void* entry = controls
                          ? reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect"))
                          : nullptr;
        return reinterpret_cast<TaskDialogIndirectFunction>(entry);
    }();
    return function;
}

// Returns the chosen button's id, or -1 when task dialogs are unavailable or the call fails.
int RunTaskDialog(const TaskDialogPrompt& prompt, HWND owner) {
    const TaskDialogIndirectFunction show = FindTaskDialog();
    if (!show)
        return -1;
    const std::wstring title = Wide(prompt.title);
    const std::wstring instruction = Wide(prompt.instruction);
    const std::wstring content = Wide(prompt.content);
    // Every wide string is built before any pointer into it is taken; pushing to texts after
    // taking c_str() could reallocate and leave the buttons pointing at freed text.
    std::vector<std::wstring> texts;
    for (const auto& button : prompt.commandButtons)
        texts.push_back(Wide(button.second));
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (size_t index = 0; index < texts.size(); ++index)
        buttons.push_back({prompt.commandButtons[index].first, texts[index].c_str()});
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_USE_COMMAND_LINKS | TDF_EXPAND_FOOTER_AREA;
    config.pszWindowTitle = title.c_str();
    config.pszMainInstruction = instruction.c_str();
    config.pszContent = content.c_str();
    config.pszFooter = L"";
    config.cButtons = static_cast<UINT>(buttons.size());
    // With no buttons, cButtons is 0 and no array is passed.
    config.pButtons = buttons.empty() ? nullptr : buttons.data();
    int chosen = 0;
    return SUCCEEDED(show(&config, &chosen, nullptr, nullptr)) ? chosen : -1;
}

int RunMessageBox(const MessageBoxPrompt& prompt, HWND owner) {
    return MessageBoxW(owner, Wide(prompt.text).c_str(), Wide(prompt.caption).c_str(),
                       prompt.yesNo ? MB_YESNO : MB_OK | MB_ICONINFORMATION);
}

// A worker's thread gets a message queue, so that the window can end its prompt.
void EnsureMessageQueue() {
    MSG message;
    // Peeking forces the thread's queue to exist. Without a queue, PostThreadMessageW to this
    // thread fails, and Quit could not end the prompt.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

// The request to end a worker's prompt is not left for the worker's own loops.
void DiscardQuitRequests() {
    MSG message;
    // Drains all of them: Quit and MarkClosed may each have posted one.
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

bool IsPng(std::span<const std::uint8_t> image) {
    constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Strictly greater, so a buffer holding only the signature is rejected.
    return image.size() > sizeof kSignature &&
           std::equal(std::begin(kSignature), std::end(kSignature), image.begin());
}

int IconSize(bool big) {
    return GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
}

}  // namespace

// Lives on ShowPrompt's stack; prompts_ holds its address only while the prompt is shown.
struct Win32HtmlWindow::PromptWait {
    DWORD thread;
};

// OleInitialize returns S_FALSE on an already initialised thread; that still counts as success and
// still needs its matching OleUninitialize.
Win32HtmlWindow::OleSession::OleSession() : started(SUCCEEDED(OleInitialize(nullptr))) {}

Win32HtmlWindow::OleSession::~OleSession() {
    if (started)
        OleUninitialize();
}

std::unique_ptr<Win32HtmlWindow> Win32HtmlWindow::Create(HtmlWindowOptions options,
                                                         HtmlWindowCallbacks callbacks) {
    std::unique_ptr<Win32HtmlWindow> window(
        new Win32HtmlWindow(std::move(options), std::move(callbacks)));
    // On any failure, the unique_ptr destroys the partly built window, and the destructor copes
    // with members that are still null.
    if (!window->ole_.started || !window->CreateDialogWindow() || !window->EmbedBrowser())
        return nullptr;
    return window;
}

Win32HtmlWindow::Win32HtmlWindow(HtmlWindowOptions options, HtmlWindowCallbacks callbacks)
    : options_(std::move(options)),
      callbacks_(std::move(callbacks)),
      uiThread_(GetCurrentThreadId()) {}

Win32HtmlWindow::~Win32HtmlWindow() {
    // Closes first, so no further work is queued and waiting workers receive WM_QUIT. The wait
    // then keeps the PromptWait pointers and mutex_ alive until each ShowPrompt has unregistered.
    MarkClosed();
    {
        std::unique_lock lock(mutex_);
        promptsGone_.wait(lock, [this] { return prompts_.empty(); });
    }
    timers_.StopAll();
    // The browser is released while the dialog it is activated in still exists.
    ReleaseBrowser();
    if (dialog_)
        DestroyWindow(dialog_);
    for (HICON icon : {bigIcon_, smallIcon_}) {
        if (icon)
            DestroyIcon(icon);
    }
}

bool Win32HtmlWindow::CreateDialogWindow() {
    const std::vector<WORD> layout = DialogTemplate(Wide(options_.caption));
    // `this` travels as the init parameter, so DialogProcedure can store it at WM_INITDIALOG. The
    // dialog is modeless, and its messages come through Run's loop.
    dialog_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                         reinterpret_cast<const DLGTEMPLATE*>(layout.data()),
                                         nullptr, DialogProcedure, reinterpret_cast<LPARAM>(this));
    if (!dialog_)
        return false;
    const RECT place = CentredRect(dialog_, options_.width, options_.height);
    SetWindowPos(dialog_, nullptr, place.left, place.top, options_.width, options_.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    LoadProgramIcons();
    return true;
}

// The icon resource of the program file, when it has one; SetIcon may replace it.
void Win32HtmlWindow::LoadProgramIcons() {
    // The big icon first, then the small one, at the system's icon sizes (for example 32 and 16
    // pixels at 96 DPI).
    for (const bool big : {true, false}) {
        const int size = IconSize(big);
        auto* icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                   MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                   size, size, LR_DEFAULTCOLOR));
        if (icon)
            ReplaceIcon(icon, big);
    }
}

bool Win32HtmlWindow::EmbedBrowser() {
    html_window::ExternalHandlers handlers;
    handlers.call = [this](std::string_view method, int argument) { OnPageCall(method, argument); };
    // Read at each request, so a later SetInjectedValue changes what the page sees.
    handlers.value = [this] { return injectedValue_; };
    if (!options_.testScript.empty()) {
        // The report handler exists only when a test script is configured.
        handlers.report = [this](std::string_view text) {
            if (callbacks_.onTestReport)
                callbacks_.onTestReport(text);
        };
    }
    external_.Attach(new html_window::ExternalDispatch(options_.externalMethods,
                                                       options_.valueMethod, std::move(handlers)));
    // The external dispatch is made before the site, because the site hands it out as the page's
    // `external`.
    site_.Attach(new html_window::BrowserSite(dialog_, external_));
    protocol_ = html_window::ProtocolRegistration::Register(callbacks_.resource);
    if (!protocol_)
        return false;
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&browserObject_))))
        return false;
    auto* clientSite = static_cast<IOleClientSite*>(site_.Get());
    // The client site must be set before activation; browser_ is the control's IWebBrowser2 view,
    // used for navigation and scripts.
    if (FAILED(browserObject_->SetClientSite(clientSite)) || FAILED(browserObject_.As(&browser_)))
        return false;
    RECT client;
    GetClientRect(dialog_, &client);
    // In-place activation in the client area; the control queries the site's window context during
    // this call.
    if (FAILED(browserObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, dialog_,
                                      &client)))
        return false;
    // A file dropped on the window would replace the page.
    browser_->put_RegisterAsDropTarget(VARIANT_FALSE);
    // May stay null, in which case GivenToBrowser offers keys to no one.
    browserObject_.As(&activeObject_);

    ComPtr<IUnknown> identity;
    // The control's IUnknown is its COM identity, against which the events object compares the
    // frame of each event.
    browserObject_.As(&identity);
    events_.Attach(new html_window::BrowserEvents(
        identity, {[this] { OnNavigationStarted(); }, [this] { OnDocumentComplete(); }}));
    ComPtr<IConnectionPointContainer> points;
    ComPtr<IConnectionPoint> point;
    // The cookie is kept for the Unadvise in ReleaseBrowser.
    return SUCCEEDED(browserObject_.As(&points)) &&
           SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)) &&
           SUCCEEDED(point->Advise(static_cast<IDispatch*>(events_.Get()), &eventsCookie_));
}

void Win32HtmlWindow::ReleaseBrowser() {
    if (events_) {
        ComPtr<IConnectionPointContainer> points;
        ComPtr<IConnectionPoint> point;
        // A zero cookie means Advise never succeeded, so there is nothing to unadvise.
        if (eventsCookie_ && SUCCEEDED(browserObject_.As(&points)) &&
            SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)))
            point->Unadvise(eventsCookie_);
        // Detached even when unadvising fails, so events that still arrive no longer reach this
        // window's handlers.
        events_->Detach();
    }
    activeObject_.Reset();
    if (browserObject_) {
        ComPtr<IOleInPlaceObject> inPlace;
        if (SUCCEEDED(browserObject_.As(&inPlace)))
            inPlace->InPlaceDeactivate();
        browserObject_->Close(OLECLOSE_NOSAVE);
        // Clearing the client site makes the control drop its reference to the site.
        browserObject_->SetClientSite(nullptr);
    }
    browser_.Reset();
    browserObject_.Reset();
    // References to the site or the external dispatch may outlive this call; detaching stops them
    // from handing out the window or calling back into it.
    if (site_)
        site_->Detach();
    if (external_)
        external_->Detach();
    protocol_.reset();
}

bool Win32HtmlWindow::IsUiThread() const {
    return GetCurrentThreadId() == uiThread_;
}

// --- the loop ---

int Win32HtmlWindow::Run() {
    ShowWindow(dialog_, SW_SHOWNORMAL);
    UpdateWindow(dialog_);
    VARIANT none;
    VariantInit(&none);
    // The four optional Navigate arguments are passed as empty VARIANTs.
    browser_->Navigate(OwnedBstr(html_window::PageUrl(options_.startPage)).get(), &none, &none,
                       &none, &none);
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!GivenToBrowser(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Work posted from now on is dropped. The exit code is read under the lock because Quit may
    // set it from another thread.
    MarkClosed();
    ShowWindow(dialog_, SW_HIDE);
    std::lock_guard lock(mutex_);
    return exitCode_;
}

// Keys go to the browser first, so that it moves the focus within the page; the browser's own
// shortcut keys go nowhere.
bool Win32HtmlWindow::GivenToBrowser(MSG& message) {
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST)
        return false;
    // Returning true here swallows the key: it is neither translated nor dispatched.
    if (html_window::IsBrowserShortcut(message))
        return true;
    // S_OK means the control consumed the key; any other result lets the loop dispatch it
    // normally.
    return activeObject_ && activeObject_->TranslateAccelerator(&message) == S_OK;
}

void Win32HtmlWindow::Quit(int exitCode) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        // The first code wins: a later Quit(1) after Quit(0) still exits with 0.
        if (!quitting_)
            exitCode_ = exitCode;
        quitting_ = true;
        for (const PromptWait* wait : prompts_) {
            // A prompt on the user-interface thread ends through kQuitMessage instead, as
            // described at ShowPrompt.
            if (wait->thread != uiThread_)
                PostThreadMessageW(wait->thread, WM_QUIT, 0, 0);
        }
    }
    PostMessageW(dialog_, kQuitMessage, 0, 0);
}

// Runs both at the end of Run and in the destructor; a second call only posts WM_QUIT again to
// workers still waiting.
void Win32HtmlWindow::MarkClosed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    posted_.clear();
    for (const PromptWait* wait : prompts_) {
        if (wait->thread != uiThread_)
            PostThreadMessageW(wait->thread, WM_QUIT, 0, 0);
    }
}

INT_PTR CALLBACK Win32HtmlWindow::DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Messages that arrive before WM_INITDIALOG find a zero user-data value, so self is null
        // and they get the default handling.
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        return TRUE;
    }
    auto* self = reinterpret_cast<Win32HtmlWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self && self->HandleMessage(message, wParam, lParam) ? TRUE : FALSE;
}

bool Win32HtmlWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_TIMER:
            OnTimerMessage(wParam);
            return true;
        case kPostedMessage:
            RunOnePosted();
            return true;
        case kQuitMessage:
            PostQuitMessage(0);
            return true;
        // Closing only asks the loop to end; the window itself is destroyed in the destructor.
        case WM_CLOSE:
            Quit(0);
            return true;
        default:
            return false;
    }
}

// --- page and script ---

void Win32HtmlWindow::OnNavigationStarted() {
    // Until the document completes, EvaluateScript refuses to run anything.
    documentLoaded_ = false;
}

void Win32HtmlWindow::OnDocumentComplete() {
    documentLoaded_ = true;
    RECT client;
    GetClientRect(dialog_, &client);
    // UI activation after each load gives the page the focus and the keyboard.
    browserObject_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(site_.Get()),
                           0, dialog_, &client);
    if (callbacks_.onDocumentComplete)
        callbacks_.onDocumentComplete();
    if (!options_.testScript.empty()) {
        // Defines a page function that forwards any value, converted with String, to external's
        // report method, and then runs the test script.
        RunScript(std::string("window.nestoraTestReport = function(text) { external.") +
                  std::string(html_window::ExternalDispatch::kReportMethod) +
                  "(String(text)); };\n" + options_.testScript);
    }
}

void Win32HtmlWindow::OnPageCall(std::string_view method, int argument) {
    {
        std::lock_guard lock(mutex_);
        // The check happens under the lock, but the callback runs after it is released, so the
        // callback may call Post or Quit, which lock the same non-recursive mutex.
        if (closed_ || quitting_)
            return;
    }
    if (callbacks_.onExternal)
        callbacks_.onExternal(method, argument);
}

void Win32HtmlWindow::SetInjectedValue(int value) {
    injectedValue_ = value;
}

bool Win32HtmlWindow::EvaluateScript(const std::string& script) {
    return documentLoaded_ && SUCCEEDED(RunScript(script));
}

// The script runs in the page's window, as the page's own scripts do.
HRESULT Win32HtmlWindow::RunScript(const std::string& script) {
    ComPtr<IDispatch> document;
    ComPtr<IHTMLDocument2> html;
    ComPtr<IHTMLWindow2> window;
    if (FAILED(browser_->get_Document(&document)) || !document || FAILED(document.As(&html)) ||
        FAILED(html->get_parentWindow(&window)) || !window)
        return E_FAIL;
    VARIANT result;
    VariantInit(&result);
    // The script's result is discarded; only whether it ran is returned.
    const HRESULT ran =
        window->execScript(OwnedBstr(Wide(script)).get(), OwnedBstr(L"JScript").get(), &result);
    VariantClear(&result);
    return ran;
}

// --- timers and posted work ---

void Win32HtmlWindow::ArmTimer(int id, unsigned milliseconds) {
    timers_.Arm(id, milliseconds);
}

void Win32HtmlWindow::CancelTimer(int id) {
    timers_.Cancel(id);
}

// The dialog's timer is named by the arming's serial number, which its message carries.
std::uintptr_t Win32HtmlWindow::StartTimer(std::uintptr_t serial, unsigned milliseconds) {
    // The serial doubles as the dialog's timer id, and a return of 0 tells the timer loop that the
    // start failed.
    return SetTimer(dialog_, serial, milliseconds, nullptr) ? serial : 0;
}

void Win32HtmlWindow::StopTimer(std::uintptr_t handle) {
    KillTimer(dialog_, handle);
}

// A window timer repeats: it is stopped at its first tick.
void Win32HtmlWindow::OnTimerMessage(UINT_PTR timer) {
    // Killed before Tick so it fires only once; when Tick returns no id, nothing is called.
    KillTimer(dialog_, timer);
    const std::optional<int> id = timers_.Tick(timer);
    if (id && callbacks_.onTimer)
        callbacks_.onTimer(*id);
}

// One message per piece of work, so that each runs after the handler that is running.
void Win32HtmlWindow::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        posted_.push_back(std::move(work));
    }
    // Posted outside the lock, so an item queued just before MarkClosed may find the queue already
    // cleared.
    PostMessageW(dialog_, kPostedMessage, 0, 0);
}

void Win32HtmlWindow::RunOnePosted() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        // Empty when MarkClosed cleared the queue after this message was posted.
        if (posted_.empty())
            return;
        work = std::move(posted_.front());
        posted_.pop_front();
    }
    // Runs outside the lock, so the work may itself Post or Quit.
    work();
}

// --- icon ---

void Win32HtmlWindow::SetIcon(std::span<const std::uint8_t> png, bool big) {
    if (!IsPng(png))
        return;
    const int size = IconSize(big);
    HICON icon =
        CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()),
                                 TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    if (icon)
        ReplaceIcon(icon, big);
}

void Win32HtmlWindow::ReplaceIcon(HICON icon, bool big) {
    HICON& slot = big ? bigIcon_ : smallIcon_;
    // The new icon is installed before the old one is destroyed, so the window never refers to a
    // destroyed icon.
    SendMessageW(dialog_, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    if (slot)
        DestroyIcon(slot);
    slot = icon;
}

// --- prompts ---

int Win32HtmlWindow::ShowTaskDialog(const TaskDialogPrompt& prompt) {
    // -1 stands for "no answer" here, matching RunTaskDialog's failure value; the message box uses
    // 0, MessageBoxW's failure value.
    return ShowPrompt([&prompt](HWND owner) { return RunTaskDialog(prompt, owner); }, -1);
}

int Win32HtmlWindow::ShowMessageBox(const MessageBoxPrompt& prompt) {
    return ShowPrompt([&prompt](HWND owner) { return RunMessageBox(prompt, owner); }, 0);
}

// On the user-interface thread the prompt is modal to the window; a worker shows its own,
// without owner. The end of the loop ends every prompt: the window's own through the loop's
// quit message, which the prompt's loop passes on, a worker's through a quit message sent to
// its thread.
int Win32HtmlWindow::ShowPrompt(const std::function<int(HWND owner)>& show, int unavailable) {
    const bool onUi = IsUiThread();
    PromptWait wait{GetCurrentThreadId()};
    if (!onUi)
        EnsureMessageQueue();
    {
        std::lock_guard lock(mutex_);
        // Once quitting has begun, no new prompt is shown.
        if (closed_ || quitting_)
            return unavailable;
        prompts_.insert(&wait);
    }
    // Shown outside the lock, since it blocks until the user answers or the prompt is ended.
    const int answer = show(onUi ? dialog_ : nullptr);
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        prompts_.erase(&wait);
        // An answer given while the window was quitting is discarded, for example a click that
        // lands just after Quit.
        ended = closed_ || quitting_;
        promptsGone_.notify_all();
    }
    if (!onUi)
        DiscardQuitRequests();
    return ended ? unavailable : answer;
}

std::unique_ptr<HtmlWindow> CreateHtmlWindow(HtmlWindowOptions options,
                                             HtmlWindowCallbacks callbacks) {
    return Win32HtmlWindow::Create(std::move(options), std::move(callbacks));
}

}  // namespace platform
