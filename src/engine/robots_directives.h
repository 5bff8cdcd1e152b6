// Whether a page asks not to be indexed: the robots meta tag of its HTML
// or the X-Robots-Tag header of its reply, for all crawlers or for the one
// named (matched without regard to ASCII case). "noindex" and "none" (which
// implies it) count; other directives do not.
#pragma once

#include <string_view>

namespace qc {

// The search engine's crawler, whose robots rules and noindex directives
// the robots option follows.
inline constexpr std::string_view kSearchCrawler = "Baiduspider";

enum class NoindexSource { None, MetaTag, Header };

// `headers`: the reply's header block ("Name: value" lines joined by CRLF);
// `body`: the page. The header is looked at first.
NoindexSource FindNoindex(std::string_view headers, std::string_view body, std::string_view crawler);

}  // namespace qc
