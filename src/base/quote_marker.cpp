#include "base/quote_marker.h"

namespace qc {

Text ReplaceQuoteMarkers(std::string_view text) {
  // "#引号" in GBK.
  static constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";
  Text out;
  std::size_t pos = 0;
  for (;;) {
    // '#' is never the trail byte of a GBK pair, so a plain byte search
    // finds the marker only where a character starts.
    const std::size_t hit = text.find(kQuoteMarker, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.push_back('"');
    pos = hit + kQuoteMarker.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace qc
