// Semantic Versioning 2.0.0 texts: "MAJOR.MINOR.PATCH[-pre-release][+build]".
#pragma once

#include <string_view>

#include "base/result.h"
#include "shell/context.h"

namespace context {

// Fails for anything that is not a version text, with the reason.
base::Result<shell::SemVer> parse_semver(std::string_view text);

}  // namespace context
