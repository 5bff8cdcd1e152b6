#include "base/printable.h"

#include <gtest/gtest.h>

#include <string>

#include "base/encoding.h"

namespace qc {
namespace {

using namespace std::string_literals;

TEST(PrintableUtf8, ReplacesEveryControlAndKeepsEveryCharacter) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"over quota", "over quota"},
      {"", ""},
      // ESC, BEL, a CSI sequence, an OSC title: nothing reaches the terminal.
      {"bad\x1b[2J\x07token", "bad?[2J?token"},
      {"\x1b]0;owned\x07", "?]0;owned?"},
      {"a\x7f" "b", "a?b"},
      {"a\0b"s, "a?b"},
      // Line breaks and tabs keep the text one field of one line.
      {"one\r\ntwo\tthree", "one  two three"},
      // C1 as code points (CSI U+009B, NEL U+0085), and as stray bytes.
      {"x\xc2\x9b" "31m", "x?31m"},
      {"\xc2\x85", "?"},
      {"x\x9b" "31m", "x?31m"},
      // Characters right beside the controls stay whole.
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      {"中文\xe2\x80\xae", "中文\xe2\x80\xae"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      // Malformed: overlong, surrogate, cut short.
      {"\xc0\x9b", "??"},
      {"\xed\xa0\x80", "???"},
      {"ab\xe4\xb8", "ab??"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableUtf8(c.in), c.out) << c.in;
}

// In GBK the bytes 0x81-0x9F lead two-byte characters (0x81 0x40 is 丂):
// judged after the conversion, they are characters, never C1 controls.
TEST(PrintableUtf8, GbkLeadBytesInTheC1RangeAreCharacters) {
  const std::string gbk = "\x81\x40\x9b\x5b\x85\x41";
  const std::string utf8 = TextToUtf8(gbk);
  EXPECT_EQ(PrintableUtf8(utf8), utf8);
  EXPECT_EQ(utf8.find('?'), std::string::npos);
}

}  // namespace
}  // namespace qc
