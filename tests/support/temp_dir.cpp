/*
 * Provides test scratch space: a uniquely named temporary directory, a small tmpfs mounted on one
 * that tests can fill or make read-only, and whole-file read and write helpers. SmallDisk holds a
 * TempDir, so its destructor unmounts before the member's destructor deletes the directory.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace qc::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qc-test-XXXXXX").string();
  // mkdtemp fills in the X's in place; on failure path_ stays empty, which the other members treat
  // as no directory.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

SmallDisk::SmallDisk(std::size_t bytes) {
  if (dir_.path().empty()) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts lazily, so files still open there cannot block it.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool SmallDisk::Fill(std::size_t leaveBytes) {
  struct statvfs info{};
  if (!mounted_ || ::statvfs(dir_.path().c_str(), &info) != 0) return false;
  const std::size_t page = info.f_frsize;
  // Rounds up: with 4096-byte blocks, leaveBytes 1 keeps one block and 4097 keeps two.
  const std::size_t leavePages = (leaveBytes + page - 1) / page;
  if (info.f_bavail < leavePages) return false;
  const std::size_t fill = (info.f_bavail - leavePages) * page;
  return WriteFileBytes(dir_.File("filler"), std::string(fill, 'f'));
}

bool SmallDisk::MakeReadOnly() {
  return mounted_ && ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace qc::test
