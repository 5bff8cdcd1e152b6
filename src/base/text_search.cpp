/*
 * Searches GBK text for a byte pattern, trying a match only at character boundaries. TextBefore
 * and TextBetween cut their results around what FindText finds. Every entry point first cuts its
 * arguments at the first zero byte. The helpers turn their 1-based start into FindText's 0-based
 * offset.
 */
#include "base/text_search.h"

#include "base/bytes.h"
#include "base/quote_marker.h"

namespace qc {
namespace {

// The helpers' start is 1-based. A start of 0, 1 or below gives offset 0, and a start of 5 gives
// offset 4.
std::size_t StartOffset(int start) { return start <= 1 ? 0 : static_cast<std::size_t>(start) - 1; }

}  // namespace

std::size_t FindText(std::string_view text, std::string_view what, std::size_t from, bool ignoreCase) {
  constexpr std::size_t npos = std::string_view::npos;
  text = UpToZero(text);
  what = UpToZero(what);
  // An empty text never matches, even for an empty `what`.
  if (text.empty() || from > text.size() || what.size() > text.size()) return npos;
  const std::size_t last = text.size() - what.size();
  std::size_t i = 0;
  while (i <= last) {
    if (i >= from) {
      // Compare byte by byte; letters fold only where the text holds a
      // one-byte character, never inside a two-byte one.
      bool trail = false;
      std::size_t j = 0;
      for (; j < what.size(); ++j) {
        const char t = text[i + j];
        const char w = what[j];
        const bool same = (ignoreCase && !trail) ? ToLowerAscii(t) == ToLowerAscii(w) : t == w;
        if (!same) break;
        // After a lead byte of the text, the next byte is compared exactly, so case folding
        // touches single-byte characters only.
        trail = !trail && IsGbkLeadByte(t);
      }
      if (j == what.size()) return i;
    }
    // i equals text.size() only when `what` is empty, because last is then text.size(); stopping
    // there keeps reads within the text.
    if (i == text.size()) break;
    i += GbkCharWidth(text, i);
  }
  return npos;
}

Text TextBefore(std::string_view text, std::string_view separator, int start, bool ignoreCase) {
  text = UpToZero(text);
  const std::size_t pos = FindText(text, separator, StartOffset(start), ignoreCase);
  if (pos == std::string_view::npos) return {};
  return Text(text.substr(0, pos));
}

Text TextBetween(std::string_view text, std::string_view before, std::string_view after, int start,
                 bool ignoreCase) {
  text = UpToZero(text);
  const Text open = ReplaceQuoteMarkers(UpToZero(before));
  const Text close = ReplaceQuoteMarkers(UpToZero(after));
  const std::size_t first = FindText(text, open, StartOffset(start), ignoreCase);
  if (first == std::string_view::npos) return {};
  // For example, in "a<b>c" with "<" and ">", first is 1, inner is 2 and second is 3, which gives
  // "b".
  const std::size_t inner = first + open.size();
  const std::size_t second = FindText(text, close, inner, ignoreCase);
  if (second == std::string_view::npos) return {};
  return Text(text.substr(inner, second - inner));
}

}  // namespace qc
