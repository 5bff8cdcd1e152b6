/*
 * Byte helpers that return views into the caller's text, so a result lives only as long as the
 * text it came from; only the case conversions copy into a new Text. TrimSpaces relies on
 * GbkCharWidth to step over two-byte characters, while the other trims, case helpers and the split
 * work byte by byte.
 */
#include "base/bytes.h"

#include <cstring>

namespace qc {
namespace {

constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

template <typename Pred>
std::string_view TrimBy(std::string_view text, Pred pred) {
  while (!text.empty() && pred(text.front())) text.remove_prefix(1);
  while (!text.empty() && pred(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view UpToZero(std::string_view text) {
  // memchr must not see the null data of an empty default view.
  if (text.empty()) return text;
  const void* zero = std::memchr(text.data(), 0, text.size());
  if (zero == nullptr) return text;
  return text.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
}

std::string_view TrimSpacesStart(std::string_view text) {
  for (;;) {
    if (!text.empty() && text.front() == ' ') {
      text.remove_prefix(1);
    } else if (text.substr(0, 2) == kFullWidthSpace) {
      text.remove_prefix(2);
    } else {
      return text;
    }
  }
}

std::string_view TrimSpaces(std::string_view text) {
  text = TrimSpacesStart(text);
  // Walk the characters so that a trailing A1 A1 is only taken for a space
  // when it starts on a character boundary.
  std::size_t keep = 0;
  std::size_t i = 0;
  // Example "x B0 A1 A1": B0 takes the first A1 as its pair (keep=3), and the last A1 has no byte
  // after it, so it counts as width 1 and is kept (keep=4). A naive trim from the back would have
  // cut A1 A1.
  while (i < text.size()) {
    const std::size_t width = GbkCharWidth(text, i);
    const bool space = text[i] == ' ' || (width == 2 && text.substr(i, 2) == kFullWidthSpace);
    i += width;
    if (!space) keep = i;
  }
  return text.substr(0, keep);
}

std::string_view TrimBlanks(std::string_view text) { return TrimBy(text, IsBlank); }

std::string_view TrimWhitespace(std::string_view text) { return TrimBy(text, IsWhitespace); }

// Signed GBK bytes are negative, so they fall outside 'A'..'Z' and pass through unchanged.
char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

Text ToLowerAscii(std::string_view text) {
  Text out(text);
  for (auto& c : out) c = ToLowerAscii(c);
  return out;
}

Text ToUpperAscii(std::string_view text) {
  Text out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  // The size check comes first, so substr never asks for more bytes than the text holds.
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string_view> SplitDroppingEmptyLast(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  if (text.empty()) return pieces;
  // An empty separator would split nowhere and never move on: the text is one piece.
  if (separator.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      // When the text ends with the separator, from equals the size and nothing is added. For
      // example "a,b," gives "a" and "b", while ",," gives two empty pieces.
      if (from < text.size()) pieces.push_back(text.substr(from));
      return pieces;
    }
    pieces.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
}

}  // namespace qc
