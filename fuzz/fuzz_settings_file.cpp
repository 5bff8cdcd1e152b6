// fuzz-links: qc_app
//
// The settings file reader and writer over arbitrary file bytes: a load and
// every lookup the program makes, then one write; a plain value written must
// read back as itself, and the file must stay loadable.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/profile_file.h"
#include "base/file_io.h"

namespace {

const std::string& ScratchPath() {
  static const std::string path = "/tmp/qc-fuzz-settings-" + std::to_string(::getpid()) + ".ini";
  return path;
}

bool Plain(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first two bytes pick the section, key and value of the write from
  // a few plain names and the bytes of the input.
  static constexpr std::string_view kSections[] = {"Api", "filter", "Endpoints", "api"};
  static constexpr std::string_view kKeys[] = {"Site", "Token", "remain", "regular", "Content_type", "Included"};
  const std::string_view section = kSections[data[0] % 4];
  const std::string_view key = kKeys[data[1] % 6];
  const std::string_view file(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string_view value = file.substr(0, std::min<std::size_t>(file.size(), data[0] % 23));

  const std::string& path = ScratchPath();
  if (!qc::WriteFileAtomically(path, file)) return 0;
  qc::ProfileDocument document;
  if (document.Load(path) == qc::ReadStatus::Ok) {
    for (std::string_view s : kSections) {
      for (std::string_view k : kKeys) document.Get(s, k);
      document.Keys(s);
    }
  }
  const bool written = qc::WriteProfileString(path, section, key, value);
  if (written && Plain(value)) {
    qc::ProfileDocument after;
    if (after.Load(path) != qc::ReadStatus::Ok || after.Get(section, key) != value) std::abort();
  }
  ::unlink(path.c_str());
  return 0;
}
