// fuzz-links: qc_http
//
// Response header texts as the one-shot request reads them (the cookies a
// server set) and request header texts as it assembles and normalises them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/http_fetch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto method = static_cast<qc::HttpMethod>(data[0] % 9);
  qc::CollectResponseCookies(input);
  const qc::Text assembled = qc::AddDefaultHeaders(input, "http://a.example/x", method);
  qc::NormalizeHeaderNames(assembled);
  qc::NormalizeHeaderNames(input);
  return 0;
}
