// The rules of a site's robots.txt for one crawler: which paths it may
// fetch, by the Robots Exclusion Protocol (RFC 9309). The group of the
// crawler's own user-agent applies, else the "*" group; among the rules
// that match a path the longest pattern decides, and an allow wins over a
// disallow of the same length. Patterns may use "*" (any run of
// characters) and a final "$" (the end of the path).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qc {

class RobotsRules {
 public:
  struct Rule {
    bool allow = false;
    std::string pattern;  // normalised for matching
  };

  // Rules for the crawler whose product token is `userAgent` (matched
  // without regard to ASCII case). Text past the first 500 KiB is not read,
  // as the protocol allows. Malformed lines are skipped.
  static RobotsRules Parse(std::string_view text, std::string_view userAgent);
  // Everything allowed: no robots.txt, or one that cannot be used.
  static RobotsRules AllowAll() { return {}; }

  // `pathAndQuery` is the URL's path with its query ("/a/b?c=d") in UTF-8,
  // as it goes on the wire (raw or percent-encoded alike); empty counts as
  // "/". The rule that decides is stored in `decidingRule` when
  // given (empty pattern when no rule matched).
  bool Allows(std::string_view pathAndQuery, Rule* decidingRule = nullptr) const;

  const std::vector<Rule>& rules() const { return rules_; }
  // The Sitemap lines of the file, in order; they belong to no group.
  const std::vector<std::string>& sitemaps() const { return sitemaps_; }

 private:
  std::vector<Rule> rules_;
  std::vector<std::string> sitemaps_;
};

// Whether a rule's `pattern` ("*" any run of characters, a final "$" the
// end) matches the start of `path`, both normalised. Time linear in the
// pattern and the path together, however the stars fall: a rule of
// 400,000 characters against a long URL costs a pass over each.
bool RobotsPatternMatches(std::string_view pattern, std::string_view path);

// Percent-encoding made comparable: unreserved characters that were
// escaped are decoded, other escapes get upper-case hex digits, and bytes
// outside printable ASCII are escaped.
std::string NormalizeRobotsPath(std::string_view path);

}  // namespace qc
