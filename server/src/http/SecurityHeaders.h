#pragma once

#include <string_view>

#include "http/HttpMessage.h"

namespace fishtap {

// What every answer of the server carries, the results pages' own policy: nothing but the server's own
// resources, nothing framed, no type guessed from the content.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'";

// The game's page under /play/: its own scripts and the module they compile (WebAssembly needs
// 'wasm-unsafe-eval'), its stylesheet, pictures, fonts, sounds and story from the same folder, and fetches to
// the server that served it, where it registers and uploads. Nothing inline, nothing from elsewhere.
inline constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self'; media-src 'self'; connect-src 'self'; form-action 'none'; frame-ancestors 'none'; "
    "base-uri 'none'";

// True when a browser says the request was sent from another site: Sec-Fetch-Site other than same-origin or
// none (typed by the user), or, from browsers without it, an Origin whose host is not the request's Host.
// Requests with neither header come from no browser, or one that sends no form across sites, and pass.
bool IsCrossSiteRequest(const HttpRequest& request);

}  // namespace fishtap
