#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <system_error>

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

// The system's words for `error` (strerror, but safe on any thread).
void SetReason(std::string* whyNot, int error) {
  if (whyNot) *whyNot = std::error_code(error, std::generic_category()).message();
}

void SetReason(std::string* whyNot, std::string_view reason) {
  if (whyNot) *whyNot = std::string(reason);
}

// Why an open with O_NOFOLLOW failed: ELOOP there means the name is a
// symbolic link, which the system's words do not say.
void SetOpenReason(std::string* whyNot, int error) {
  if (error == ELOOP) {
    SetReason(whyNot, "is a symbolic link");
  } else {
    SetReason(whyNot, error);
  }
}

// flock, resumed after a signal.
bool Lock(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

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

ReadStatus ReadFileInPieces(const std::string& path, std::size_t maxBytes,
                            const std::function<bool(std::string_view)>& onPiece, std::string* whyNot) {
  // O_NONBLOCK: a FIFO or device in place of the file must not block us;
  // it is refused below as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetReason(whyNot, errno);
    return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
  }
  FdCloser closer(fd);
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    SetReason(whyNot, errno);
    return ReadStatus::Failed;
  }
  if (S_ISDIR(info.st_mode)) {
    SetReason(whyNot, EISDIR);
    return ReadStatus::Failed;
  }
  if (!S_ISREG(info.st_mode)) {
    SetReason(whyNot, "not a regular file");
    return ReadStatus::Failed;
  }
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<std::size_t>(info.st_size) > maxBytes) {
    SetReason(whyNot, tooLarge);
    return ReadStatus::Failed;
  }
  char buffer[65536];
  for (std::size_t total = 0;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetReason(whyNot, errno);
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    if (total > maxBytes) {  // grew meanwhile
      SetReason(whyNot, tooLarge);
      return ReadStatus::Failed;
    }
    if (!onPiece(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
  }
  return ReadStatus::Ok;
}

ReadStatus ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes, std::string* whyNot) {
  out.clear();
  struct stat info{};
  // Room for the whole file at once, when its size is told.
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= maxBytes) {
    out.reserve(static_cast<std::size_t>(info.st_size));
  }
  const ReadStatus status = ReadFileInPieces(path, maxBytes, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  }, whyNot);
  if (status != ReadStatus::Ok) out.clear();
  return status;
}

Text ReadTextFile(const std::string& path) {
  // A text file of the program is small; the cap keeps a wrong file from
  // taking all memory.
  constexpr std::size_t kMaxTextFileBytes = std::size_t{1} << 30;
  std::string bytes;
  if (ReadWholeFile(path, bytes, kMaxTextFileBytes) != ReadStatus::Ok) return {};
  return Text(UpToZero(bytes));
}

namespace {

// Why the temporary file beside `target` could not be made. "No such file
// or directory" where the directory is there (/proc, /sys refuse new
// files so) would name the wrong thing: the directory is named with it.
void SetTemporaryFileReason(std::string* whyNot, int error, const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  struct stat info{};
  if (error != ENOENT || ::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    SetReason(whyNot, error);
    return;
  }
  SetReason(whyNot, "cannot create a new file in " + directory + ": " +
                        std::error_code(error, std::generic_category()).message());
}

// Replaces `target` through a temporary file beside it and a rename. With
// `followLinks` false a symbolic link at `target` counts as no file: the
// rename replaces the link itself, and nothing of its target is read or
// changed.
bool ReplaceThroughTemporaryFile(const std::string& target, const std::function<bool(const PieceWriter&)>& produce,
                                 unsigned newFileMode, bool followLinks, std::string* whyNot) {
  if (target.empty()) {
    SetReason(whyNot, ENOENT);
    return false;
  }

  struct stat existing{};
  bool exists = (followLinks ? ::stat(target.c_str(), &existing) : ::lstat(target.c_str(), &existing)) == 0;
  if (exists && S_ISLNK(existing.st_mode)) exists = false;
  if (exists && !S_ISREG(existing.st_mode)) {
    SetReason(whyNot, S_ISDIR(existing.st_mode) ? std::string_view("Is a directory") : "not a regular file");
    return false;
  }

  // The temporary file sits beside the target so the rename stays on one
  // file system and is atomic. Its name carries our process id, so a later
  // start can tell a dead writer's leftover from a live one's.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(gTempCounter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(newFileMode & 07777));
    if (fd < 0 && errno != EEXIST) {
      SetTemporaryFileReason(whyNot, errno, target);
      return false;
    }
  }
  if (fd < 0) {
    SetReason(whyNot, EEXIST);
    return false;
  }
  FdCloser closer(fd);

  int error = 0;
  auto step = [&error](bool ok) {
    if (!ok && error == 0) error = errno != 0 ? errno : EIO;
    return ok;
  };
  errno = 0;
  bool ok = !exists || step(::fchmod(fd, existing.st_mode & 07777) == 0);
  ok = ok && step(produce([fd](std::string_view piece) { return WriteAll(fd, piece); }));
  ok = ok && step(::fsync(fd) == 0);
  ok = step(::close(closer.Release()) == 0) && ok;
  ok = ok && step(::rename(temp.c_str(), target.c_str()) == 0);
  if (!ok) {
    ::unlink(temp.c_str());
    SetReason(whyNot, error);
    return false;
  }
  SyncDirectoryOf(target);
  return true;
}

}  // namespace

bool WriteFileAtomically(std::string_view path, std::string_view content, unsigned newFileMode, std::string* whyNot) {
  return ReplaceThroughTemporaryFile(WriteTarget(std::string(UpToZero(path))),
                                     [content](const PieceWriter& write) { return write(content); }, newFileMode, true,
                                     whyNot);
}

bool ReplaceFileAtomically(std::string_view path, std::string_view content, unsigned newFileMode,
                           std::string* whyNot) {
  return ReplaceFileAtomicallyInPieces(path, [content](const PieceWriter& write) { return write(content); },
                                       newFileMode, whyNot);
}

bool ReplaceFileAtomicallyInPieces(std::string_view path, const std::function<bool(const PieceWriter&)>& produce,
                                   unsigned newFileMode, std::string* whyNot) {
  return ReplaceThroughTemporaryFile(std::string(UpToZero(path)), produce, newFileMode, false, whyNot);
}

void RemoveStaleTemporaryFiles(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir)) {
    // Names end in ".tmp<pid>-<counter>".
    const std::string_view name = entry->d_name;
    const std::size_t tmp = name.rfind(".tmp");
    if (tmp == std::string_view::npos || tmp == 0) continue;
    const std::string_view tail = name.substr(tmp + 4);
    const std::size_t dash = tail.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) continue;
    long pid = 0;
    const auto parsed = std::from_chars(tail.data(), tail.data() + dash, pid);
    if (parsed.ec != std::errc() || parsed.ptr != tail.data() + dash || pid <= 0) continue;
    const std::string_view counter = tail.substr(dash + 1);
    if (counter.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (pid == self || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string full = directory + "/" + std::string(name);
    struct stat info{};
    if (::lstat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(full.c_str());
  }
  ::closedir(dir);
}

AppendOnlyFile::AppendOnlyFile(std::string path, std::size_t maxBytes, unsigned newFileMode)
    : path_(std::move(path)), maxBytes_(maxBytes), newFileMode_(newFileMode) {}

AppendOnlyFile::~AppendOnlyFile() { LetGo(); }

AppendOnlyFile::AppendOnlyFile(const AppendOnlyFile& other)
    : path_(other.path_),
      maxBytes_(other.maxBytes_),
      newFileMode_(other.newFileMode_),
      seen_(other.seen_),
      device_(other.device_),
      inode_(other.inode_),
      size_(other.size_) {}

AppendOnlyFile& AppendOnlyFile::operator=(const AppendOnlyFile& other) {
  if (this == &other) return *this;
  LetGo();
  path_ = other.path_;
  maxBytes_ = other.maxBytes_;
  newFileMode_ = other.newFileMode_;
  seen_ = other.seen_;
  device_ = other.device_;
  inode_ = other.inode_;
  size_ = other.size_;
  return *this;
}

void AppendOnlyFile::LetGo() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int AppendOnlyFile::Kept(struct stat& info) {
  if (fd_ >= 0) {
    if (::fstat(fd_, &info) == 0 && info.st_nlink > 0) return fd_;
    LetGo();
  }
  const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  fd_ = fd;
  return fd_;
}

bool AppendOnlyFile::ReadNews(int fd, News& news, std::string* whyNot) {
  news = News{};
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    SetReason(whyNot, errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    SetReason(whyNot, S_ISDIR(info.st_mode) ? std::string_view("Is a directory") : "not a regular file");
    return false;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > maxBytes_) {
    SetReason(whyNot, "larger than " + std::to_string(maxBytes_) + " bytes");
    return false;
  }
  const bool same = seen_ && device_ == info.st_dev && inode_ == info.st_ino && size >= size_;
  std::size_t offset = same ? size_ : 0;
  news.whole = !same;
  news.bytes.reserve(size - offset);
  char buffer[65536];
  // Under the lock nobody appends: the same size is nothing new, no read.
  const bool nothingNew = same && size == offset;
  while (!nothingNew) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetReason(whyNot, errno);
      return false;
    }
    if (n == 0) break;
    news.bytes.append(buffer, static_cast<std::size_t>(n));
    offset += static_cast<std::size_t>(n);
    if (offset > maxBytes_) {
      SetReason(whyNot, "larger than " + std::to_string(maxBytes_) + " bytes");
      return false;
    }
  }
  seen_ = true;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  size_ = offset;
  return true;
}

bool AppendOnlyFile::CatchUp(News& news, std::string* whyNot) {
  struct stat info{};
  const int fd = Kept(info);
  if (fd < 0) return CatchUpByPath(news, whyNot);
  news = News{};
  // The common case costs one fstat: nobody else wrote.
  if (seen_ && device_ == info.st_dev && inode_ == info.st_ino && static_cast<std::size_t>(info.st_size) == size_) {
    return true;
  }
  if (!Lock(fd, LOCK_SH)) {
    SetReason(whyNot, errno);
    return false;
  }
  const bool read = ReadNews(fd, news, whyNot);
  Lock(fd, LOCK_UN);
  return read;
}

bool AppendOnlyFile::CatchUpByPath(News& news, std::string* whyNot) {
  news = News{};
  struct stat info{};
  if (::lstat(path_.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      SetReason(whyNot, errno);
      return false;
    }
    // Gone: whatever we knew of it is gone too.
    news.whole = seen_;
    seen_ = false;
    size_ = 0;
    return true;
  }
  // The common case costs one stat: nobody else wrote.
  if (seen_ && device_ == info.st_dev && inode_ == info.st_ino && static_cast<std::size_t>(info.st_size) == size_ &&
      S_ISREG(info.st_mode)) {
    return true;
  }
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    SetOpenReason(whyNot, errno);
    return false;
  }
  FdCloser closer(fd);
  if (!Lock(fd, LOCK_SH)) {
    SetReason(whyNot, errno);
    return false;
  }
  return ReadNews(fd, news, whyNot);
}

int AppendOnlyFile::OpenForAppend(bool& created, std::string* whyNot) {
  created = false;
  struct stat info{};
  // Once per group, one lstat more: a log renamed away keeps its links, and
  // entries appended to it would be missing from the file under the day's
  // name, so that a later run the same day pushed them again.
  if (const int kept = Kept(info); kept >= 0) {
    struct stat named{};
    if (::lstat(path_.c_str(), &named) == 0 && named.st_dev == info.st_dev && named.st_ino == info.st_ino) return kept;
    LetGo();
  }
  // Never through a symbolic link: a link planted under the log's name
  // would have us append to a file elsewhere (root's, in a service).
  int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW,
                static_cast<mode_t>(newFileMode_ & 07777));
    created = fd >= 0;
  }
  if (fd < 0) {
    SetOpenReason(whyNot, errno);
    return -1;
  }
  // Kept from now on when it is a regular file; ReadNews refuses others.
  fd_ = fd;
  return fd;
}

bool AppendOnlyFile::Append(std::string_view bytes, News& news, std::string* whyNot) {
  news = News{};
  bool created = false;
  const int fd = OpenForAppend(created, whyNot);
  if (fd < 0) return false;
  if (!Lock(fd, LOCK_EX)) {
    SetReason(whyNot, errno);
    LetGo();
    return false;
  }
  const auto unlock = [fd] { Lock(fd, LOCK_UN); };
  if (!ReadNews(fd, news, whyNot)) {
    LetGo();  // not a regular file, or unreadable: looked at afresh next time
    return false;
  }
  if (bytes.size() > maxBytes_ - size_) {
    unlock();
    SetReason(whyNot, "larger than " + std::to_string(maxBytes_) + " bytes");
    return false;
  }
  errno = 0;
  if (!WriteAll(fd, bytes) || ::fdatasync(fd) != 0) {
    const int error = errno != 0 ? errno : EIO;
    // Half an entry on disk would read as a damaged line: cut it off.
    while (::ftruncate(fd, static_cast<off_t>(size_)) != 0 && errno == EINTR) {
    }
    unlock();
    SetReason(whyNot, error);
    return false;
  }
  size_ += bytes.size();
  unlock();
  if (created) SyncDirectoryOf(path_);
  return true;
}

}  // namespace qc
