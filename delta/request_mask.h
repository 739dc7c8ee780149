// The web-service request carries the password in clear: everything that may
// show a request (log, trace, payload error file) shows it masked.
#pragma once

#include <string>
#include <string_view>

// The password element of every request.
inline constexpr const char* password_open = "<wsse:Password>";
inline constexpr const char* password_close = "</wsse:Password>";

// The same text with the content of the wsse:Password element replaced by
// asterisks; also handles a fragment cut inside the element.
std::string masked_request(std::string_view request);
