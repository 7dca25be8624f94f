// The bare peer of bench/bare with the shell's answer convention and nothing else: its one
// script message handler, under the shell's handler name, answers every message at once with
// null, as the shell answers movri_app_ready. A page that loads the shell's page API script then
// runs the shell's own page-side call path (message text, promise) against a handler that does
// no admission and no dispatch,
// which tells the page-side share of the shell's round trip from the shell's own work.
// Usage: envelope-peer URL
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    (void)manager;
    // The page API sends one text (see src/shell/README.md); read it as the shell does before
    // it answers null, the value the shell's page API fulfils with. A document's first call asks
    // for its token (the invoke key and 20 characters naming the asker), handed over as the
    // shell does.
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        if (strlen(text) == 40) {
            char* script = g_strdup_printf(
                "window.__MV_SHELL_DOCUMENT__&&window.__MV_SHELL_DOCUMENT__('%.20s','%s');",
                text + 20, "dddddddddddddddddddd");
            webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), script, -1, NULL, NULL,
                                                NULL, NULL, NULL);
            g_free(script);
        }
        g_free(text);
    }
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        g_printerr("usage: %s URL\n", argv[0]);
        return 2;
    }
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    gtk_init(&argc, &argv);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "__mvShellIpc",
                                                                           NULL);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_signal_connect(content, "script-message-with-reply-received::__mvShellIpc",
                     G_CALLBACK(on_message), view);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "envelope-peer");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
