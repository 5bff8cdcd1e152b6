/*
 * Tests ParseSitemap, which takes raw bytes, plain or gzip-compressed, and returns a
 * SitemapContent of loc values, an index flag and an error text that is empty on success, and
 * WriteSitemaps, which writes URLs to a path and reports failure through its error argument. Past
 * the count or byte limit, kMaxSitemapUrls and kMaxSitemapBytes or a SitemapLimits passed in, the
 * writer makes numbered part files plus an index at the given path, and every written file here is
 * checked by parsing it back.
 */
#include "engine/sitemap.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/gzip.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::Gzip;

// The first loc has its surrounding spaces trimmed and &amp; decoded, the second's CDATA is
// unwrapped and the empty third is dropped, giving two URLs; lastmod does not reach the result.
constexpr const char* kUrlSet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
    "<url><loc> https://example.com/a?x=1&amp;y=2 </loc><lastmod>2026-01-01</lastmod></url>\n"
    "<url><loc><![CDATA[https://example.com/b]]></loc></url>\n"
    "<url><loc></loc></url>\n"
    "</urlset>\n";

TEST(Sitemap, ReadsPlainCompressedAndIndexFiles) {
  const std::vector<std::string> expected = {"https://example.com/a?x=1&y=2", "https://example.com/b"};
  // ParseSitemap is given bytes only, so gzip is told from the content itself, and both forms must
  // give the same result.
  for (const std::string& bytes : {std::string(kUrlSet), Gzip(kUrlSet)}) {
    const SitemapContent content = ParseSitemap(bytes);
    EXPECT_EQ(content.error, "");
    EXPECT_FALSE(content.isIndex);
    EXPECT_EQ(content.locations, expected);
  }
  const SitemapContent index = ParseSitemap(
      "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
      "<sitemap><loc>https://example.com/s1.xml.gz</loc></sitemap></sitemapindex>");
  EXPECT_TRUE(index.isIndex);
  EXPECT_EQ(index.locations, std::vector<std::string>{"https://example.com/s1.xml.gz"});
}

TEST(Sitemap, BadFilesGiveAnErrorNeverACrash) {
  // A missing closing tag makes the XML not well-formed, while the gzip magic bytes followed by
  // garbage and a gzip stream cut to 20 bytes are both reported as damaged.
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"", "the sitemap is empty"},
      {"<html><body>not found</body></html>", "the file is not a sitemap"},
      {"<urlset><url><loc>https://example.com/a</loc></url>", "the sitemap is not well-formed XML"},
      {"\x1f\x8b garbage", "the compressed sitemap is damaged"},
      {Gzip(kUrlSet).substr(0, 20), "the compressed sitemap is damaged"},
      // An external entity is never fetched or substituted.
      {"<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<urlset><url><loc>&x;</loc></url></urlset>",
       ""},
  };
  for (const auto& c : cases) {
    const SitemapContent content = ParseSitemap(c.bytes);
    EXPECT_EQ(content.error, c.error) << c.bytes.substr(0, 40);
    // No location may carry text taken from the file the entity names.
    for (const std::string& loc : content.locations) EXPECT_EQ(loc.find("root:"), std::string::npos);
  }
}

TEST(Sitemap, LimitsOfTheProtocol) {
  std::string many = "<urlset>";
  // One entry over the limit: the error is set, yet the first kMaxSitemapUrls locations are still
  // returned.
  for (std::size_t i = 0; i <= kMaxSitemapUrls; ++i) many += "<url><loc>https://e.com/" + std::to_string(i) + "</loc></url>";
  many += "</urlset>";
  const SitemapContent content = ParseSitemap(many);
  EXPECT_EQ(content.error, "the sitemap lists more than 50,000 entries");
  EXPECT_EQ(content.locations.size(), kMaxSitemapUrls);

  // A small compressed file that inflates past 50 MB is cut off, not inflated whole.
  const std::string bomb = Gzip("<urlset>" + std::string(kMaxSitemapBytes + 1, ' ') + "</urlset>");
  // The compressed input stays under 100,000 bytes while its inflated size passes
  // kMaxSitemapBytes.
  EXPECT_LT(bomb.size(), 100'000u);
  EXPECT_EQ(ParseSitemap(bomb).error, "the sitemap is larger than 50 MB uncompressed");
}

TEST(Sitemap, WritesOneFileOrAnIndexThatReadsBack) {
  test::TempDir dir;
  std::string error;
  // These URLs need XML escaping and hold non-ASCII text and a space; read back, the escaped
  // characters return as written, while the Chinese text and the space come back percent-encoded
  // as UTF-8.
  const std::vector<std::string> few = {"https://example.com/a?x=1&y=<2>", "https://example.com/中文 页"};
  ASSERT_TRUE(WriteSitemaps(dir.File("sitemap.xml"), few, "https://example.com", error)) << error;
  const SitemapContent back = ParseSitemap(test::ReadFileBytes(dir.File("sitemap.xml")));
  EXPECT_EQ(back.error, "");
  EXPECT_EQ(back.locations, (std::vector<std::string>{"https://example.com/a?x=1&y=<2>",
                                                      "https://example.com/%E4%B8%AD%E6%96%87%20%E9%A1%B5"}));

  std::vector<std::string> lots;
  for (std::size_t i = 0; i < kMaxSitemapUrls + 5; ++i) lots.push_back("https://example.com/" + std::to_string(i));
  // Five over the count limit gives two parts, sitemap-1.xml full and sitemap-2.xml holding 5, and
  // the index at sitemap.xml names each part under the base URL.
  ASSERT_TRUE(WriteSitemaps(dir.File("sitemap.xml"), lots, "https://example.com", error)) << error;
  const SitemapContent index = ParseSitemap(test::ReadFileBytes(dir.File("sitemap.xml")));
  EXPECT_TRUE(index.isIndex);
  EXPECT_EQ(index.locations, (std::vector<std::string>{"https://example.com/sitemap-1.xml",
                                                       "https://example.com/sitemap-2.xml"}));
  EXPECT_EQ(ParseSitemap(test::ReadFileBytes(dir.File("sitemap-1.xml"))).locations.size(), kMaxSitemapUrls);
  EXPECT_EQ(ParseSitemap(test::ReadFileBytes(dir.File("sitemap-2.xml"))).locations.size(), 5u);

  EXPECT_FALSE(WriteSitemaps(dir.path() + "/missing/sitemap.xml", few, "https://example.com", error));
  EXPECT_NE(error, "");
}

// Long URLs fill a file's bytes before its count: files are split by size
// too, none over the limit, every URL once and in order.
TEST(Sitemap, LongUrlsAreSplitBySizeAsWellAsByCount) {
  test::TempDir dir;
  std::string error;
  std::vector<std::string> urls;
  for (int i = 0; i < 40; ++i) {
    urls.push_back("https://example.com/" + std::to_string(i) + "/" + std::string(static_cast<std::size_t>(i * 7), 'x'));
  }
  // By count alone 40 URLs at 10 per file would make 4 files, but each URL is 7 characters longer
  // than the one before, so later files reach 1500 bytes first and more files are made.
  const SitemapLimits limits{.urls = 10, .bytes = 1500};
  ASSERT_TRUE(WriteSitemaps(dir.File("map.xml"), urls, "https://example.com/", error, limits)) << error;
  const SitemapContent index = ParseSitemap(test::ReadFileBytes(dir.File("map.xml")));
  ASSERT_TRUE(index.isIndex);
  ASSERT_GT(index.locations.size(), 4u);  // more than the count alone makes
  std::vector<std::string> back;
  // Parts are named after the index file, map-1.xml onward, and read in order; their locations
  // joined must equal the input.
  for (std::size_t part = 1; part <= index.locations.size(); ++part) {
    const std::string bytes = test::ReadFileBytes(dir.File("map-" + std::to_string(part) + ".xml"));
    EXPECT_LE(bytes.size(), limits.bytes) << part;
    const SitemapContent content = ParseSitemap(bytes);
    EXPECT_LE(content.locations.size(), limits.urls) << part;
    back.insert(back.end(), content.locations.begin(), content.locations.end());
  }
  EXPECT_EQ(back, urls);
}

}  // namespace
}  // namespace qc
