#include "base/printable.h"

#include <algorithm>

namespace qc {
namespace {

// The length of the well-formed UTF-8 sequence at `text[at]` (no overlong
// form, no surrogate, at most U+10FFFF) and its code point; 0 when the
// bytes there are none.
std::size_t SequenceAt(std::string_view text, std::size_t at, char32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, cp = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (byte(i) & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string PrintableUtf8(std::string_view utf8) {
  // Plain ASCII text, the common case, goes through as it is.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    return std::string(utf8);
  }
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t cp = 0;
    const std::size_t length = SequenceAt(utf8, at, cp);
    if (length == 0) {
      out += '?';
      ++at;
    } else if (IsControl(cp)) {
      out += (cp == '\n' || cp == '\r' || cp == '\t') ? ' ' : '?';
      at += length;
    } else {
      out.append(utf8.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace qc
