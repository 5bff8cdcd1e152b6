/*
 * Decides which files in a run directory belong to the program, and whether a given path would
 * land on one of them. DailyLogDate checks a log name's date and marker, IsRunFileName adds the
 * fixed names to it, and RunFileAt tries two things in turn: a run-file name in the same
 * directory, then a device and inode match against the run directories' current files. Nothing is
 * cached, so each answer reflects the filesystem at the moment of the call.
 */
#include "app/run_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <utility>

#include "app/config_file.h"
#include "app/date_time.h"
#include "app/run_lock.h"

namespace qc {
namespace {

// The marker that must directly follow the 10-character date in a daily log's name.
constexpr std::string_view kLogInfix = "推送成功日志";

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// followLinks picks stat (the link's target) or lstat (the entry itself); empty when the path
// cannot be examined.
std::optional<FileId> IdOf(const std::string& path, bool followLinks) {
  struct stat info{};
  if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

bool IsDigits(std::string_view text) { return text.find_first_not_of("0123456789") == std::string_view::npos; }

// The directory an entry of `path` is made in, and the entry's name, as
// the writers see them: the name's last part is the entry.
std::pair<std::string, std::string> DirectoryAndName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // "a/b" gives {"a","b"}, "/x" gives {"/","x"}, and "x" gives {".","x"}.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The program's files that are in `directory` now.
std::vector<std::string> RunFilesIn(const std::string& directory) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(directory.c_str());
  // A directory that cannot be opened lists no files.
  if (!dir) return files;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsRunFileName(entry->d_name)) files.push_back(directory + "/" + entry->d_name);
  }
  ::closedir(dir);
  return files;
}

}  // namespace

std::optional<std::string> DailyLogDate(std::string_view fileName) {
  if (fileName.size() < 10 + kLogInfix.size() + 4 || !fileName.ends_with(".txt")) return std::nullopt;
  // The part between the date and ".txt": 14 is the 10 date bytes plus the 4 of ".txt".
  const std::string_view rest = fileName.substr(10, fileName.size() - 14);
  // After the marker, only "-TARGET" may follow.
  if (!rest.starts_with(kLogInfix) || (rest.size() > kLogInfix.size() && rest[kLogInfix.size()] != '-')) {
    return std::nullopt;
  }
  const std::string_view date = fileName.substr(0, 10);
  if (date[4] != '-' || date[7] != '-' || !IsDigits(date.substr(0, 4)) || !IsDigits(date.substr(5, 2)) ||
      !IsDigits(date.substr(8, 2))) {
    return std::nullopt;
  }
  DateTimeFields fields;
  fields.year = std::stoi(std::string(date.substr(0, 4)));
  fields.month = std::stoi(std::string(date.substr(5, 2)));
  fields.day = std::stoi(std::string(date.substr(8, 2)));
  // Digits alone are not enough: "2026-02-30" passes the checks above and is rejected here.
  if (!OleDateFromFields(fields)) return std::nullopt;
  return std::string(date);
}

bool IsRunFileName(std::string_view fileName) {
  return fileName == kConfigFileName || fileName == kRunLockFileName || fileName == kStoreFileName ||
         DailyLogDate(fileName).has_value();
}

std::optional<std::string> RunFileAt(const std::string& path, const std::vector<std::string>& directories) {
  const auto [directory, name] = DirectoryAndName(path);
  const std::optional<FileId> whereWritten = IdOf(directory, true);
  // The file that is there now, itself and through a link.
  const std::optional<FileId> entry = IdOf(path, false);
  const std::optional<FileId> target = IdOf(path, true);
  for (const std::string& runDirectory : directories) {
    // A run-file name in the same directory, compared by identity, counts even before the file
    // exists.
    if (IsRunFileName(name) && whereWritten && whereWritten == IdOf(runDirectory, true)) {
      return runDirectory + "/" + name;
    }
    // A path that does not exist can match no file by identity, so the directory scan is skipped.
    if (!entry && !target) continue;
    for (const std::string& file : RunFilesIn(runDirectory)) {
      const std::optional<FileId> own = IdOf(file, true);
      // entry catches a hard link or the file itself, and target catches a symbolic link to a run
      // file.
      if (own && (own == entry || own == target)) return file;
    }
  }
  return std::nullopt;
}

}  // namespace qc
