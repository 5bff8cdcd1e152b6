// fuzz-links: qc_app
//
// A site profile's folder name from an address as typed: the host in its
// IDNA form, a trailing dot and the scheme's own port dropped, everything
// but letters, digits, '.' and '-' escaped. Read as GBK (settings, the
// window) and as UTF-8 (a terminal).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/site_profiles.h"

namespace {

// A name that stays one folder under sites/: no separator, no "." or "..",
// only the bytes the naming writes.
void CheckFolder(const std::string& folder) {
  if (folder.empty()) return;
  if (folder == "." || folder == "..") std::abort();
  for (const char c : folder) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '%' || c == '_';
    if (!plain) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const qc::SiteEncoding encoding : {qc::SiteEncoding::Gbk, qc::SiteEncoding::Utf8}) {
    const std::string folder = qc::ProfileFolderForSite(input, encoding);
    CheckFolder(folder);
    // The same address with a scheme, and with the scheme's own port,
    // names the same folder.
    if (input.find_first_of(":/?#\\@[] \t\r\n\f\v") == std::string_view::npos && !input.empty()) {
      if (qc::ProfileFolderForSite("http://" + std::string(input) + ":80/", encoding) != folder) std::abort();
    }
  }
  return 0;
}
