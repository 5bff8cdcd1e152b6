#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/bytes.h"

namespace qc {
namespace {

// Owns a file descriptor; Release hands it over for a checked close.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct FreeDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};

// The file a write should replace: a symbolic link's target, else the path.
std::string WriteTarget(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  return resolved ? std::string(resolved.get()) : path;
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes a rename in `file`'s directory durable.
void SyncDirectoryOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

std::atomic<unsigned> gTempCounter{0};

}  // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  out.clear();
  // O_NONBLOCK: a FIFO or device in place of the file must not block us;
  // it is refused below as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
  FdCloser closer(fd);
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > maxBytes) {
    return ReadStatus::Failed;
  }
  out.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadStatus::Failed;
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > maxBytes) return ReadStatus::Failed;  // grew meanwhile
  }
  return ReadStatus::Ok;
}

Text ReadTextFile(const std::string& path) {
  // A text file of the program is small; the cap keeps a wrong file from
  // taking all memory.
  constexpr std::size_t kMaxTextFileBytes = std::size_t{1} << 30;
  std::string bytes;
  if (ReadWholeFile(path, bytes, kMaxTextFileBytes) != ReadStatus::Ok) return {};
  return Text(UpToZero(bytes));
}

bool WriteFileAtomically(std::string_view path, std::string_view content, unsigned newFileMode) {
  const std::string target = WriteTarget(std::string(UpToZero(path)));
  if (target.empty()) return false;

  struct stat existing{};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return false;

  // The temporary file sits beside the target so the rename stays on one
  // file system and is atomic.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(gTempCounter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(newFileMode & 07777));
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  FdCloser closer(fd);

  bool ok = !exists || ::fchmod(fd, existing.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd, content);
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(closer.Release()) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectoryOf(target);
  return true;
}

}  // namespace qc
