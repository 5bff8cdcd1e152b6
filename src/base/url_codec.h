// Percent encoding as the settings file and query strings use it, and
// Base64. Text arguments end at their first zero byte, as a Text does.
#pragma once

#include <string_view>

#include "base/text.h"

namespace qc {

// Letters and digits kept, space as "+", every other byte as "%XX".
Text UrlEncode(std::string_view text);
// "+" to space, "%XX" to its byte; a "%" not followed by two hex digits
// stays literal. The result ends at a decoded zero byte.
Text UrlDecode(std::string_view text);
// RFC 4648 Base64 of all the bytes (zeros included), no line breaks.
Text Base64Encode(std::string_view bytes);


}  // namespace qc
