// fuzz-links: qc_base
//
// Charset decoding of response bodies (by the charset a server names, or
// as UTF-8) and the conversions between GBK, UTF-8 and UTF-16.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0: the charset name's length; then the name and the body.
  const std::size_t nameLength = std::min<std::size_t>(data[0] % 24, size - 1);
  const std::string_view charset(reinterpret_cast<const char*>(data) + 1, nameLength);
  const std::string_view body(reinterpret_cast<const char*>(data) + 1 + nameLength, size - 1 - nameLength);

  qc::CharsetToText(body, charset);
  qc::CharsetToText(body, "gb2312");
  const qc::Text fromUtf8 = qc::DecodeBytesToText(body);
  qc::TextToUtf8(fromUtf8);
  // Through the table as in one conversion through iconv.
  if (qc::TextToUtf8(body) != qc::detail::TextToUtf8Whole(body)) std::abort();
  qc::TextToUtf16(body);
  // Page-sized texts (the body over and over) through the tables as
  // through iconv whole.
  if (!body.empty()) {
    std::string page(body);
    while (page.size() < 5000) page += body;
    if (qc::TextToUtf16(page) != qc::detail::TextToUtf16Whole(page)) std::abort();
    if (qc::CharsetToText(page, charset, true) != qc::detail::CharsetToTextWhole(page, charset, true)) std::abort();
    if (qc::CharsetToText(page, "gbk") != qc::detail::CharsetToTextWhole(page, "gbk", false)) std::abort();
  }
  qc::Utf8ToText(body);
  const qc::Bytes utf16 = qc::BytesToUtf16(body, qc::kCodePageGbk);
  qc::Utf16ToText(utf16);
  qc::Utf16ToText(body, qc::kCodePageUtf8);
  return 0;
}
