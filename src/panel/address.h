// The panel's address and the panel-host rule every check of a page address goes by.
#pragma once

#include "url/url.h"

namespace panel {

// The built-in panel address, parsed once.
const url::Url& address();

// Whether `page` is an https address on `host_of`'s host; hosts are compared as the parser
// writes them, ports not at all.
bool on_panel_host(const url::Url& page, const url::Url& host_of);

// The same against the built-in panel address.
bool on_panel_host(const url::Url& page);

}  // namespace panel
