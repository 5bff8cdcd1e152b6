/*
 * Chooses where settings and logs live. That is the program's directory when it is writable and
 * outside the system prefixes. Otherwise it is the per-user XDG data directory, created on demand.
 * The program's directory is the fallback whenever the data directory cannot be named or made.
 */
#include "app/data_directory.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace qc {
namespace {

constexpr std::string_view kProgramFolder = "quillcast";

// Where packages put programs: never the user's files, whoever may write
// there (root may write anywhere).
bool IsSystemDirectory(const std::filesystem::path& directory) {
  static constexpr std::array<std::string_view, 4> kPrefixes{"/usr/", "/bin", "/sbin", "/opt/"};
  // Normalising first removes "." and ".." segments. The appended "/" lets "/usr" itself match the
  // "/usr/" prefix.
  const std::string path = directory.lexically_normal().string() + "/";
  for (const std::string_view prefix : kPrefixes) {
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace

std::string UserDataDirectory(const char* xdgDataHome, const char* home) {
  // An XDG variable that is not an absolute path is to be ignored.
  if (xdgDataHome && xdgDataHome[0] == '/') return (std::filesystem::path(xdgDataHome) / kProgramFolder).string();
  if (home && home[0] != '\0') return (std::filesystem::path(home) / ".local/share" / kProgramFolder).string();
  return {};
}

std::string DefaultRunDirectory(const std::string& programDirectory, const char* xdgDataHome, const char* home) {
  // The prefix test comes before the write test, because write access alone would keep a system
  // directory for root.
  if (!IsSystemDirectory(programDirectory) && ::access(programDirectory.c_str(), W_OK) == 0) return programDirectory;
  const std::string data = UserDataDirectory(xdgDataHome, home);
  // With neither environment variable usable, there is no data directory to try.
  if (data.empty()) return programDirectory;
  std::error_code error;
  std::filesystem::create_directories(data, error);
  // create_directories reports failure through `error` instead of throwing. The directory test
  // then also accepts a directory that already existed.
  return std::filesystem::is_directory(data, error) ? data : programDirectory;
}

std::string DefaultRunDirectory(const std::string& programDirectory) {
  return DefaultRunDirectory(programDirectory, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

}  // namespace qc
