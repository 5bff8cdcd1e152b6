// fuzz-links: qc_text
//
// The regular-expression object: the script dialect rewritten for PCRE2,
// over a pattern and a subject from the input (the URL pattern setting is
// the user's, pages are anyone's).
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/regex_matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Byte 0: the flags; byte 1: the pattern's length; then pattern, subject.
  const std::uint8_t flags = data[0];
  const std::size_t patternLength = std::min<std::size_t>(data[1], size - 2);
  const qc::Text pattern(reinterpret_cast<const char*>(data) + 2, patternLength);
  const qc::Text subject(reinterpret_cast<const char*>(data) + 2 + patternLength, size - 2 - patternLength);

  qc::RegexMatcher matcher;
  if (!matcher.Create(pattern, subject, flags & 1, flags & 2, flags & 4, flags & 8)) return 0;
  const int count = matcher.GetMatchCount();
  for (int i = 1; i <= count && i <= 8; ++i) {
    int position = 0;
    matcher.GetMatchText(i, &position);
    for (int group = 0; group <= matcher.GetSubMatchCount() && group <= 4; ++group) {
      matcher.GetSubMatchText(i, group, &position);
    }
  }
  qc::RegexMatcher copy = matcher;
  copy.GetPattern();
  return 0;
}
