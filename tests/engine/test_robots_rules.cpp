#include "engine/robots_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qc {
namespace {

// The example file of RFC 9309, section 5.1, read by each of its crawlers.
constexpr std::string_view kExample =
    "User-Agent: *\n"
    "Disallow: *.gif$\n"
    "Disallow: /example/\n"
    "Allow: /publications/\n"
    "\n"
    "User-Agent: foobot\n"
    "Disallow:/\n"
    "Allow:/example/page.html\n"
    "Allow:/example/allowed.gif\n"
    "\n"
    "User-Agent: barbot\n"
    "User-Agent: bazbot\n"
    "Disallow: /example/page.html\n"
    "\n"
    "User-Agent: quxbot\n";

TEST(RobotsRules, ExampleFileForEachCrawler) {
  const struct {
    const char* agent;
    const char* path;
    bool allowed;
  } cases[] = {
      {"otherbot", "/", true},
      {"otherbot", "/image.gif", false},
      {"otherbot", "/example/x.html", false},
      {"otherbot", "/publications/", true},
      {"foobot", "/", false},
      {"FooBot", "/example/page.html", true},  // the token matches without regard to case
      {"foobot", "/example/allowed.gif", true},
      {"foobot", "/example/other.gif", false},
      {"barbot", "/example/page.html", false},
      {"bazbot", "/example/page.html", false},
      {"bazbot", "/example/", true},  // its own group, not "*": /example/ is free for it
      {"quxbot", "/example/page.html", true},  // a group without rules allows all
      {"otherbot", "/robots.txt", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RobotsRules::Parse(kExample, c.agent).Allows(c.path), c.allowed) << c.agent << " " << c.path;
  }
}

// Pattern matching, longest match and the tie rule (RFC 9309 2.2.2, 2.2.3, 5.2).
TEST(RobotsRules, PatternsLongestMatchAndTies) {
  const struct {
    const char* file;
    const char* path;
    bool allowed;
  } cases[] = {
      {"user-agent: *\ndisallow: /fish", "/fish", false},
      {"user-agent: *\ndisallow: /fish", "/fish.html", false},
      {"user-agent: *\ndisallow: /fish", "/fish/salmon.html", false},
      {"user-agent: *\ndisallow: /fish", "/Fish.asp", true},  // paths are case-sensitive
      {"user-agent: *\ndisallow: /fish*", "/fishheads/yummy.html", false},
      {"user-agent: *\ndisallow: /fish/", "/fish", true},
      {"user-agent: *\ndisallow: /*.php", "/folder/filename.php?parameters", false},
      {"user-agent: *\ndisallow: /*.php$", "/filename.php?parameters", true},
      {"user-agent: *\ndisallow: /*.php$", "/folder/filename.php", false},
      {"user-agent: *\ndisallow: /fish*.php", "/fishheads/catfish.php?parameters", false},
      {"user-agent: *\ndisallow: /fish*.php", "/Fish.PHP", true},
      {"user-agent: *\nallow: /example/page/\ndisallow: /example/page/disallowed.gif", "/example/page/disallowed.gif",
       false},
      {"user-agent: *\nallow: /example/page/\ndisallow: /example/page", "/example/page/", true},
      {"user-agent: *\nallow: /page\ndisallow: /page", "/page", true},  // equal length: allow wins
      {"user-agent: *\ndisallow:", "/anything", true},                  // empty: no rule
      {"user-agent: *\ndisallow: /%7Euser/", "/~user/x", false},        // unreserved escapes compare decoded
      {"user-agent: *\ndisallow: /\xE4\xB8\xAD", "/%e4%b8%ad/x", false},  // raw UTF-8 compares with escapes
      {"user-agent: *\ndisallow: /a*b*c*d*e*f*g$", "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RobotsRules::Parse(c.file, "Baiduspider").Allows(c.path), c.allowed) << c.file << " | " << c.path;
  }
}

TEST(RobotsRules, GroupsCommentsSitemapsAndJunk) {
  const std::string_view file =
      "\xEF\xBB\xBF# a comment\r\n"
      "Sitemap: https://example.com/sitemap.xml\r\n"
      "User-agent: Baiduspider/2.0 # version suffix ignored\r\n"
      "Disallow: /private # trailing comment\r\n"
      "garbage line without a colon\r\n"
      "User-agent: *\r\n"
      "Disallow: /\r\n"
      "User-agent: baiduspider\r\n"  // a second group for us: merged with the first
      "Disallow: /tmp\r\n"
      "sitemap: /second.xml\r\n";
  const RobotsRules rules = RobotsRules::Parse(file, "Baiduspider");
  EXPECT_TRUE(rules.Allows("/"));
  EXPECT_FALSE(rules.Allows("/private/x"));
  EXPECT_FALSE(rules.Allows("/tmp"));
  RobotsRules::Rule deciding;
  EXPECT_FALSE(rules.Allows("/private", &deciding));
  EXPECT_EQ(deciding.pattern, "/private");
  EXPECT_EQ(rules.sitemaps(), (std::vector<std::string>{"https://example.com/sitemap.xml", "/second.xml"}));
  EXPECT_TRUE(RobotsRules::Parse(std::string(2'000'000, '\0'), "x").Allows("/"));
  EXPECT_TRUE(RobotsRules::AllowAll().Allows("/anything"));
}

// Matching as the protocol defines it, by dynamic programming over every
// pattern position and path position: slow, plainly right.
bool ReferenceMatch(std::string_view pattern, std::string_view path) {
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  // reach[j]: the pattern read so far can end at path position j.
  std::vector<bool> reach(path.size() + 1, false);
  reach[0] = true;
  for (const char p : pattern) {
    std::vector<bool> next(path.size() + 1, false);
    for (std::size_t j = 0; j <= path.size(); ++j) {
      if (p == '*') {
        next[j] = reach[j] || (j > 0 && next[j - 1]);
      } else {
        next[j] = j > 0 && reach[j - 1] && path[j - 1] == p;
      }
    }
    reach = std::move(next);
  }
  if (anchored) return reach[path.size()];
  for (const bool r : reach) {
    if (r) return true;
  }
  return false;
}

// Every pattern of up to five characters over {a, b, *} (with and without
// "$") against every path of up to six over {a, b}: the stars never
// need a second try, which is what keeps the matcher linear.
TEST(RobotsRules, PatternMatchingAgreesWithTheDefinitionEverywhereSmall) {
  const auto all = [](std::string_view alphabet, std::size_t longest) {
    std::vector<std::string> words{""};
    for (std::size_t at = 0; at < words.size(); ++at) {
      if (words[at].size() == longest) continue;
      for (const char c : alphabet) words.push_back(words[at] + c);
    }
    return words;
  };
  int checked = 0;
  for (const std::string& body : all("ab*", 5)) {
    for (const std::string& pattern : {body, body + "$"}) {
      for (const std::string& path : all("ab", 6)) {
        ASSERT_EQ(RobotsPatternMatches(pattern, path), ReferenceMatch(pattern, path)) << pattern << " | " << path;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 60000);
}

// A rule made to defeat backtracking ("/*aaaa…b", 400,000 characters)
// against a path of a million "a": a pass over each, not their product
// (which the old matcher took hours over). Both ways round, and anchored.
TEST(RobotsRules, AHugeRuleAgainstAHugePathIsOnePass) {
  const std::string rule = "/*" + std::string(400'000, 'a') + "b";
  const std::string path = "/" + std::string(1'000'000, 'a');
  EXPECT_FALSE(RobotsPatternMatches(rule, path));
  EXPECT_FALSE(RobotsPatternMatches(rule + "$", path));
  EXPECT_TRUE(RobotsPatternMatches(rule, path + "b"));
  EXPECT_TRUE(RobotsPatternMatches("/*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*ab$", path + "b"));
  EXPECT_FALSE(RobotsPatternMatches("/*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*ab$", path));
  const RobotsRules rules = RobotsRules::Parse("User-agent: *\nDisallow: " + rule + "\n", "Baiduspider");
  EXPECT_TRUE(rules.Allows(path));
  EXPECT_FALSE(rules.Allows(path + "b?x"));
}

}  // namespace
}  // namespace qc
