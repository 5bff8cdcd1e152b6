// fuzz-links: qc_http
//
// Cookie texts: what servers set (response headers) and what the jar and
// the callers' cookie texts hold, merged, looked up and deleted.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/cookie_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // "headers\x01cookies\x01names"
  const std::size_t first = input.find('\x01');
  const std::string_view headers = input.substr(0, first);
  const std::string_view rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
  const std::size_t second = rest.find('\x01');
  const std::string_view cookies = rest.substr(0, second);
  const std::string_view names = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

  // Each call that takes a bool runs with both values, so both of its branches see the same
  // headers.
  qc::SetCookieEntries(headers, true);
  qc::SetCookieEntries(headers, false);
  qc::ResponseCookiesText(headers);
  qc::ResponseCookieValue(headers, names);
  qc::RemoveRepeatedItems(cookies, names, true);
  qc::RemoveRepeatedItems(cookies, ";", false);
  // The old cookie text and the cookies the headers set are merged here, just as a stored text
  // meets a fresh reply.
  qc::Text oldText(cookies);
  qc::Text newText(qc::ResponseCookiesText(headers));
  qc::MergeCookieText(oldText, newText);

  // One jar passes through every call below in order, so lookups and deletion act on a jar already
  // grown from both the headers and the cookie text.
  qc::Text jar = qc::CookieTextToJar(cookies);
  qc::CollectCookiesIntoJar(jar, headers, true);
  qc::CollectCookiesIntoJar(jar, headers, false);
  qc::MergeCookiesIntoJar(jar, cookies);
  qc::JarCookieValue(jar, names, true);
  qc::JarCookieValue(jar, names, false);
  qc::DeleteCookiesFromJar(jar, names);
  qc::JarCookieText(jar);
  return 0;
}
