// Byte helpers shared by every layer: one home for each, named for what
// sets it apart from its neighbours.
#pragma once

#include <string_view>
#include <vector>

#include "base/text.h"

namespace qc {

// A GBK lead byte takes the next byte with it, whatever that byte is.
inline bool IsGbkLeadByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x81 && byte <= 0xFE;
}
// A byte that may follow a lead byte in a valid GBK pair.
inline bool IsGbkTrailByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}
// The width of the character that starts at `text[i]`: 2 for a lead byte
// with a byte after it, else 1.
inline std::size_t GbkCharWidth(std::string_view text, std::size_t i) {
  return (IsGbkLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1;
}

// The part of `text` before its first zero byte (where a Text ends).
std::string_view UpToZero(std::string_view text);

// Three trims, for three kinds of input:
// - TrimSpaces: ASCII spaces and GBK full-width spaces (A1 A1), the blanks
//   of typed texts and cookie texts; tabs and line breaks stay.
// - TrimBlanks: spaces and tabs, the blanks of a settings-file line.
// - TrimWhitespace: ASCII whitespace (space, \t, \r, \n, \f, \v), around
//   addresses and links taken from boxes and pages.
std::string_view TrimSpacesStart(std::string_view text);
std::string_view TrimSpaces(std::string_view text);
std::string_view TrimBlanks(std::string_view text);
std::string_view TrimWhitespace(std::string_view text);

// ASCII letters only; every other byte, a GBK byte included, stays.
char ToLowerAscii(char c);
Text ToLowerAscii(std::string_view text);
Text ToUpperAscii(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// Splits at every `separator` into views of `text`. An empty text gives no
// pieces, an empty last piece is dropped (a trailing separator adds
// nothing), empty inner pieces stay; an empty separator gives the whole
// text as one piece. Byte search: for GBK texts split on an ASCII
// separator. (TextArray's SplitText keeps an empty last piece and steps
// over two-byte characters; it is the settings' split.)
std::vector<std::string_view> SplitDroppingEmptyLast(std::string_view text, std::string_view separator);

}  // namespace qc
