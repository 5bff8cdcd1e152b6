#include "app/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace qc {
namespace {

// What a holder writes: one line, so a larger file is not ours.
constexpr std::size_t kLongestHolder = 200;

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

// The lock file, never through a symbolic link: a service running as
// another user must not be led to create or truncate a file elsewhere.
int OpenLockFile(const std::string& directory, std::string& whyNot) {
  const int fd = ::open(RunLockPath(directory).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    whyNot = Reason(errno);
    return -1;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    whyNot = "not a regular file";
    ::close(fd);
    return -1;
  }
  // A hard link: writing the holder would overwrite the file's other name
  // (a log, the settings, a file of another user's).
  if (info.st_nlink > 1) {
    whyNot = "the lock file has more than one name (a hard link)";
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string HolderOf(int fd) {
  char buffer[kLongestHolder];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  std::string holder(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) holder.pop_back();
  for (char& c : holder) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return holder;
}

void WriteHolder(int fd, const std::string& started) {
  const std::string line = std::to_string(::getpid()) + " " + started + "\n";
  // Best effort: the lock holds without it, the one turned away is then
  // told less.
  if (::ftruncate(fd, 0) == 0) static_cast<void>(::pwrite(fd, line.data(), line.size(), 0));
}

// Whether `fd` is still the file at the lock's path: a holder removes the
// file when it ends, and a waiter that then got the lock holds it on a
// file nobody else will open.
bool StillTheLockFile(int fd, const std::string& path) {
  struct stat mine{};
  struct stat there{};
  return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
         mine.st_ino == there.st_ino;
}

// flock on `fd`: 0 once held, else errno (EWOULDBLOCK: busy; EINTR: a
// signal came while waiting).
int TakeLock(int fd, bool wait) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK || !wait) return errno;
  return ::flock(fd, LOCK_EX) == 0 ? 0 : errno;
}

RunLockAttempt Lock(const std::string& directory, const std::string& started, bool wait,
                    const std::function<bool()>& giveUp) {
  RunLockAttempt attempt;
  const std::string path = RunLockPath(directory);
  for (;;) {
    const int fd = OpenLockFile(directory, attempt.whyNot);
    if (fd < 0) return attempt;
    attempt.holder = HolderOf(fd);
    const int error = TakeLock(fd, wait);
    if (error == 0 && StillTheLockFile(fd, path)) {
      WriteHolder(fd, started);
      attempt.status = RunLockStatus::Acquired;
      attempt.holder.clear();
      attempt.lock = RunLock(fd, path);
      return attempt;
    }
    // Not ours: the file stays for its holder.
    ::close(fd);
    if (error == 0 || (error == EINTR && !(giveUp && giveUp()))) continue;
    if (error == EWOULDBLOCK || error == EINTR) {
      attempt.status = RunLockStatus::Busy;
    } else {
      attempt.whyNot = Reason(error);
    }
    return attempt;
  }
}

}  // namespace

std::string RunLockPath(const std::string& directory) {
  std::string path = directory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/" + std::string(kRunLockFileName);
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

RunLock::~RunLock() { Release(); }

void RunLock::Release() {
  if (fd_ < 0) return;
  // Removed while still held, so the run directory keeps no trace of a
  // task that ended; a waiter that locked the removed file sees it is gone
  // and opens the new one.
  ::unlink(path_.c_str());
  Forget();
}

void RunLock::Forget() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

RunLockAttempt TryLockRunDirectory(const std::string& directory, const std::string& started) {
  return Lock(directory, started, false, {});
}

RunLockAttempt WaitLockRunDirectory(const std::string& directory, const std::string& started,
                                    const std::function<bool()>& giveUp) {
  return Lock(directory, started, true, giveUp);
}

}  // namespace qc
