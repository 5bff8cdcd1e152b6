// The quote marker: "#引号" in a regular expression's pattern or a search
// marker stands for a double quote.
#pragma once

#include <string_view>

#include "base/text.h"

namespace qc {

// `text` (GBK) with every "#引号" replaced by a double quote.
Text ReplaceQuoteMarkers(std::string_view text);

}  // namespace qc
