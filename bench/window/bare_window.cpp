// The peer of bench_window: a bare engine window with the engine's default settings, 836 x 593
// like the program's, showing the same page from the assembled page folder. A stub `external`
// lets the page's load script run; once the page has loaded, the guide is opened as the program
// opens it, and "guide shown" is printed. Runs until it is ended.
// Usage: bench_window_bare PAGE_FOLDER
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kExternalStub =
    "window.external = { getusertype: function() { return -1; } };"
    "['install', 'fix', 'check', 'stop', 'setusertype', 'uninstall', 'link']"
    ".forEach(function(name) { window.external[name] = function() {}; });";

void OnGuideShown(GObject* view, GAsyncResult* result, gpointer) {
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value && jsc_value_to_boolean(value)) {
        std::printf("guide shown\n");
        std::fflush(stdout);
    }
    if (value)
        g_object_unref(value);
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    webkit_web_view_evaluate_javascript(view, "showguide(); $('#guide').is(':visible');", -1,
                                        nullptr, nullptr, nullptr, OnGuideShown, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_window_bare PAGE_FOLDER\n");
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bench_window_bare: no display\n");
        return 1;
    }
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    WebKitUserScript* stub =
        webkit_user_script_new(kExternalStub, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, stub);
    webkit_user_script_unref(stub);

    GtkWidget* view = webkit_web_view_new_with_user_content_manager(scripts);
    gtk_widget_set_size_request(view, 836, 593);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);

    gchar* uri =
        g_filename_to_uri((std::string(argv[1]) + "/index.html").c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_main();
    g_object_unref(scripts);
    return 0;
}
