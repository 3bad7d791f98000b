// The Win32 window on a virtual display under Wine (which has no HTML engine, so no page loads):
// the dialog's size, caption and icons, `external` as the browser control gets it, one-shot
// timers from any thread, posted work, prompts answered on the user-interface thread and on a
// worker, and the end of the loop.
// windows.h comes first: commctrl.h builds on it.
#include <windows.h>
// The task dialog's messages.
#include <commctrl.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/windows/html_window_win32.h"
#include "res/program_icon.h"
#include "res/version.h"

namespace platform {
namespace {

using Microsoft::WRL::ComPtr;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr UINT kTimeLimit = 0x7fff;  // a dialog timer of the test's own: the run took too long

void CALLBACK EndTooLongRun(HWND window, UINT, UINT_PTR, DWORD) {
    KillTimer(window, kTimeLimit);
    PostQuitMessage(99);
}

class HtmlWindowWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        HtmlWindowOptions options;
        options.caption = std::string(res::kDialogCaption);
        options.width = res::kDialogWidth;
        options.height = res::kDialogHeight;
        options.externalMethods = {"install",     "fix",       "check", "stop",
                                   "setusertype", "uninstall", "link"};
        options.valueMethod = "getusertype";
        HtmlWindowCallbacks callbacks;
        callbacks.resource = [](std::string_view) { return std::nullopt; };
        callbacks.onExternal = [this](std::string_view method, int argument) {
            calls_.push_back(std::string(method) + "(" + std::to_string(argument) + ")");
        };
        callbacks.onTimer = [this](int id) { onTimer_(id); };
        window_ = Win32HtmlWindow::Create(options, callbacks);
        ASSERT_TRUE(window_) << "the window could not be created (is there a display?)";
    }

    // Runs the window until it quits, or for at most 20 s (exit code 99).
    int RunWithLimit() {
        SetTimer(window_->Window(), kTimeLimit, 20000, EndTooLongRun);
        return window_->Run();
    }

    // Calls `name` of the page's `external` as the browser control would.
    HRESULT CallExternal(const wchar_t* name, std::vector<VARIANT> arguments, VARIANT* result) {
        ComPtr<IDispatch> external;
        if (window_->DocumentHost()->GetExternal(&external) != S_OK)
            return E_FAIL;
        DISPID id = DISPID_UNKNOWN;
        auto* text = const_cast<LPOLESTR>(name);
        const HRESULT found = external->GetIDsOfNames(IID_NULL, &text, 1, 0, &id);
        if (FAILED(found))
            return found;
        DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
        return external->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, result, nullptr,
                                nullptr);
    }

    std::unique_ptr<Win32HtmlWindow> window_;
    std::vector<std::string> calls_;
    std::function<void(int)> onTimer_ = [](int) {};
};

std::wstring Caption(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

TEST_F(HtmlWindowWin32Test, DialogHasItsSizeCaptionAndIcons) {
    const std::optional<res::Icon> icon = res::LoadIconResource(res::IDR_MAINFRAME);
    ASSERT_TRUE(icon);
    window_->SetIcon(icon->big, true);
    window_->SetIcon(icon->small, false);
    const std::uint8_t notPng[] = {1, 2, 3};
    window_->SetIcon(notPng, true);  // leaves the icon as it was

    const HWND dialog = window_->Window();
    RECT place;
    ASSERT_TRUE(GetWindowRect(dialog, &place));
    EXPECT_EQ(place.right - place.left, 836);
    EXPECT_EQ(place.bottom - place.top, 593);
    EXPECT_EQ(Caption(dialog), html_window::Wide(res::kDialogCaption));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_MAXIMIZEBOX),
              static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX))
        << "caption, window menu and minimise box; no resizing frame, no maximise box";
    EXPECT_TRUE(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    for (const WPARAM kind : {ICON_BIG, ICON_SMALL}) {
        auto* shown = reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, kind, 0));
        ICONINFO info{};
        ASSERT_TRUE(shown && GetIconInfo(shown, &info)) << "icon kind " << kind;
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(kind == ICON_BIG ? SM_CXICON : SM_CXSMICON));
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    EXPECT_FALSE(window_->EvaluateScript("1;")) << "no page has loaded";
}

TEST_F(HtmlWindowWin32Test, ExternalReachesTheProgramWithTheInjectedValue) {
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_I4;
    argument.lVal = 3;
    VARIANT result;
    VariantInit(&result);
    window_->SetInjectedValue(2);
    EXPECT_EQ(CallExternal(L"install", {argument}, nullptr), S_OK);
    EXPECT_EQ(CallExternal(L"getusertype", {}, &result), S_OK);
    EXPECT_EQ(result.lVal, 2);
    window_->SetInjectedValue(0);
    EXPECT_EQ(CallExternal(L"getusertype", {}, &result), S_OK);
    EXPECT_EQ(result.lVal, 0);
    argument.lVal = 1;
    EXPECT_EQ(CallExternal(L"link", {argument}, nullptr), S_OK);
    EXPECT_EQ(CallExternal(L"nestoraTestReport", {argument}, nullptr), DISP_E_UNKNOWNNAME)
        << "only a window with a test script has the report method";
    window_->Quit(0);
    EXPECT_EQ(CallExternal(L"stop", {argument}, nullptr), S_OK);
    EXPECT_THAT(calls_, ElementsAre("install(3)", "link(1)")) << "no page call once quitting";
}

// Once timers 1 and 3 have fired, timer 4 gives a replaced or cancelled arming time to fire
// too; the order of 1 and 3 is left to the loop, which may find both due at once.
TEST_F(HtmlWindowWin32Test, TimersAreOneShotAndRearmingReplacesThePendingOne) {
    std::vector<int> fired;
    onTimer_ = [&](int id) {
        fired.push_back(id);
        const auto count = [&](int which) { return std::count(fired.begin(), fired.end(), which); };
        if (id == 4)
            window_->Quit(7);
        else if (count(1) == 1 && count(3) == 1)
            window_->ArmTimer(4, 200);
    };
    window_->ArmTimer(1, 50);
    window_->ArmTimer(1, 100);  // replaces the first arming: fires once
    window_->ArmTimer(2, 60);
    window_->CancelTimer(2);
    std::thread worker([this] { window_->ArmTimer(3, 300); });
    worker.join();
    EXPECT_EQ(RunWithLimit(), 7);
    EXPECT_THAT(fired, UnorderedElementsAre(1, 3, 4));
}

TEST_F(HtmlWindowWin32Test, WorkPostedFromAnyThreadRunsInOrderOnTheWindowsThread) {
    const DWORD uiThread = GetCurrentThreadId();
    std::vector<int> ran;
    std::thread worker([&] {
        for (int step = 1; step <= 3; ++step) {
            window_->Post([&, step] {
                EXPECT_EQ(GetCurrentThreadId(), uiThread);
                ran.push_back(step);
                if (step == 3)
                    window_->Quit(0);
            });
        }
    });
    worker.join();
    EXPECT_EQ(RunWithLimit(), 0);
    EXPECT_THAT(ran, ElementsAre(1, 2, 3));
}

TEST_F(HtmlWindowWin32Test, ClosingTheWindowEndsTheLoopWithZero) {
    window_->Post([this] { PostMessageW(window_->Window(), WM_SYSCOMMAND, SC_CLOSE, 0); });
    EXPECT_EQ(RunWithLimit(), 0);
    window_->Post([] { ADD_FAILURE() << "work posted after the end ran"; });
}

// A prompt's window once it shows: a top-level dialog of this process with that caption.
HWND FindPrompt(const wchar_t* caption) {
    return FindWindowW(L"#32770", caption);
}

TEST_F(HtmlWindowWin32Test, PromptsAnswerWorkersAndTheUserInterfaceThread) {
    std::atomic<int> workerAnswer{0};
    int uiAnswer = 0;
    std::thread worker([&] {
        workerAnswer = window_->ShowTaskDialog(
            {"from worker", "instruction", "content", {{6, "continue"}, {7, "stop"}}});
        window_->Post([&] {
            uiAnswer = window_->ShowMessageBox({"question", "from ui", true});
            window_->Quit(0);
        });
    });
    // Each prompt is answered as soon as it shows: the second command link of the task dialog,
    // "Yes" of the message box.
    onTimer_ = [&](int id) {
        if (HWND task = FindPrompt(L"from worker"))
            PostMessageW(task, TDM_CLICK_BUTTON, 7, 0);
        else if (HWND box = FindPrompt(L"from ui"))
            PostMessageW(box, WM_COMMAND, IDYES, 0);
        window_->ArmTimer(id, 50);
    };
    window_->ArmTimer(1, 50);
    EXPECT_EQ(RunWithLimit(), 0);
    worker.join();
    EXPECT_EQ(workerAnswer, 7);
    EXPECT_EQ(uiAnswer, 6);
}

TEST_F(HtmlWindowWin32Test, PromptsOpenWhenTheLoopEndsGetTheUnavailableAnswer) {
    std::atomic<int> workerAnswer{0};
    int uiAnswer = 1;
    std::thread worker([&] {
        workerAnswer = window_->ShowTaskDialog({"never answered", "i", "c", {{6, "a"}}});
    });
    window_->Post([&] { uiAnswer = window_->ShowMessageBox({"open at the end", "ui", true}); });
    // Once both show, the loop is told to end.
    onTimer_ = [&](int id) {
        if (FindPrompt(L"never answered") && FindPrompt(L"ui"))
            window_->Quit(5);
        else
            window_->ArmTimer(id, 50);
    };
    window_->ArmTimer(1, 50);
    EXPECT_EQ(RunWithLimit(), 5);
    worker.join();
    EXPECT_EQ(workerAnswer, -1);
    EXPECT_EQ(uiAnswer, 0);
    EXPECT_EQ(window_->ShowMessageBox({"late", "late", false}), 0);
    EXPECT_EQ(window_->ShowTaskDialog({"late", "late", "late", {}}), -1);
}

}  // namespace
}  // namespace platform
