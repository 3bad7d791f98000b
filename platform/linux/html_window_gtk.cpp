// The HTML window over GTK 3 and WebKitGTK: the page comes through the "nestora" URI scheme
// from the resource lookup, `external` is a user script injected at document start whose
// methods post to a script message handler, and everything else runs on the GLib main loop.
#include "platform/linux/html_window_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/text.h"

namespace platform {
namespace {

// The scheme the page is served through; OnResourceRequest answers every request for it.
constexpr const char* kScheme = "nestora";
constexpr const char* kPageUriPrefix = "nestora://page/";
constexpr const char* kExternalHandler = "nestoraExternal";
constexpr const char* kTestHandler = "nestoraTest";
// Prompt results: the button ids passed to gtk_dialog_response and the results given when a prompt
// is closed.
constexpr int kIdCancel = 2;
constexpr int kIdOk = 1;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// What the page needs that the browser does not do by default: no text selection, no
// scroll bars, an arrow cursor, as a dialog shows.
constexpr const char* kDialogStyle =
    "html, body { overflow: hidden !important; -webkit-user-select: none; cursor: default; }";

struct MimeType {
    const char* extension;
    const char* type;
};
// Matched in order by suffix; the first entry whose extension ends the name wins.
constexpr MimeType kMimeTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
};

// For "img/Logo.PNG" the lowered name ends with ".png", giving image/png; a name that matches no
// entry is served as application/octet-stream.
const char* MimeTypeOf(std::string_view name) {
    const std::string lower = AsciiLower(name);
    for (const MimeType& entry : kMimeTypes) {
        const std::string_view extension = entry.extension;
        if (lower.size() >= extension.size() &&
            lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0)
            return entry.type;
    }
    return "application/octet-stream";
}

// Shortcut keys the browser would act on: anything with Control, Alt or Super, the function
// keys and the menu key.
bool IsShortcutKey(const GdkEventKey* event) {
    // Alt is GDK_MOD1_MASK; Super and Meta are masked too, so a shortcut held with any of them is
    // caught.
    const guint modifiers = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
    return (event->state & modifiers) != 0 ||
           (event->keyval >= GDK_KEY_F1 && event->keyval <= GDK_KEY_F35) ||
           event->keyval == GDK_KEY_Menu;
}

// A new pixbuf (owned by the caller) from PNG bytes; null when they do not decode.
GdkPixbuf* DecodePng(std::span<const std::uint8_t> png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return nullptr;
    // The loader is closed even after a failed write, and the image is kept only if both steps
    // succeeded.
    const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The pixbuf belongs to the loader, so it takes its own reference before the loader is
    // released.
    if (image)
        g_object_ref(image);
    g_object_unref(loader);
    return image;
}

// Settings for a page of our own shown alone: no page cache (there is no navigation), drawing
// without hardware acceleration, and neither WebGL nor audio, video or media streams.
WebKitSettings* NewSingleDocumentSettings() {
    return webkit_settings_new_with_settings(
        "enable-page-cache", FALSE, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, "enable-webgl", FALSE, "enable-webaudio", FALSE,
        "enable-media", FALSE, "enable-media-stream", FALSE, "enable-mediasource", FALSE,
        "enable-encrypted-media", FALSE, "enable-webrtc", FALSE, nullptr);
}

}  // namespace

// One prompt waiting for its answer; shared by the asking thread and the dialog's handler.
struct GtkHtmlWindow::PromptWait {
    // Set together with done, under the window's mutex, by OnPromptResponse or MarkClosed.
    int result = 0;
    bool done = false;
    int unavailable = 0;  // the result when the prompt cannot be shown or the window closes
    // Only for a prompt asked on the user-interface thread: the loop ShowPrompt runs until an
    // answer, stopped by OnPromptResponse or Quit.
    GMainLoop* nestedLoop = nullptr;
};

// One timer source's data: the window to call and the serial that timers_.Tick maps back to a
// timer id; the source's destroy function frees it.
struct GtkHtmlWindow::TimerTick {
    GtkHtmlWindow* window;
    std::uintptr_t serial;
};

GtkHtmlWindow::GtkHtmlWindow(HtmlWindowOptions options, HtmlWindowCallbacks callbacks)
    : options_(std::move(options)),
      callbacks_(std::move(callbacks)),
      uiThread_(std::this_thread::get_id()),
      loop_(g_main_loop_new(nullptr, FALSE)) {
    contentManager_ = webkit_user_content_manager_new();
    // Registering the name creates window.webkit.messageHandlers.nestoraExternal in the page, and
    // the detailed signal below receives only that handler's messages.
    webkit_user_content_manager_register_script_message_handler(contentManager_, kExternalHandler);
    g_signal_connect(contentManager_, "script-message-received::nestoraExternal",
                     G_CALLBACK(OnExternalMessage), this);
    // The test handler exists only when a test script is given, so an ordinary page has nowhere to
    // post test reports.
    if (!options_.testScript.empty()) {
        webkit_user_content_manager_register_script_message_handler(contentManager_, kTestHandler);
        g_signal_connect(contentManager_, "script-message-received::nestoraTest",
                         G_CALLBACK(OnTestMessage), this);
    }
    // Installed before the view exists, so the first page load already has window.external.
    InstallUserScripts();

    // A context of its own, so that its scheme handler is this window's. Ephemeral: a page of
    // our own keeps no cookies, storage or disk cache.
    webContext_ = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(webContext_, kScheme, OnResourceRequest, this, nullptr);
    // One local document and nothing else: the smallest caches, and no engine parts the page
    // never uses.
    webkit_web_context_set_cache_model(webContext_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSettings* settings = NewSingleDocumentSettings();
    webView_ =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contentManager_,
                                "web-context", webContext_, "settings", settings, nullptr));
    // The view keeps the settings through its property, so this reference can go.
    g_object_unref(settings);
    gtk_widget_set_size_request(webView_, options_.width, options_.height);
    g_signal_connect(webView_, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
    g_signal_connect(webView_, "load-changed", G_CALLBACK(OnLoadChanged), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options_.caption.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window_), webView_);
    // The toplevel gets key presses before the view, so browser shortcuts can be swallowed here.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
    // Closing the window asks Quit for exit code 0 instead of letting GTK destroy it.
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
}

GtkHtmlWindow::~GtkHtmlWindow() {
    // Marking closed first answers every waiting prompt with its unavailable result and turns Post
    // and Quit into no-ops.
    MarkClosed();
    {
        std::lock_guard lock(mutex_);
        // Resetting lifetime_ expires the weak pointers of work still queued by Post, so its idle
        // callbacks skip that work.
        lifetime_.reset();
    }
    timers_.StopAll();
    // Prompts go before the main window they may be transient for; destroying the toplevel also
    // destroys the web view inside it.
    for (GtkWidget* prompt : openPrompts_)
        gtk_widget_destroy(prompt);
    gtk_widget_destroy(window_);
    for (GdkPixbuf* icon : {bigIcon_, smallIcon_}) {
        if (icon)
            g_object_unref(icon);
    }
    g_object_unref(webContext_);
    g_object_unref(contentManager_);
    g_main_loop_unref(loop_);
}

int GtkHtmlWindow::Run() {
    gtk_widget_show_all(window_);
    const std::string uri = std::string(kPageUriPrefix) + options_.startPage;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webView_), uri.c_str());
    // Blocks until Quit stops the loop; page calls, timers, posted work and prompts all run inside
    // it.
    g_main_loop_run(loop_);
    // After the loop the window counts as closed, so prompts and posted work asked for later are
    // refused at once.
    MarkClosed();
    gtk_widget_hide(window_);
    std::lock_guard lock(mutex_);
    return exitCode_;
}

void GtkHtmlWindow::Quit(int exitCode) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        // Only the first Quit sets the exit code; later calls still stop the loops.
        if (!quitting_)
            exitCode_ = exitCode;
        quitting_ = true;
        for (PromptWait* wait : prompts_) {
            // A nested prompt loop would otherwise keep the user-interface thread inside it, and
            // the main loop could never return.
            if (wait->nestedLoop)
                g_main_loop_quit(wait->nestedLoop);
        }
        // Wakes workers in ShowPrompt, whose wait condition includes quitting_; they return their
        // unavailable result.
        answered_.notify_all();
    }
    g_main_loop_quit(loop_);
}

void GtkHtmlWindow::MarkClosed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (PromptWait* wait : prompts_) {
        // An answer already given stands; only unanswered prompts get the unavailable result.
        if (!wait->done) {
            wait->result = wait->unavailable;
            wait->done = true;
        }
    }
    answered_.notify_all();
}

bool GtkHtmlWindow::IsUiThread() const {
    return std::this_thread::get_id() == uiThread_;
}

// --- page and script ---

std::string GtkHtmlWindow::ExternalScript() const {
    std::string methods;
    // Each method becomes a script string literal, comma-separated, so two methods give a
    // two-element array for forEach.
    for (const std::string& method : options_.externalMethods)
        methods += (methods.empty() ? "" : ",") + ScriptStringLiteral(method);
    // n | 0 makes the argument a 32-bit integer (undefined gives 0), as OnExternalMessage accepts
    // only numbers. The value method returns the value baked in when the script was built until
    // nestoraSetInjectedValue changes it, and window.external is defined non-writable so page
    // script cannot assign over it.
    return "(function() {\n"
           "  var value = " +
           std::to_string(injectedValue_) +
           ";\n"
           "  var handler = window.webkit.messageHandlers." +
           kExternalHandler +
           ";\n"
           "  var external = {};\n"
           "  [" +
           methods +
           "].forEach(function(name) {\n"
           "    external[name] = function(n) { handler.postMessage([name, n | 0]); };\n"
           "  });\n"
           "  external[" +
           ScriptStringLiteral(options_.valueMethod) +
           "] = function() { return value; };\n"
           "  Object.defineProperty(window, 'nestoraSetInjectedValue', {\n"
           "    value: function(v) { value = v | 0; } });\n"
           "  Object.defineProperty(window, 'external', {\n"
           "    value: external, writable: false, configurable: true });\n"
           "})();\n";
}

void GtkHtmlWindow::InstallUserScripts() {
    // Removing everything first makes a repeat call from SetInjectedValue replace the script
    // instead of adding a second copy.
    webkit_user_content_manager_remove_all_scripts(contentManager_);
    webkit_user_content_manager_remove_all_style_sheets(contentManager_);
    // Top frame only and at document start, so window.external exists before any page script runs.
    WebKitUserScript* script =
        webkit_user_script_new(ExternalScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, script);
    webkit_user_script_unref(script);
    WebKitUserStyleSheet* style =
        webkit_user_style_sheet_new(kDialogStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(contentManager_, style);
    webkit_user_style_sheet_unref(style);
}

void GtkHtmlWindow::SetInjectedValue(int value) {
    // An unchanged value needs neither a new script nor a page update.
    if (value == injectedValue_)
        return;
    injectedValue_ = value;
    InstallUserScripts();
    // The reinstalled script only reaches later loads, so once a load has started the live page is
    // updated too; the guard skips a page where the setter is absent.
    if (pageLoading_)
        Evaluate("window.nestoraSetInjectedValue && nestoraSetInjectedValue(" +
                 std::to_string(value) + ");");
}

bool GtkHtmlWindow::EvaluateScript(const std::string& script) {
    // Until the current load finishes, scripts are refused and the caller gets false.
    if (!documentLoaded_)
        return false;
    Evaluate(script);
    return true;
}

void GtkHtmlWindow::Evaluate(const std::string& script) {
    // Length -1 means the script is NUL-terminated; with no callback, results and errors go
    // unreported.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(webView_), script.c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkHtmlWindow::OnResourceRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkHtmlWindow*>(data);
    std::string_view name = webkit_uri_scheme_request_get_path(request);
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    // The stream below reads these bytes in place without copying them, so the resource callback
    // must return bytes that outlive the request.
    const std::optional<std::string_view> bytes = self->callbacks_.resource(name);
    if (!bytes) {
        // %.*s with the length is needed because the name is a view, not a NUL-terminated string.
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no resource %.*s",
                                    static_cast<int>(name.size()), name.data());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(
        bytes->data(), static_cast<gssize>(bytes->size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()),
                                     MimeTypeOf(name));
    g_object_unref(stream);
}

void GtkHtmlWindow::OnLoadChanged(WebKitWebView*, int event, gpointer data) {
    auto* self = static_cast<GtkHtmlWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        // A new load makes EvaluateScript refuse scripts until that load finishes.
        self->pageLoading_ = true;
        self->documentLoaded_ = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
        self->documentLoaded_ = true;
        if (self->callbacks_.onDocumentComplete)
            self->callbacks_.onDocumentComplete();
        // The test script runs after onDocumentComplete, with nestoraTestReport defined first so
        // that it can post reports to OnTestMessage.
        if (!self->options_.testScript.empty()) {
            self->Evaluate(std::string("window.nestoraTestReport = function(text) {"
                                       " window.webkit.messageHandlers.") +
                           kTestHandler + ".postMessage(String(text)); };\n" +
                           self->options_.testScript);
        }
    }
}

void GtkHtmlWindow::OnExternalMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      gpointer data) {
    auto* self = static_cast<GtkHtmlWindow*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    // Only an array whose first element is a string and whose second is a number is delivered;
    // anything else is ignored.
    if (!jsc_value_is_array(message))
        return;
    JSCValue* method = jsc_value_object_get_property_at_index(message, 0);
    JSCValue* argument = jsc_value_object_get_property_at_index(message, 1);
    if (jsc_value_is_string(method) && jsc_value_is_number(argument)) {
        gchar* name = jsc_value_to_string(method);
        self->DeliverPageCall(name, jsc_value_to_int32(argument));
        g_free(name);
    }
    // The index getters return new references, released here whatever types they turned out to be.
    g_object_unref(argument);
    g_object_unref(method);
}

// The page's calls run one at a time, in the order the page made them. A prompt inside a page
// call runs a nested loop, which also receives the page's next messages: those wait until the
// running call has returned (the one-key repair's install must not start inside its repair).
void GtkHtmlWindow::DeliverPageCall(std::string method, int argument) {
    // Queued even while a call runs, for example when the message arrives in a prompt's nested
    // loop.
    waitingPageCalls_.emplace_back(std::move(method), argument);
    // A reentrant call leaves delivery to the outer invocation, which reaches this call after the
    // current one returns.
    if (pageCallRunning_)
        return;
    pageCallRunning_ = true;
    while (!waitingPageCalls_.empty()) {
        // Taken off the queue before the call, since the callback may run a nested loop that
        // queues more.
        const auto [name, value] = std::move(waitingPageCalls_.front());
        waitingPageCalls_.pop_front();
        {
            std::lock_guard lock(mutex_);
            // Once the window is closed or quitting, this call and every queued one are dropped.
            if (closed_ || quitting_)
                break;
        }
        if (callbacks_.onExternal)
            callbacks_.onExternal(name, value);
    }
    waitingPageCalls_.clear();
    pageCallRunning_ = false;
}

void GtkHtmlWindow::OnTestMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer data) {
    auto* self = static_cast<GtkHtmlWindow*>(data);
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    if (self->callbacks_.onTestReport)
        self->callbacks_.onTestReport(text);
    g_free(text);
}

gboolean GtkHtmlWindow::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                      WebKitHitTestResult*, gpointer) {
    // Returning TRUE keeps the browser from showing its context menu.
    return TRUE;
}

gboolean GtkHtmlWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    // TRUE stops these keys here so the web view never acts on them; all other keys reach the
    // page.
    return IsShortcutKey(event) ? TRUE : FALSE;
}

gboolean GtkHtmlWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkHtmlWindow*>(data)->Quit(0);
    // TRUE keeps GTK from destroying the window; the destructor does that.
    return TRUE;
}

// --- timers and posted work ---

void GtkHtmlWindow::Post(std::function<void()> work) {
    std::weak_ptr<int> window;
    {
        std::lock_guard lock(mutex_);
        // Work posted after the window closed is dropped at once.
        if (closed_)
            return;
        window = lifetime_;
    }
    // Work still queued when the window goes is dropped, not run on a window that is gone.
    struct Posted {
        std::weak_ptr<int> window;
        std::function<void()> work;
    };
    // The idle source can be added from any thread; its destroy function frees Posted whether or
    // not the work ran.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* posted = static_cast<Posted*>(data);
            if (!posted->window.expired())
                posted->work();
            return G_SOURCE_REMOVE;
        },
        new Posted{std::move(window), std::move(work)},
        [](gpointer data) { delete static_cast<Posted*>(data); });
}

void GtkHtmlWindow::SetIcon(std::span<const std::uint8_t> png, bool big) {
    GdkPixbuf* image = DecodePng(png);
    // Bytes that fail to decode leave the current icons unchanged.
    if (!image)
        return;
    GdkPixbuf*& slot = big ? bigIcon_ : smallIcon_;
    if (slot)
        g_object_unref(slot);
    slot = image;
    GList* icons = nullptr;
    // The big icon comes first when both are set.
    for (GdkPixbuf* icon : {bigIcon_, smallIcon_}) {
        if (icon)
            icons = g_list_append(icons, icon);
    }
    gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
    // Only the list cells are freed; the pixbufs stay owned by their slots until replaced or the
    // destructor.
    g_list_free(icons);
}

void GtkHtmlWindow::ArmTimer(int id, unsigned milliseconds) {
    timers_.Arm(id, milliseconds);
}

void GtkHtmlWindow::CancelTimer(int id) {
    timers_.Cancel(id);
}

std::uintptr_t GtkHtmlWindow::StartTimer(std::uintptr_t serial, unsigned milliseconds) {
    // The source id is the handle StopTimer removes; the destroy function frees the TimerTick when
    // the source ends.
    return g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, OnTimerTick,
                              new TimerTick{this, serial},
                              [](gpointer data) { delete static_cast<TimerTick*>(data); });
}

void GtkHtmlWindow::StopTimer(std::uintptr_t handle) {
    g_source_remove(static_cast<guint>(handle));
}

// The source ends with the tick, so the timers forget it without stopping it.
gboolean GtkHtmlWindow::OnTimerTick(gpointer data) {
    // Copied out, since the source's data is freed once this returns G_SOURCE_REMOVE.
    const TimerTick tick = *static_cast<TimerTick*>(data);
    const std::optional<int> id = tick.window->timers_.Tick(tick.serial);
    // onTimer is called only when Tick gives an id and a callback is set.
    if (id && tick.window->callbacks_.onTimer)
        tick.window->callbacks_.onTimer(*id);
    return G_SOURCE_REMOVE;
}

// --- prompts ---

GtkWidget* GtkHtmlWindow::NewPromptWindow(const std::string& title, bool owned) {
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    // A prompt asked on the user-interface thread is modal and centred over the window; one asked
    // from a worker is centred on the screen.
    if (owned) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window_));
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    }
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_set_spacing(GTK_BOX(area), 10);
    return dialog;
}

GtkWidget* GtkHtmlWindow::BuildTaskDialog(const TaskDialogPrompt& prompt, bool owned) {
    GtkWidget* dialog = NewPromptWindow(prompt.title, owned);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    // The instruction is escaped, so < or & in it show as text instead of breaking the markup.
    gchar* markup = g_markup_printf_escaped("<span size='large' foreground='#003399'>%s</span>",
                                            prompt.instruction.c_str());
    GtkWidget* instruction = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(instruction), markup);
    g_free(markup);
    GtkWidget* content = gtk_label_new(prompt.content.c_str());
    for (GtkWidget* label : {instruction, content}) {
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
    }
    for (const auto& [id, text] : prompt.commandButtons) {
        GtkWidget* button = gtk_button_new_with_label(("➔ " + text).c_str());
        gtk_widget_set_halign(gtk_bin_get_child(GTK_BIN(button)), GTK_ALIGN_START);
        // Each button keeps its own response id, so one handler serves every button and sends that
        // id as the dialog's response.
        g_object_set_data(G_OBJECT(button), "response", GINT_TO_POINTER(id));
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* clicked, gpointer owner) {
                             gtk_dialog_response(
                                 GTK_DIALOG(owner),
                                 GPOINTER_TO_INT(g_object_get_data(G_OBJECT(clicked), "response")));
                         }),
                         dialog);
        gtk_box_pack_start(GTK_BOX(area), button, FALSE, FALSE, 0);
    }
    // Without command buttons, a single OK button is the only answer.
    if (prompt.commandButtons.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", kIdOk);
    gtk_widget_set_size_request(dialog, 380, -1);
    return dialog;
}

GtkWidget* GtkHtmlWindow::BuildMessageBox(const MessageBoxPrompt& prompt, bool owned) {
    GtkWidget* dialog = NewPromptWindow(prompt.caption, owned);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    if (!prompt.yesNo) {
        gtk_box_pack_start(GTK_BOX(row),
                           gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG),
                           FALSE, FALSE, 0);
    }
    GtkWidget* text = gtk_label_new(prompt.text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(area), row, TRUE, TRUE, 0);
    if (prompt.yesNo) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "是(_Y)", kIdYes);
        gtk_dialog_add_button(GTK_DIALOG(dialog), "否(_N)", kIdNo);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", kIdOk);
    }
    return dialog;
}

int GtkHtmlWindow::ShowTaskDialog(const TaskDialogPrompt& prompt) {
    // Closing a task dialog with command buttons counts as cancelling it.
    const int closed = prompt.commandButtons.empty() ? kIdOk : kIdCancel;
    // A task dialog that cannot be shown gives -1.
    return ShowPrompt([this, prompt](bool owned) { return BuildTaskDialog(prompt, owned); }, closed,
                      -1);
}

int GtkHtmlWindow::ShowMessageBox(const MessageBoxPrompt& prompt) {
    // Closing a yes/no box answers no and closing an information box answers OK; a box that cannot
    // be shown gives 0.
    const int closed = prompt.yesNo ? kIdNo : kIdOk;
    return ShowPrompt([this, prompt](bool owned) { return BuildMessageBox(prompt, owned); }, closed,
                      0);
}

// On the user-interface thread the prompt is modal to the window and a nested loop runs until
// it is answered; a worker hands the prompt to the user-interface thread and waits.
int GtkHtmlWindow::ShowPrompt(std::function<GtkWidget*(bool owned)> build, int closedResult,
                              int unavailable) {
    const bool onUi = IsUiThread();
    // The wait lives in this stack frame; it stays in prompts_ until this function ends, and the
    // dialog reaches it through its "wait" data.
    PromptWait wait;
    wait.unavailable = unavailable;
    if (onUi)
        wait.nestedLoop = g_main_loop_new(nullptr, FALSE);
    {
        std::lock_guard lock(mutex_);
        // Once closed or quitting, no prompt is shown and the unavailable result comes back at
        // once.
        if (closed_ || quitting_) {
            if (wait.nestedLoop)
                g_main_loop_unref(wait.nestedLoop);
            return unavailable;
        }
        prompts_.insert(&wait);
    }
    // Builds and shows the dialog on the user-interface thread, leaving the closing result and the
    // wait on it for OnPromptResponse.
    auto open = [this, &wait, build, closedResult, onUi] {
        GtkWidget* dialog = build(onUi);
        g_object_set_data(G_OBJECT(dialog), "closed-result", GINT_TO_POINTER(closedResult));
        g_signal_connect(dialog, "response", G_CALLBACK(OnPromptResponse), this);
        g_object_set_data(G_OBJECT(dialog), "wait", &wait);
        openPrompts_.insert(dialog);
        gtk_widget_show_all(dialog);
    };
    if (onUi) {
        open();
        // Runs until OnPromptResponse or Quit stops the nested loop; page messages arriving
        // meanwhile are queued by DeliverPageCall.
        g_main_loop_run(wait.nestedLoop);
        g_main_loop_unref(wait.nestedLoop);
    } else {
        // A worker must not touch GTK, so opening goes through the main loop while this thread
        // waits below.
        Post(open);
    }
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return wait.done || closed_ || quitting_; });
    prompts_.erase(&wait);
    // A quit without an answer gives the unavailable result.
    return wait.done ? wait.result : unavailable;
}

void GtkHtmlWindow::OnPromptResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<GtkHtmlWindow*>(data);
    auto* wait = static_cast<PromptWait*>(g_object_get_data(G_OBJECT(dialog), "wait"));
    // Button ids are non-negative; GTK's own negative responses, such as closing the dialog
    // window, give the closing result, e.g. kIdNo for a yes/no box.
    const int result = response >= 0
                           ? response
                           : GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "closed-result"));
    {
        std::lock_guard lock(self->mutex_);
        // The answer counts only for a wait still listed and not already settled by MarkClosed.
        if (self->prompts_.count(wait) != 0 && !wait->done) {
            wait->result = result;
            wait->done = true;
            if (wait->nestedLoop)
                g_main_loop_quit(wait->nestedLoop);
        }
        self->answered_.notify_all();
    }
    self->openPrompts_.erase(GTK_WIDGET(dialog));
    // The dialog is destroyed after every response, whether or not the answer was recorded.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

std::unique_ptr<HtmlWindow> CreateHtmlWindow(HtmlWindowOptions options,
                                             HtmlWindowCallbacks callbacks) {
    // The window draws one static page without acceleration, so the toolkit needs no GL
    // context of its own (a software GL stack would cost tens of megabytes).
    g_setenv("GDK_GL", "disable", FALSE);
    // When GTK cannot start, for example with no display, no window is made.
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    return std::make_unique<GtkHtmlWindow>(std::move(options), std::move(callbacks));
}

}  // namespace platform
