// The HTML window over GTK 3 and WebKitGTK 4.1. Only this file and its source see GTK and WebKit.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/html_window.h"
#include "platform/html_window_timers.h"

// Opaque declarations under the GLib type names, so code that includes this header can hold these
// pointers without the GTK or WebKit headers.
typedef struct _GMainLoop GMainLoop;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkDialog GtkDialog;
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GdkEventKey GdkEventKey;
typedef union _GdkEvent GdkEvent;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitHitTestResult WebKitHitTestResult;

namespace platform {

// The TimerLoop base is private: only timers_ calls back through IsUiThread, StartTimer and
// StopTimer, which turn ArmTimer and CancelTimer from any thread into one-shot timers. Arming an
// id again replaces the timer still pending for it.
class GtkHtmlWindow : public HtmlWindow, private html_window::TimerLoop {
public:
    // GTK must have been initialised on the calling thread.
    GtkHtmlWindow(HtmlWindowOptions options, HtmlWindowCallbacks callbacks);
    ~GtkHtmlWindow() override;
    GtkHtmlWindow(const GtkHtmlWindow&) = delete;
    GtkHtmlWindow& operator=(const GtkHtmlWindow&) = delete;

    // Blocks on the main loop until Quit is called, and returns the exit code that was given to
    // Quit.
    int Run() override;
    void Quit(int exitCode) override;
    void SetInjectedValue(int value) override;
    bool EvaluateScript(const std::string& script) override;
    void ArmTimer(int id, unsigned milliseconds) override;
    void CancelTimer(int id) override;
    // Queues work to run on the user-interface thread, and may be called from any thread.
    void Post(std::function<void()> work) override;
    void SetIcon(std::span<const std::uint8_t> png, bool big) override;
    // Both prompts can be called from a worker or from the user-interface thread. A worker blocks
    // until the prompt is answered or the window closes.
    int ShowTaskDialog(const TaskDialogPrompt& prompt) override;
    int ShowMessageBox(const MessageBoxPrompt& prompt) override;

private:
    // One worker's wait for an answer. It is registered in prompts_ under mutex_, so closing the
    // window can wake it through answered_.
    struct PromptWait;
    struct TimerTick;

    bool IsUiThread() const override;
    std::uintptr_t StartTimer(std::uintptr_t serial, unsigned milliseconds) override;
    void StopTimer(std::uintptr_t handle) override;
    void MarkClosed();
    std::string ExternalScript() const;
    void InstallUserScripts();
    void Evaluate(const std::string& script);
    // Runs one page call at a time. A call that arrives while pageCallRunning_ is set, for example
    // while the running call shows a prompt, waits in waitingPageCalls_ until that call has
    // returned.
    void DeliverPageCall(std::string method, int argument);
    GtkWidget* NewPromptWindow(const std::string& title, bool owned);
    GtkWidget* BuildTaskDialog(const TaskDialogPrompt& prompt, bool owned);
    GtkWidget* BuildMessageBox(const MessageBoxPrompt& prompt, bool owned);
    // build receives whether the prompt is owned by the window. closedResult and unavailable are
    // the answers returned when there is no reply from the dialog.
    int ShowPrompt(std::function<GtkWidget*(bool owned)> build, int closedResult, int unavailable);

    static void OnResourceRequest(WebKitURISchemeRequest* request, void* data);
    static void OnLoadChanged(WebKitWebView* view, int event, void* data);
    static void OnExternalMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                  void* data);
    static void OnTestMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                              void* data);
    static int OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                             WebKitHitTestResult* hit, void* data);
    static int OnKeyPress(GtkWidget* widget, GdkEventKey* event, void* data);
    static int OnDeleteEvent(GtkWidget* widget, GdkEvent* event, void* data);
    static int OnTimerTick(void* data);
    static void OnPromptResponse(GtkDialog* dialog, int response, void* data);

    HtmlWindowOptions options_;
    HtmlWindowCallbacks callbacks_;
    const std::thread::id uiThread_;
    GMainLoop* loop_;
    WebKitUserContentManager* contentManager_ = nullptr;
    WebKitWebContext* webContext_ = nullptr;
    GtkWidget* webView_ = nullptr;
    GtkWidget* window_ = nullptr;
    GdkPixbuf* bigIcon_ = nullptr;  // owned references
    GdkPixbuf* smallIcon_ = nullptr;
    // The value the page reads through valueMethod. SetInjectedValue replaces it, and later reads
    // by the page see the new value.
    int injectedValue_ = -1;
    bool pageLoading_ = false;
    bool documentLoaded_ = false;
    html_window::Timers timers_{*this};
    std::set<GtkWidget*> openPrompts_;  // UI thread only
    // Page calls that arrived while another one was running; UI thread only.
    std::deque<std::pair<std::string, int>> waitingPageCalls_;
    bool pageCallRunning_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);  // expires with the window

    // Guards the fields below it, which worker threads and the user-interface thread share.
    // answered_ wakes workers waiting on prompts_.
    std::mutex mutex_;  // the end of the loop and the prompts waiting for an answer
    std::condition_variable answered_;
    bool quitting_ = false;
    bool closed_ = false;
    int exitCode_ = 0;
    std::set<PromptWait*> prompts_;
};

}  // namespace platform
