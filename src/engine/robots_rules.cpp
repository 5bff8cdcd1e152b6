#include "engine/robots_rules.h"

#include "base/bytes.h"
#include "base/url_codec.h"

#include <vector>

namespace qc {
namespace {

constexpr std::size_t kMaxRobotsBytes = 500 * 1024;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The product token of a user-agent line: up to the first character that
// cannot be part of one ("Baiduspider/2.0" reads as "Baiduspider").
std::string_view ProductToken(std::string_view value) {
  std::size_t end = 0;
  while (end < value.size()) {
    const char c = value[end];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '*';
    if (!ok) break;
    ++end;
  }
  return value.substr(0, end);
}

// Where `needle` first occurs in `text` at or after `from` (npos: nowhere),
// by Knuth-Morris-Pratt: time linear in both, whatever they hold.
std::size_t FindLiteral(std::string_view text, std::size_t from, std::string_view needle) {
  if (needle.empty()) return from;
  if (from > text.size() || text.size() - from < needle.size()) return std::string_view::npos;
  std::vector<std::size_t> border(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
    if (needle[i] == needle[k]) ++k;
    border[i] = k;
  }
  for (std::size_t i = from, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != needle[k]) k = border[k - 1];
    if (text[i] == needle[k]) ++k;
    if (k == needle.size()) return i + 1 - needle.size();
  }
  return std::string_view::npos;
}

}  // namespace

bool RobotsPatternMatches(std::string_view pattern, std::string_view path) {
  bool anchored = false;
  if (!pattern.empty() && pattern.back() == '$') {
    anchored = true;
    pattern.remove_suffix(1);
  }
  // The pattern is literal pieces between stars. The first piece is a
  // prefix of the path; with "$" the last is its suffix; the pieces between
  // are found left to right, each at its first place after the one before:
  // the earliest place never leaves less room for what follows, so no
  // choice needs undoing, and with a linear search the whole match is
  // linear in the path and the pattern.
  const std::size_t firstStar = pattern.find('*');
  if (firstStar == std::string_view::npos) return anchored ? path == pattern : path.starts_with(pattern);
  const std::string_view first = pattern.substr(0, firstStar);
  if (!path.starts_with(first)) return false;
  // The pieces to find in turn: all after the first star, or with "$" all
  // but the last, which must end the path.
  std::string_view middle = pattern.substr(firstStar + 1);
  std::size_t end = path.size();
  if (anchored) {
    const std::size_t lastStar = pattern.rfind('*');
    const std::string_view last = pattern.substr(lastStar + 1);
    if (path.size() < first.size() + last.size() || !path.ends_with(last)) return false;
    end = path.size() - last.size();
    middle = lastStar > firstStar ? pattern.substr(firstStar + 1, lastStar - firstStar - 1) : std::string_view();
  }
  const std::string_view room = path.substr(0, end);
  std::size_t at = first.size();
  while (!middle.empty()) {
    const std::size_t star = middle.find('*');
    const std::string_view piece = middle.substr(0, star);
    middle = star == std::string_view::npos ? std::string_view() : middle.substr(star + 1);
    const std::size_t found = FindLiteral(room, at, piece);
    if (found == std::string_view::npos) return false;
    at = found + piece.size();
  }
  return true;
}

std::string NormalizeRobotsPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c == '%' && i + 2 < path.size() && HexDigit(path[i + 1]) >= 0 && HexDigit(path[i + 2]) >= 0) {
      const auto decoded = static_cast<unsigned char>(HexDigit(path[i + 1]) * 16 + HexDigit(path[i + 2]));
      if (IsUnreservedUrlByte(decoded)) {
        out.push_back(static_cast<char>(decoded));
      } else {
        AppendPercentEscape(out, decoded);
      }
      i += 2;
    } else if (c <= 0x20 || c >= 0x7F) {
      AppendPercentEscape(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

RobotsRules RobotsRules::Parse(std::string_view text, std::string_view userAgent) {
  text = text.substr(0, kMaxRobotsBytes);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  RobotsRules result;
  std::vector<Rule> ownRules;
  std::vector<Rule> starRules;
  bool ownGroupSeen = false;
  // The group being read: whom it is for, and whether rules have started
  // (a user-agent line after a rule opens a new group).
  bool groupForUs = false;
  bool groupForStar = false;
  bool inRules = false;

  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    line = line.substr(0, line.find('#'));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = TrimWhitespace(line.substr(0, colon));
    const std::string_view value = TrimWhitespace(line.substr(colon + 1));

    if (EqualsIgnoringAsciiCase(key, "user-agent")) {
      if (inRules) {
        groupForUs = groupForStar = false;
        inRules = false;
      }
      const std::string_view token = ProductToken(value);
      if (token == "*") {
        groupForStar = true;
      } else if (!token.empty() && EqualsIgnoringAsciiCase(token, userAgent)) {
        groupForUs = true;
        ownGroupSeen = true;
      }
    } else if (EqualsIgnoringAsciiCase(key, "allow") || EqualsIgnoringAsciiCase(key, "disallow")) {
      inRules = true;
      // An empty pattern matches nothing: "Disallow:" allows all.
      if (value.empty()) continue;
      const Rule rule{EqualsIgnoringAsciiCase(key, "allow"), NormalizeRobotsPath(value)};
      if (groupForUs) ownRules.push_back(rule);
      if (groupForStar) starRules.push_back(rule);
    } else if (EqualsIgnoringAsciiCase(key, "sitemap")) {
      if (!value.empty()) result.sitemaps_.emplace_back(value);
    }
  }
  result.rules_ = ownGroupSeen ? std::move(ownRules) : std::move(starRules);
  return result;
}

bool RobotsRules::Allows(std::string_view pathAndQuery, Rule* decidingRule) const {
  if (pathAndQuery.empty()) pathAndQuery = "/";
  // The file itself is always allowed.
  if (pathAndQuery == "/robots.txt") return true;
  const std::string path = NormalizeRobotsPath(pathAndQuery);
  const Rule* best = nullptr;
  for (const Rule& rule : rules_) {
    if (!RobotsPatternMatches(rule.pattern, path)) continue;
    if (best == nullptr || rule.pattern.size() > best->pattern.size() ||
        (rule.pattern.size() == best->pattern.size() && rule.allow && !best->allow)) {
      best = &rule;
    }
  }
  if (decidingRule) *decidingRule = best ? *best : Rule{};
  return best == nullptr || best->allow;
}

}  // namespace qc
