/*
 * Speaks text by running a speech program as a child process. tts_speak looks the program up, cuts
 * the text, stops earlier speech and starts the new child without waiting for it, so a long text
 * does not hold the thread. tts_available remembers its first lookup for the life of the process,
 * while tts_stop and tts_speak look again on each call.
 */
#include "desktop/speech.h"

#include <sys/wait.h>

#include <chrono>
#include <climits>
#include <cmath>

#include "base/text.h"
#include "desktop/process.h"
#include "desktop/unicode.h"

namespace desktop {

namespace {

constexpr const char* SPEECH_PROGRAM = "spd-say";
// How long a stop may hold up the speech after it (a hung speech dispatcher).
constexpr auto STOP_LIMIT = std::chrono::seconds(2);

// Only the speech commands' one thread reads or writes these.
bool speech_backend_computed = false;
bool speech_backend_found = false;

void stop_speech(const std::string& program) {
    const auto pid = start_child(program, {"-C"}, ChildOutput::Inherit);
    if (!pid) return;
    // Past the limit the stop is left to finish on its own; a reaper waits for it.
    if (!wait_child_for(*pid, STOP_LIMIT)) release_child(*pid);
}

}  // namespace

std::optional<std::string> find_speech_backend() {
    const auto status = run_child("which", {SPEECH_PROGRAM}, ChildOutput::Discard);
    // The exit code means something only after a normal exit, so WIFEXITED is tested first; a
    // lookup that cannot start or is killed counts as not found.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return std::string(SPEECH_PROGRAM);
}

bool tts_available() {
    if (!speech_backend_computed) {
        speech_backend_found = find_speech_backend().has_value();
        speech_backend_computed = true;
    }
    return speech_backend_found;
}

base::Result<nlohmann::json> tts_stop() {
    if (const auto program = find_speech_backend()) stop_speech(*program);
    return nullptr;
}

base::Result<nlohmann::json> tts_speak(std::string_view text,
                                       const std::optional<std::string>& lang, float rate) {
    const auto program = find_speech_backend();
    if (!program) return base::fail("no tts backend");
    const std::string_view cut = cut_speech_text(text);
    // Blank text succeeds here, before the stop, so speech already under way goes on.
    if (base::trim_unicode_space(cut).empty()) return nullptr;
    stop_speech(*program);
    const auto started = start_released_child(*program, spd_say_speak_arguments(cut, lang, rate),
                                              ChildOutput::Discard);
    if (!started) return base::fail(started.error());
    return nullptr;
}

// Gives the distance from 1.0 in whole percent: 1.25 becomes "25", 0.5 becomes "-50", and the
// first clamps keep a numeric rate's result within -90 to 100.
std::string rate_to_spd_rate(float rate) {
    if (rate < 0.1f) rate = 0.1f;
    if (rate > 2.0f) rate = 2.0f;
    const float scaled = std::round((rate - 1.0f) * 100.0f);  // halves away from zero
    long value = 0;
    // NaN passes both clamps, since its comparisons are false, and has no integer value to convert
    // to; it gives the same 0 as a rate of 1.0.
    if (std::isnan(scaled)) {
        value = 0;
    } else if (scaled >= static_cast<float>(INT_MAX)) {
        value = INT_MAX;
    } else if (scaled <= static_cast<float>(INT_MIN)) {
        value = INT_MIN;
    } else {
        value = static_cast<long>(scaled);
    }
    if (value < -100) value = -100;
    if (value > 100) value = 100;
    return std::to_string(value);
}

std::string_view cut_speech_text(std::string_view text) {
    return first_scalars(text, MAX_SPEECH_SCALARS);
}

std::vector<std::string> spd_say_speak_arguments(std::string_view text,
                                                 const std::optional<std::string>& lang,
                                                 float rate) {
    std::vector<std::string> args = {"-r", rate_to_spd_rate(rate)};
    if (lang) {
        args.emplace_back("-l");
        // Only the part before the region is passed: "fa-IR" and "fa_IR" both give "fa".
        args.emplace_back(lang->substr(0, lang->find_first_of("-_")));
    }
    // Ends the options, so text starting with a dash is not read as a flag.
    args.emplace_back("--");
    args.emplace_back(text);
    return args;
}

}  // namespace desktop
