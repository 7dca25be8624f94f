// The bare peer of bench/bare with the shell's answer convention and nothing else: its script
// message handler under the shell's handler name reads the message and answers null at once,
// as the shell answers movri_app_ready, and hands a document its token when it asks (see
// src/shell/README.md). A page that loads the shell's page API script then runs the shell's own
// page-side call path against a handler that does no admission and no dispatch, which tells
// the page-side share of the shell's round trip from the shell's own work.
//
// Beside it, handlers that each differ from the bare floor (null answered at once) in one
// part of a call's shape, so that a page can time the parts against each other in one process:
//   null         answers null, reads nothing
//   read         reads the message as a bridge would (an array's first four elements, an
//                object's "k", "c" and "a", or a string), answers null
//   text         answers the text {"ok":null}, reads nothing
//   object       answers an object {ok: null} made here, reads nothing
//   json         answers {"ok":null} parsed here into a value, reads nothing
//   read-text    reads as "read", answers as "text"
//   read-object  reads as "read", answers as "object"
// Usage: envelope-peer URL
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* view_of_page;

// The page API's ask for its document's token: the invoke key and 20 characters naming the
// asker, answered as the shell does, with a made-up token.
static void hand_over_token(JSCValue* message) {
    if (!jsc_value_is_string(message)) return;
    char* text = jsc_value_to_string(message);
    if (strlen(text) == 40) {
        char* script = g_strdup_printf(
            "window.__MV_SHELL_DOCUMENT__&&window.__MV_SHELL_DOCUMENT__('%.20s','%s');", text + 20,
            "dddddddddddddddddddd");
        webkit_web_view_evaluate_javascript(view_of_page, script, -1, NULL, NULL, NULL, NULL,
                                            NULL);
        g_free(script);
    }
    g_free(text);
}

static void read_value(JSCValue* element) {
    if (element && jsc_value_is_string(element)) g_free(jsc_value_to_string(element));
    if (element && jsc_value_is_boolean(element)) (void)jsc_value_to_boolean(element);
    if (element) g_object_unref(element);
}

// Reads the message's parts as the shell's bridge reads its own message.
static void read_message(JSCValue* message) {
    if (jsc_value_is_array(message)) {
        for (unsigned i = 0; i < 4; ++i)
            read_value(jsc_value_object_get_property_at_index(message, i));
    } else if (jsc_value_is_string(message)) {
        g_free(jsc_value_to_string(message));
    } else if (jsc_value_is_object(message)) {
        read_value(jsc_value_object_get_property(message, "k"));
        read_value(jsc_value_object_get_property(message, "c"));
        read_value(jsc_value_object_get_property(message, "a"));
    }
}

typedef enum { ANSWER_NULL, ANSWER_TEXT, ANSWER_OBJECT, ANSWER_JSON } Answer;

typedef struct {
    const char* name;
    gboolean read;
    Answer answer;
} Handler;

static const Handler HANDLERS[] = {
    {"__mvShellIpc", TRUE, ANSWER_NULL}, {"null", FALSE, ANSWER_NULL},
    {"read", TRUE, ANSWER_NULL},         {"text", FALSE, ANSWER_TEXT},
    {"object", FALSE, ANSWER_OBJECT},    {"json", FALSE, ANSWER_JSON},
    {"read-text", TRUE, ANSWER_TEXT},    {"read-object", TRUE, ANSWER_OBJECT},
};

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    (void)manager;
    const Handler* handler = data;
    if (handler == &HANDLERS[0]) hand_over_token(value);
    if (handler->read) read_message(value);
    JSCContext* context = jsc_value_get_context(value);
    JSCValue* answer = NULL;
    switch (handler->answer) {
        case ANSWER_NULL:
            answer = jsc_value_new_null(context);
            break;
        case ANSWER_TEXT:
            answer = jsc_value_new_string(context, "{\"ok\":null}");
            break;
        case ANSWER_OBJECT: {
            answer = jsc_value_new_object(context, NULL, NULL);
            JSCValue* ok = jsc_value_new_null(context);
            jsc_value_object_set_property(answer, "ok", ok);
            g_object_unref(ok);
            break;
        }
        case ANSWER_JSON:
            answer = jsc_value_new_from_json(context, "{\"ok\":null}");
            break;
    }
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
    for (size_t i = 0; i < G_N_ELEMENTS(HANDLERS); ++i) {
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content, HANDLERS[i].name, NULL);
        char* signal = g_strconcat("script-message-with-reply-received::", HANDLERS[i].name, NULL);
        g_signal_connect(content, signal, G_CALLBACK(on_message), (gpointer)&HANDLERS[i]);
        g_free(signal);
    }
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    view_of_page = WEBKIT_WEB_VIEW(view);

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
