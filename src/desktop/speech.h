// Text-to-speech through the speech dispatcher's command-line client `spd-say`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace desktop {

// Longest text spoken, in Unicode scalar values.
inline constexpr std::size_t MAX_SPEECH_SCALARS = 400;

// "spd-say" when `which` finds it on the search path, else none.
std::optional<std::string> find_speech_backend();

// Whether speech is possible; looked up once per process. Called from one thread only (the
// speech commands run in order on a worker of their own).
bool tts_available();

// Silences the speech in progress, when there is a speech program; a stop still running after
// 2 s is left to end on its own. Answers null.
base::Result<nlohmann::json> tts_stop();

// Stops the speech in progress and starts speaking the text; null, or "no tts backend" or the
// system's text when the speaking command cannot start.
base::Result<nlohmann::json> tts_speak(std::string_view text,
                                       const std::optional<std::string>& lang, float rate);

// The "-r" value of spd-say: rate 1.0 is "0", held within -90..100.
std::string rate_to_spd_rate(float rate);

// The text cut to its first MAX_SPEECH_SCALARS scalar values.
std::string_view cut_speech_text(std::string_view text);

// The speaking command's arguments after the program name. The text comes after "--" so that
// a text starting with "-" is spoken, not read as an option.
std::vector<std::string> spd_say_speak_arguments(std::string_view text,
                                                 const std::optional<std::string>& lang,
                                                 float rate);

}  // namespace desktop
