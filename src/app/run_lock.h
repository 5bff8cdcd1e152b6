// One task per run directory: a task holds an exclusive lock on the file
// "quillcast.lock" in its run directory from its start check to its last
// push, so that two processes (the window's daily run, a cron run, a
// second console) never crawl and push the same site at once. The file
// holds the holder's process id and start time, for the one turned away.
//
// The lock is flock's: it goes with the open file, so a holder that dies
// (kill -9, a crash) releases it at once, and the file left behind holds
// no claim. A task that ends removes the file. Each directory has its own file, so separate run directories
// (site profiles in subfolders too) never wait for each other.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace qc {

inline constexpr std::string_view kRunLockFileName = "quillcast.lock";

// The lock file of `directory`.
std::string RunLockPath(const std::string& directory);

// A held lock; released (and its file removed) when destroyed. Move-only.
class RunLock {
 public:
  RunLock() = default;
  RunLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  RunLock(RunLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  bool held() const { return fd_ >= 0; }
  // Lets go of the lock and removes its file.
  void Release();
  // Lets go of the descriptor, leaving the file.
  void Forget();

 private:
  int fd_ = -1;
  std::string path_;
};

enum class RunLockStatus {
  Acquired,
  Busy,    // another task holds it
  Failed,  // the file cannot be opened or locked (`whyNot` says why)
};

struct RunLockAttempt {
  RunLockStatus status = RunLockStatus::Failed;
  RunLock lock;         // held when Acquired
  std::string holder;   // Busy: "<pid> <start time>" as the holder wrote it (may be empty)
  std::string whyNot;   // Failed: the system's words
};

// Takes the lock of `directory` if nobody holds it, and writes our process
// id and `started` (a time of day as the log shows it) into the file.
RunLockAttempt TryLockRunDirectory(const std::string& directory, const std::string& started);

// The same, waiting while another task holds it. `giveUp` is asked when a
// signal interrupts the wait (Ctrl-C); true ends the wait as Busy.
RunLockAttempt WaitLockRunDirectory(const std::string& directory, const std::string& started,
                                    const std::function<bool()>& giveUp);

}  // namespace qc
