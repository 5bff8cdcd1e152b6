#include "text/link_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "text/regex_matcher.h"

namespace qc {
namespace {

// What the crawl read before the scanner: the page to a Text, the default
// pattern through the regex engine, group 1 of every match.
std::vector<Text> RegexLinks(const std::string& bytes, const std::string& charset) {
  RegexMatcher matcher;
  EXPECT_TRUE(matcher.Create(Text(kScannedLinkPattern), CharsetToText(bytes, charset, true), false, true, true));
  std::vector<Text> links;
  for (int i = 1; i <= matcher.GetMatchCount(); ++i) links.push_back(matcher.GetSubMatchText(i, 1));
  return links;
}

// The scanner over the bytes as they came, each span converted alone.
std::vector<Text> ScannedLinks(const std::string& bytes, PieceCharset pieces, const std::string& charset) {
  std::vector<Text> links;
  const std::string_view page(bytes);
  ScanDefaultLinks(page, pieces == PieceCharset::Gbk ? ScanBytes::Gbk : ScanBytes::Utf8,
                   [&](std::size_t begin, std::size_t end) {
                     const std::string_view link = page.substr(begin, end - begin);
                     links.push_back(pieces == PieceCharset::Gbk ? Text(link) : CharsetToText(link, charset, true));
                     return true;
                   });
  return links;
}

void ExpectSameLinks(const std::string& bytes, const std::string& charset) {
  const auto pieces = PiecewiseCharset(bytes, charset);
  ASSERT_TRUE(pieces.has_value()) << bytes;
  EXPECT_EQ(ScannedLinks(bytes, *pieces, charset), RegexLinks(bytes, charset)) << "page: " << bytes;
}

// The regex engine's backtracking, case by case: quotes given back, runs
// that end at a space, links that hold quotes, "href" inside a link.
TEST(LinkScanner, FindsWhatTheRegexFinds) {
  const std::vector<std::string> pages = {
      R"(<a href="/a">x</a> <A HREF = '/b'>)",
      R"(href=/c" href="" x href=""  href='' href="'")",
      R"(href="" href=""" href="x"y"z" href="a>b</a>"c)",
      "href=\"a\tb\" href=\"a\vb\" href=\"a\fb\" href=\"a\rb\"\nhref=\"a b\"",
      R"(hrefhref="x" href=href="y" hre f="z" href ="w' hre="v" ref="u")",
      R"(href="a"href="b"href="c")",
      R"(xhref   =   "spaced" href= "/p?a=1&b='2'" href=x= href=)",
      "href=\"/\xE4\xB8\xAD\xE6\x96\x87/\xE9\xA1\xB5\" href=\"/\xF0\x9F\x98\x80\" href='/\xC2\xA0'",
      "href=\"/\xFF\xFE\" href=\"\xE4\xB8\" href=\xE4\"x\" href=\"\xED\xA0\x80z\"",
      "",
      "href",
      "href=\"",
  };
  for (const std::string& page : pages) {
    ExpectSameLinks(page, "utf-8");
    ExpectSameLinks(page, "");
  }
}

// A GBK page: a letter may be the second byte of a character, and then no
// "href" starts there; quotes and spaces never are.
TEST(LinkScanner, GbkPagesReadByCharacter) {
  // 0x81 0x68 is one character ("h" its second byte): no link follows it.
  const std::string trail = "href=\"/x\" \x81href=\"/y\" \xD6\xD0href=\"/\xD6\xD0\xCE\xC4\"";
  ASSERT_EQ(PiecewiseCharset(trail, "gbk"), PieceCharset::Gbk);
  ExpectSameLinks(trail, "gbk");
  EXPECT_EQ(ScannedLinks(trail, PieceCharset::Gbk, "gbk"), (std::vector<Text>{"/x", "/\xD6\xD0\xCE\xC4"}));
  // Bytes that do not read back, zero bytes and other charsets take the
  // whole conversion.
  EXPECT_EQ(PiecewiseCharset("href=\"\x81\x20\"", "gbk"), std::nullopt);
  EXPECT_EQ(PiecewiseCharset(std::string("hr\0ef=\"/a\"", 10), "utf-8"), std::nullopt);
  EXPECT_EQ(PiecewiseCharset("href=\"/a\"", "iso-8859-1"), std::nullopt);
  EXPECT_EQ(PiecewiseCharset("href=\"/a\"", "no-such-charset"), PieceCharset::Utf8);
}

// Random pages from pieces that steer the match, in both charsets, small
// and past the size where conversions change method.
TEST(LinkScanner, RandomPagesMatchTheRegex) {
  const std::vector<std::string> utf8Pieces = {"href", "HrEf", "=", " ", " ", "\"", "'", "\t", "\n", "a", "/",
                                               ">", "<", "hr", "ef", "\xE4\xB8\xAD", "\xFF", "\xF0\x9F\x98\x80",
                                               "\xC2\xA0", "\v", "x=\"y\""};
  const std::vector<std::string> gbkPieces = {"href", "HREF", "=", " ", "\"", "'", "\n", "a", "/", ">",
                                              "\xD6\xD0", "\x81h", "\x81\x68ref", "\xA1\xA1", "\x80"};
  std::mt19937 random(34);
  for (int round = 0; round < 1500; ++round) {
    const bool gbk = round % 3 == 0;
    const auto& pieces = gbk ? gbkPieces : utf8Pieces;
    const std::size_t count = round % 50 == 0 ? 2500 : random() % 40;
    std::string page;
    for (std::size_t i = 0; i < count; ++i) page += pieces[random() % pieces.size()];
    ExpectSameLinks(page, gbk ? "gbk" : "utf-8");
    if (HasFailure()) return;
  }
}

// Many "href" in one run of non-space bytes cost one reading of the run.
TEST(LinkScanner, LongRunsOfHref) {
  std::string page;
  for (int i = 0; i < 2000; ++i) page += "href=";
  page += "\"/end\" ";
  for (int i = 0; i < 2000; ++i) page += "href=\"/p" + std::to_string(i) + "\"";
  ExpectSameLinks(page, "utf-8");
}

TEST(LinkScanner, StopsWhenTold) {
  const std::string page = R"(href="/a" href="/b" href="/c")";
  std::vector<std::string> seen;
  ScanDefaultLinks(page, ScanBytes::Utf8, [&](std::size_t begin, std::size_t end) {
    seen.push_back(page.substr(begin, end - begin));
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"/a", "/b"}));
}

}  // namespace
}  // namespace qc
