// The links of a page under the default link pattern, read straight from
// the page's bytes.
//
// The default pattern, href *= *['"]*(\S+)["'] matched without regard to
// case, is what nearly every crawl uses. Run through the regex engine it
// costs the page twice over (to a Text, then to UTF-16) and a backtracking
// search per "href". The scanner below finds the same matches, with the
// same backtracking outcome, in one pass over the bytes as they came, and
// hands out each link's byte span; only those spans need converting.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace qc {

// The pattern the scanner stands for.
inline constexpr std::string_view kScannedLinkPattern = R"(href *= *['"]*(\S+)["'])";

// How the page's bytes are laid out for the scan: where a character may
// start. In UTF-8 (and ASCII) every ASCII byte is a character of its own;
// in GBK a letter may be the second byte of a two-byte character.
enum class ScanBytes { Utf8, Gbk };

// Calls `take(begin, end)` with the byte span of group 1 of each match, in
// page order, until it returns false or the page ends. The bytes must be
// free of zero bytes and, for Gbk, every lead byte must have its trail
// byte (a page that reads back as it came).
void ScanDefaultLinks(std::string_view page, ScanBytes layout,
                      const std::function<bool(std::size_t begin, std::size_t end)>& take);

}  // namespace qc
