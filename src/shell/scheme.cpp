// The app scheme: the embedded front end served from the asset table, exact paths only.
#include <libsoup/soup.h>

#include "shell/detail/core.h"

namespace shell::detail {

namespace {

// An extension, dot included, and the content type it is served with.
struct MimeType {
    std::string_view extension, type;
};

constexpr MimeType MIME_TYPES[] = {
    {".html", "text/html"},        {".htm", "text/html"},
    {".css", "text/css"},          {".js", "text/javascript"},
    {".mjs", "text/javascript"},   {".json", "application/json"},
    {".map", "application/json"},  {".svg", "image/svg+xml"},
    {".png", "image/png"},         {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
    {".webp", "image/webp"},       {".ico", "image/vnd.microsoft.icon"},
    {".wasm", "application/wasm"}, {".woff", "font/woff"},
    {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
    {".otf", "font/otf"},          {".txt", "text/plain"},
    {".xml", "application/xml"},
};

// Looks up the content type by the text from the last dot on, ignoring ASCII case, so
// "/img/Logo.PNG" gives "image/png".
std::string_view mime_type(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    // The dot must come after the last slash: in "/v1.2/readme" it belongs to a directory, so the
    // path has no extension.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string_view ext = path.substr(dot);
        // The comparison covers only the length of `ext`, so ".htm" also matches the start of
        // ".html"; the size test rejects that row and the search goes on.
        for (const auto& m : MIME_TYPES)
            if (g_ascii_strncasecmp(m.extension.data(), ext.data(), ext.size()) == 0 &&
                m.extension.size() == ext.size())
                return m.type;
    }
    return "application/octet-stream";
}

// Wraps the body in a stream and finishes the request with it, so each request must come here
// exactly once.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason,
             std::string_view type, std::string body) {
    // The body moves to the heap and belongs to the GBytes, whose free function deletes it once
    // the last reader lets go, which can be after this function returns.
    auto* held = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    std::string content_type(type);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request holds its own references by now; these calls drop the local ones.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto& core = *static_cast<AppCore*>(data);
    auto parsed = url::parse(webkit_uri_scheme_request_get_uri(request));
    // An unparsable address, another host, an absent asset table and an unknown path all end in
    // the same 404.
    if (parsed && parsed->hostname() == "localhost" && core.context.assets) {
        if (auto body = core.context.assets->get(parsed->pathname()))
            return respond(request, 200, "OK", mime_type(parsed->pathname()), std::move(*body));
    }
    respond(request, 404, "Not Found", "text/plain", "not found");
}

}  // namespace

// `core` is passed on as a bare pointer without a destroy function, so it must outlive every
// request made through this context.
void register_app_scheme(AppCore& core, WebKitWebContext* context) {
    const char* scheme = core.context.names.scheme.c_str();
    webkit_web_context_register_uri_scheme(context, scheme, serve, &core, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace shell::detail
