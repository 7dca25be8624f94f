// The bare peer of the shell's benchmarks: one GTK window, one web view, two script message
// handlers with reply that answer at once, and nothing else. Pages post to them with
//   window.webkit.messageHandlers.bare.postMessage(value)   -> Promise of value (or null)
//   window.webkit.messageHandlers.null.postMessage(value)   -> Promise of null
// The second is the round trip's floor: the least a call through WebKit can cost.
// Usage: bare-webview URL
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    (void)manager;
    (void)data;
    if (!jsc_value_is_undefined(value)) {
        webkit_script_message_reply_return_value(reply, value);
    } else {
        JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(value));
        webkit_script_message_reply_return_value(reply, null_value);
        g_object_unref(null_value);
    }
    return TRUE;
}

static gboolean on_null_message(WebKitUserContentManager* manager, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
    (void)manager;
    (void)data;
    JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, null_value);
    g_object_unref(null_value);
    return TRUE;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        g_printerr("usage: %s URL\n", argv[0]);
        return 2;
    }
    // Render the way the shell does, so that comparisons between the two are fair.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    gtk_init(&argc, &argv);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", NULL);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                     NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "null", NULL);
    g_signal_connect(content, "script-message-with-reply-received::null",
                     G_CALLBACK(on_null_message), NULL);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare-webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
