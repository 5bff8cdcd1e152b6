/*
 * Decides whether a reply asks not to be indexed, checking its X-Robots-Tag header lines first and
 * then the meta tags in its body. Header values are split on commas. A leading "word:" that is not
 * a value-taking directive limits the directives after it to that crawler. Meta tags are found by
 * a light scan that reads attributes without a full HTML parse. Only tags named robots or named
 * for the crawler count.
 */
#include "engine/robots_directives.h"

#include <array>

#include "base/bytes.h"

namespace qc {
namespace {

bool IsNoindex(std::string_view directive) {
  directive = TrimWhitespace(directive);
  return EqualsIgnoringAsciiCase(directive, "noindex") || EqualsIgnoringAsciiCase(directive, "none");
}

// Directives that carry a value after a colon; any other "word:" before a
// directive names the crawler the directives after it are for.
bool TakesValue(std::string_view name) {
  constexpr std::array<std::string_view, 4> kNames = {"unavailable_after", "max-snippet", "max-image-preview",
                                                      "max-video-preview"};
  for (std::string_view known : kNames) {
    if (EqualsIgnoringAsciiCase(name, known)) return true;
  }
  return false;
}

// One X-Robots-Tag value: "noindex, nofollow" or "baiduspider: noindex".
bool HeaderSaysNoindex(std::string_view value, std::string_view crawler) {
  std::string_view forWhom;  // empty: every crawler
  while (true) {
    const std::size_t comma = value.find(',');
    std::string_view part = TrimWhitespace(value.substr(0, comma));
    if (const std::size_t colon = part.find(':'); colon != std::string_view::npos) {
      const std::string_view name = TrimWhitespace(part.substr(0, colon));
      // A value-taking directive such as "max-snippet: 20" keeps its colon, so its name is not
      // taken for a crawler.
      if (!TakesValue(name)) {
        forWhom = name;
        part = part.substr(colon + 1);
      }
    }
    // forWhom carries over to later parts, so in "baiduspider: nofollow, noindex" the noindex
    // applies only to that crawler.
    if (IsNoindex(part) && (forWhom.empty() || EqualsIgnoringAsciiCase(forWhom, crawler))) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

bool HeadersSayNoindex(std::string_view headers, std::string_view crawler) {
  while (!headers.empty()) {
    // Lines are split on CRLF only, and a last line without CRLF is still read before the loop
    // breaks.
    const std::size_t end = headers.find("\r\n");
    const std::string_view line = headers.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoringAsciiCase(TrimWhitespace(line.substr(0, colon)), "X-Robots-Tag") &&
        HeaderSaysNoindex(line.substr(colon + 1), crawler)) {
      return true;
    }
    if (end == std::string_view::npos) break;
    headers.remove_prefix(end + 2);
  }
  return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The attributes of one tag, from just after its name up to its '>'.
// Calls `take(name, value)` for each; `at` ends past the tag.
template <typename Take>
void ReadAttributes(std::string_view html, std::size_t& at, Take take) {
  while (at < html.size()) {
    while (at < html.size() && (IsSpace(html[at]) || html[at] == '/')) ++at;
    // At the end of the text, at moves one past the size; the caller's next find from there
    // returns npos.
    if (at >= html.size() || html[at] == '>') {
      ++at;
      return;
    }
    const std::size_t nameStart = at;
    while (at < html.size() && !IsSpace(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/') ++at;
    const std::string_view name = html.substr(nameStart, at - nameStart);
    while (at < html.size() && IsSpace(html[at])) ++at;
    std::string_view value;
    if (at < html.size() && html[at] == '=') {
      ++at;
      while (at < html.size() && IsSpace(html[at])) ++at;
      if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
        const char quote = html[at++];
        const std::size_t close = html.find(quote, at);
        const std::size_t valueEnd = close == std::string_view::npos ? html.size() : close;
        value = html.substr(at, valueEnd - at);
        // An unclosed quote takes the rest of the text as the value, leaving at one past the end.
        at = valueEnd + 1;
      } else {
        const std::size_t valueStart = at;
        while (at < html.size() && !IsSpace(html[at]) && html[at] != '>') ++at;
        value = html.substr(valueStart, at - valueStart);
      }
    }
    // Nameless attributes, such as text starting with '=', are never passed to take.
    if (name.empty()) {
      ++at;  // a stray character: step over it
      continue;
    }
    take(name, value);
  }
}

bool MetaSaysNoindex(std::string_view html, std::string_view crawler) {
  std::size_t at = 0;
  while (true) {
    at = html.find('<', at);
    // Fewer than six bytes from '<' cannot hold "meta" and the space or slash after it, so html[at
    // + 4] stays in range.
    if (at == std::string_view::npos || html.size() - at < 6) return false;
    ++at;
    // "<metadata" and a bare "<meta>" are passed over, while "<META name=...>" is read.
    if (!StartsWithIgnoringAsciiCase(html.substr(at), "meta") || !(IsSpace(html[at + 4]) || html[at + 4] == '/')) {
      continue;
    }
    at += 4;
    std::string_view name;
    std::string_view content;
    ReadAttributes(html, at, [&](std::string_view attribute, std::string_view value) {
      if (EqualsIgnoringAsciiCase(attribute, "name")) name = TrimWhitespace(value);
      if (EqualsIgnoringAsciiCase(attribute, "content")) content = value;
    });
    // A meta tag without a name, or one named for another crawler such as googlebot, is skipped.
    if (!EqualsIgnoringAsciiCase(name, "robots") && !EqualsIgnoringAsciiCase(name, crawler)) continue;
    while (true) {
      const std::size_t comma = content.find(',');
      // IsNoindex trims each part, so "nofollow, NONE" matches at its second part.
      if (IsNoindex(content.substr(0, comma))) return true;
      if (comma == std::string_view::npos) break;
      content.remove_prefix(comma + 1);
    }
  }
}

}  // namespace

NoindexSource FindNoindex(std::string_view headers, std::string_view body, std::string_view crawler) {
  // A header noindex decides, and the body is not scanned.
  if (HeadersSayNoindex(headers, crawler)) return NoindexSource::Header;
  if (MetaSaysNoindex(body, crawler)) return NoindexSource::MetaTag;
  return NoindexSource::None;
}

}  // namespace qc
