// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes away.
#pragma once

#include <cstddef>
#include <string>

namespace qc::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A tmpfs of a few pages mounted on a fresh temporary directory: a disk a
// test can fill up or make read-only. Mounting needs root; ok() is false
// where it is not possible (the test then skips).
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ok() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  // Takes all free space but `leaveBytes` (rounded up to whole pages).
  bool Fill(std::size_t leaveBytes);
  bool MakeReadOnly();

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// A whole file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace qc::test
