/*
 * Joins two assigned globals and the bundled page script into one script text. Both values pass
 * through quoted_literal, which copies, escapes or replaces one code point at a time, so a quote
 * or line break in a value cannot end its literal early.
 */
#include "desktop/init_script.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

#include "desktop/unicode.h"
#include "page-script/desktop_bridge_script.h"

namespace desktop {

std::string quoted_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    const auto size = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < size;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence it reads and leaves c negative when that is malformed;
        // a continue below skips the general copying after the switch.
        U8_NEXT(text.data(), i, size, c);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case 0:
                out += "\\0";
                continue;
            default:
                break;
        }
        if (c < 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for a malformed sequence
        } else if (!is_printable(static_cast<char32_t>(c))) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
            out += escape;
        } else {
            out.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    out += '"';
    return out;
}

std::string main_init_script(std::string_view start_address, std::string_view boot_language) {
    std::string script = "window.__MV_PANEL_URL=";
    script += quoted_literal(start_address);
    script += ";\nwindow.__MV_BOOT_LANG=";
    script += quoted_literal(boot_language);
    script += ";\n";
    // Appended last, so both globals are set when the page script runs.
    script += page_script::DESKTOP_BRIDGE_SCRIPT;
    return script;
}

}  // namespace desktop
