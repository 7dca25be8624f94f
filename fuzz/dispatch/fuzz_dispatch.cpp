// Feeds arbitrary JSON to the argument readers of the program's commands, in each command's
// order of arguments, as dispatch reads them from a page call, and checks every answer against
// the reading rules: the text of a bytes payload and of a missing key, the values a reader
// accepts, and an "invalid args" text for everything else. What was read then goes through the
// pure steps that follow in the command bodies (speech arguments, installer name, chunk).
// Input: one byte choosing the command (bit 7: a bytes payload), then the payload as JSON text.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/dispatch.h"
#include "desktop/speech.h"
#include "desktop/update.h"
#include "shell/invocation.h"
#include "shell/window.h"

namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

enum class Kind { RequiredText, OptionalText, OptionalNumber, OptionalWhole, Rate };

struct Argument {
    const char* key;
    Kind kind;
};

struct Command {
    const char* name;
    Argument arguments[5];
};

// The commands with arguments and the order in which their bodies read them.
constexpr Command COMMANDS[] = {
    {"tts_speak",
     {{"text", Kind::RequiredText}, {"lang", Kind::OptionalText}, {"rate", Kind::Rate}}},
    {"movri_update_begin", {{"filename", Kind::RequiredText}, {"total", Kind::OptionalWhole}}},
    {"movri_update_chunk", {{"data", Kind::RequiredText}}},
    {"movri_open_app_window", {{"url", Kind::RequiredText}}},
    {"movri_window_ctl",
     {{"op", Kind::RequiredText},
      {"width", Kind::OptionalNumber},
      {"height", Kind::OptionalNumber}}},
    {"movri_open_window",
     {{"url", Kind::RequiredText},
      {"width", Kind::OptionalNumber},
      {"height", Kind::OptionalNumber},
      {"label", Kind::OptionalText},
      {"title", Kind::OptionalText}}},
    {"movri_signin_mint", {{"access", Kind::RequiredText}}},
    {"movri_signin_share", {{"ticket", Kind::RequiredText}}},
};

// What a reader must answer, from the rules alone: a value (as JSON; null for none) or the
// beginning of the error text (whole when `whole`).
struct Expected {
    std::optional<json> value;
    std::string error;
    bool whole = false;
};

Expected expect(const shell::Invocation& call, const Argument& arg) {
    const std::string key = arg.key;
    const std::string prefix = "invalid args `" + key + "` for command `" + call.command + "`: ";
    if (call.bytes_payload)
        return {std::nullopt,
                prefix + "command " + call.command + " expected a value for key " + key +
                    " but the IPC call used a bytes payload",
                true};
    const json* v =
        call.payload.is_object() && call.payload.contains(key) ? &call.payload[key] : nullptr;
    if (!v && arg.kind == Kind::RequiredText)
        return {std::nullopt, prefix + "command " + call.command + " missing required key " + key,
                true};
    const bool none = !v || v->is_null();
    switch (arg.kind) {
        case Kind::RequiredText:
            if (v->is_string()) return {*v, ""};
            break;
        case Kind::OptionalText:
            if (none || v->is_string()) return {none ? json() : *v, ""};
            break;
        case Kind::OptionalNumber:
            if (none || v->is_number()) return {none ? json() : json(v->get<double>()), ""};
            break;
        case Kind::OptionalWhole:
            if (none) return {json(), ""};
            if (v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0))
                return {json(v->get<std::uint64_t>()), ""};
            break;
        case Kind::Rate:
            if (none) return {json(1.0), ""};
            if (v->is_number()) return {json(v->get<double>()), ""};
            break;
    }
    return {std::nullopt, prefix};
}

template <class T>
json as_json(const std::optional<T>& v) {
    return v ? json(*v) : json();
}

// Reads one argument with the real reader; the value as JSON, or the error text.
base::Result<json> read(const shell::Invocation& call, const Argument& arg) {
    switch (arg.kind) {
        case Kind::RequiredText: {
            auto r = call.required_string(arg.key);
            if (!r) return base::fail(r.error());
            return json(*r);
        }
        case Kind::OptionalText: {
            auto r = call.optional_string(arg.key);
            if (!r) return base::fail(r.error());
            return as_json(*r);
        }
        case Kind::OptionalNumber: {
            auto r = call.optional_number(arg.key);
            if (!r) return base::fail(r.error());
            return as_json(*r);
        }
        case Kind::OptionalWhole: {
            auto r = call.optional_u64(arg.key);
            if (!r) return base::fail(r.error());
            return as_json(*r);
        }
        case Kind::Rate: {
            auto r = desktop::read_speech_rate(call);
            if (!r) return base::fail(r.error());
            return json(static_cast<double>(*r));
        }
    }
    std::abort();
}

// The reader's single-precision rate against the double the rules give: the nearest float
// or, for a huge value, infinity of the same sign.
bool same_rate(double got, double want) {
    const float f = static_cast<float>(want);
    return got == static_cast<double>(f) ||
           got == static_cast<double>(std::nextafter(f, static_cast<float>(want))) ||
           (std::isinf(got) && std::signbit(got) == std::signbit(want));
}

std::size_t scalars(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

void speak_steps(const std::string& text, const std::optional<std::string>& lang, float rate) {
    const std::string_view cut = desktop::cut_speech_text(text);
    if (!std::string_view(text).starts_with(cut)) fail("cut text is no prefix", text);
    const std::size_t n = scalars(cut);
    if (n > desktop::MAX_SPEECH_SCALARS || (n < desktop::MAX_SPEECH_SCALARS && cut != text))
        fail("cut text has the wrong length", text);
    const auto args = desktop::spd_say_speak_arguments(cut, lang, rate);
    const std::size_t want = lang ? 6 : 4;
    if (args.size() != want || args[0] != "-r" || args.back() != cut)
        fail("speech arguments", text);
    const int spd_rate = std::atoi(args[1].c_str());
    if (std::to_string(spd_rate) != args[1] || spd_rate < -90 || spd_rate > 100)
        fail("speech rate out of range", args[1]);
    if (lang && (args[2] != "-l" || args[3].find_first_of("-_") != std::string::npos ||
                 !lang->starts_with(args[3])))
        fail("language part", *lang);
}

void installer_name_steps(const std::string& filename) {
    const auto name = desktop::sanitize_installer_name(filename);
    if (!name) {
        if (name.error() != "bad installer name") fail("installer name refusal", name.error());
        return;
    }
    if (name->empty() || name->size() > 128 || name->front() == '.' || name->back() == '.')
        fail("installer name shape", *name);
    for (unsigned char c : *name) {
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_')
            fail("installer name byte", *name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Command& command = COMMANDS[(data[0] & 0x7F) % std::size(COMMANDS)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    json payload = json::parse(text, nullptr, false);
    if (payload.is_discarded()) return 0;

    shell::Invocation call{shell::Window(nullptr)};
    call.command = command.name;
    call.payload = std::move(payload);
    call.bytes_payload = (data[0] & 0x80) != 0;

    json values[std::size(Command{}.arguments)];
    for (std::size_t i = 0; i < std::size(command.arguments) && command.arguments[i].key; ++i) {
        const Argument& arg = command.arguments[i];
        const auto got = read(call, arg);
        const Expected want = expect(call, arg);
        if (got.has_value() != want.value.has_value())
            fail(got ? "a reader took a value the rules refuse" : "a reader refused a value",
                 call.payload.dump(-1, ' ', false, json::error_handler_t::replace));
        if (!got) {
            if (want.whole ? got.error() != want.error : !got.error().starts_with(want.error))
                fail("argument error text", got.error());
            return 0;  // the first argument that fails ends the command
        }
        const bool same = arg.kind == Kind::Rate
                              ? same_rate(got->get<double>(), want.value->get<double>())
                              : *got == *want.value;
        if (!same) fail("a reader answered another value", arg.key);
        values[i] = *got;
    }

    const std::string_view name = command.name;
    if (name == "tts_speak") {
        const auto lang = values[1].is_null()
                              ? std::nullopt
                              : std::optional<std::string>(values[1].get<std::string>());
        speak_steps(values[0].get<std::string>(), lang,
                    static_cast<float>(values[2].get<double>()));
    } else if (name == "movri_update_begin") {
        installer_name_steps(values[0].get<std::string>());
    } else if (name == "movri_update_chunk") {
        (void)desktop::decode_chunk(values[0].get<std::string>());
    }
    return 0;
}
