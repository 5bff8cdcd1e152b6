// The text searches of the program, over GBK texts: a match only begins
// on a character boundary. Text arguments end at their first zero byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/text.h"

namespace qc {

// 1-based `start` (0 counts as 1). Everything left of the first separator
// found at or after `start`; empty when not found.
Text TextBefore(std::string_view text, std::string_view separator, int start = 1, bool ignoreCase = false);
// What lies between `before` (found at or after `start`) and the next
// `after`. "#引号" in either marker stands for a double quote.
Text TextBetween(std::string_view text, std::string_view before, std::string_view after, int start = 1,
                 bool ignoreCase = false);

// The one substring search of the program. Looks for `what` in `text`
// starting at the 0-based byte offset `from`, stepping over two-byte GBK
// characters as units so a match only begins at a character boundary;
// `ignoreCase` folds ASCII letters only. The empty `what` is found (at
// `from`) in any non-empty text and never in the empty text.
// Returns the 0-based offset of the match, or std::string_view::npos.
std::size_t FindText(std::string_view text, std::string_view what, std::size_t from = 0, bool ignoreCase = false);
inline bool ContainsText(std::string_view text, std::string_view what, bool ignoreCase = false) {
  return FindText(text, what, 0, ignoreCase) != std::string_view::npos;
}

}  // namespace qc
