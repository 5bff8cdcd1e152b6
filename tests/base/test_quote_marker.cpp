#include "base/quote_marker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qc {
namespace {

using namespace std::string_literals;

const std::string kYinHao = "#\xD2\xFD\xBA\xC5";  // #引号
const std::string kZhong = "\xD6\xD0";            // 中

TEST(QuoteMarker, EveryMarkerBecomesADoubleQuote) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"href=(.*?)", "href=(.*?)"},
      {kYinHao, "\""},
      {"href=" + kYinHao + "(.*?)" + kYinHao, "href=\"(.*?)\""},
      {kYinHao + kYinHao, "\"\""},
      {"#" + kYinHao, "#\""},
      {kZhong + kYinHao + kZhong, kZhong + "\"" + kZhong},
      // Only the whole marker, and only with an ASCII '#'.
      {"#\xD2\xFD", "#\xD2\xFD"},
      {"\xD2\xFD\xBA\xC5", "\xD2\xFD\xBA\xC5"},
      {"\xA3\xA3\xD2\xFD\xBA\xC5", "\xA3\xA3\xD2\xFD\xBA\xC5"},  // full-width ＃
      // A lone lead byte is a character of its own, as the decoder reads it.
      {"\xA3" + kYinHao, "\xA3\""},
      // The whole view is read, past a zero byte too.
      {"a\0"s + kYinHao, "a\0\""s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceQuoteMarkers(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace qc
