// Percent encoding as the settings file and query strings use it, and
// Base64. Text arguments end at their first zero byte, as a Text does.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace qc {

// Letters, digits and "-._~": the bytes a URL never needs to escape.
inline bool IsUnreservedUrlByte(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Appends "%XX" for `byte`, upper-case hex: the one percent escape of the
// program.
void AppendPercentEscape(std::string& out, unsigned char byte);

// `text` with every byte for which `mustEscape(byte)` holds written as
// "%XX", every other byte as it is.
template <typename MustEscape>
std::string PercentEscapeWhere(std::string_view text, MustEscape mustEscape) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (mustEscape(byte)) {
      AppendPercentEscape(out, byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Letters and digits kept, space as "+", every other byte as "%XX".
Text UrlEncode(std::string_view text);
// "+" to space, "%XX" to its byte; a "%" not followed by two hex digits
// stays literal. The result ends at a decoded zero byte.
Text UrlDecode(std::string_view text);
// RFC 4648 Base64 of all the bytes (zeros included), no line breaks.
Text Base64Encode(std::string_view bytes);


}  // namespace qc
