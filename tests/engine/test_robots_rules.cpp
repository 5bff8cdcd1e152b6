#include "engine/robots_rules.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qc
