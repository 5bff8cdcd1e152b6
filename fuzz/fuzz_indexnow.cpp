// fuzz-links: qc_engine
//
// What IndexNow reads from outside: a reply's Retry-After (seconds or an
// HTTP date) and a key location's folder, which limits the URLs sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "engine/indexnow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const long long now = 1700000000;
  if (const auto wait = qc::RetryAfterSeconds(input, now)) {
    if (*wait < 0) std::abort();
  }
  // Digits alone are a number of seconds, however many.
  const std::string_view digits = input.substr(0, 40);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    const auto wait = qc::RetryAfterSeconds(digits, now);
    if (!wait) std::abort();
    if (digits.size() > 19 && digits.find_first_not_of('0') < digits.size() - 19 &&
        *wait != std::numeric_limits<long long>::max()) {
      std::abort();
    }
  }
  const std::string folder = qc::IndexNowKeyFolder(input);
  if (folder.empty() || folder.front() != '/' || folder.back() != '/') std::abort();
  // The key location itself lies under its own folder.
  const std::string location = qc::IndexNowUrl(input);
  if (location.find("://") != std::string::npos && !qc::IndexNowUrlInFolder(location, folder)) std::abort();
  return 0;
}
