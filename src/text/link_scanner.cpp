#include "text/link_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/bytes.h"

namespace qc {
namespace {

// \s of the pattern dialect: [ \f\n\r\t\v].
bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

bool IsHref(std::string_view four) {
  static constexpr char kHref[] = "href";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = four[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHref[i]) return false;
  }
  return true;
}

// Where characters start, asked at positions that never go back. In UTF-8
// every ASCII byte starts one; in GBK the walk steps over two-byte
// characters, eight ASCII bytes at a time where it can.
class CharStarts {
 public:
  CharStarts(std::string_view page, ScanBytes layout) : page_(page), gbk_(layout == ScanBytes::Gbk) {}

  bool At(std::size_t at) {
    if (!gbk_) return true;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (next_ < at) {
      if (at - next_ >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, page_.data() + next_, 8);
        if ((word & kHighBits) == 0) {
          next_ += 8;
          continue;
        }
      }
      next_ += GbkCharWidth(page_, next_);
    }
    return next_ == at;
  }

 private:
  std::string_view page_;
  bool gbk_;
  std::size_t next_ = 0;
};

// The run of non-space bytes a link is taken from, and the last quote in
// it: every "href" whose link starts inside one run ends at the same
// place, so each run is read once however many "href" it holds.
struct Run {
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  std::size_t lastQuote = std::string_view::npos;

  void Read(std::string_view page, std::size_t from) {
    if (from >= begin && from < end) return;
    begin = from;
    end = from;
    lastQuote = std::string_view::npos;
    while (end < page.size() && !IsSpaceByte(page[end])) {
      if (IsQuote(page[end])) lastQuote = end;
      ++end;
    }
  }
};

// The start of the "href" that the '=' at `equals` follows (spaces between
// them), not before `floor`; npos when there is none.
std::size_t HrefBefore(std::string_view page, std::size_t equals, std::size_t floor) {
  std::size_t at = equals;
  while (at > floor && page[at - 1] == ' ') --at;
  if (at < floor + 4 || !IsHref(page.substr(at - 4, 4))) return std::string_view::npos;
  return at - 4;
}

}  // namespace

// A match begins at "href" (any case), spaces, '=', spaces, then quotes
// q of them, greedy, then (\S+) and a quote. With all q quotes taken, the
// link runs to the last quote of the non-space run that follows, if one
// lies past its first byte. Failing that, giving quotes back helps only
// once two are given back: the link is then the first of those two quotes
// alone, and the match ends after them. Else no match starts here, and the
// search goes on at the next "href", as the regex engine's would.
void ScanDefaultLinks(std::string_view page, ScanBytes layout,
                      const std::function<bool(std::size_t begin, std::size_t end)>& take) {
  CharStarts starts(page, layout);
  Run run;
  std::size_t floor = 0;  // where the next match may start
  std::size_t from = 0;   // where to look for the next '='
  for (;;) {
    const std::size_t equals = page.find('=', std::max(from, floor + 4));
    if (equals == std::string_view::npos) return;
    from = equals + 1;
    const std::size_t href = HrefBefore(page, equals, floor);
    if (href == std::string_view::npos || !starts.At(href)) continue;
    std::size_t at = equals + 1;
    while (at < page.size() && page[at] == ' ') ++at;
    const std::size_t quotes = at;
    while (at < page.size() && IsQuote(page[at])) ++at;
    run.Read(page, at);
    std::size_t begin = at;
    std::size_t end = 0;
    if (run.lastQuote != std::string_view::npos && run.lastQuote > at) {
      end = run.lastQuote;
      floor = end + 1;
    } else if (at - quotes >= 2) {
      begin = at - 2;
      end = at - 1;
      floor = at;
    } else {
      continue;
    }
    from = floor;
    if (!take(begin, end)) return;
  }
}

}  // namespace qc
