// Whole-file reads and atomic whole-file writes: the one home of the
// program's file access.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct stat;

#include "base/text.h"

namespace qc {

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole regular file at `path` into `out` (bytes, zeros kept).
// Missing when there is no such file; Failed when it cannot be read, is not
// a regular file (a FIFO or device never blocks the read) or holds more
// than `maxBytes`; `whyNot` then says why, in the system's words.
ReadStatus ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes,
                         std::string* whyNot = nullptr);

// The regular file at `path` read in order in pieces of up to 64 KiB,
// each handed to `onPiece` (which answers false to read no further), under
// the same rules as ReadWholeFile, without holding the file.
ReadStatus ReadFileInPieces(const std::string& path, std::size_t maxBytes,
                            const std::function<bool(std::string_view)>& onPiece, std::string* whyNot = nullptr);

// A whole file as a text (up to its first zero byte); empty when it cannot
// be read.
Text ReadTextFile(const std::string& path);

// Replaces the file at `path` with `content` through a temporary file in the
// same directory and a rename, so readers see the old or the new file, never
// half of one; the data and then the directory are synced, so the new file
// survives a crash once this returns true. An existing file keeps its
// permissions; a symbolic link is followed to the file it names; anything
// but a regular file (a directory, a FIFO, a device) is refused. A new file
// gets `newFileMode` less the umask. False on any failure, with nothing
// changed and no temporary file left; `whyNot` then says why.
bool WriteFileAtomically(std::string_view path, std::string_view content, unsigned newFileMode = 0666,
                         std::string* whyNot = nullptr);

// The same for a file the program creates for others to read (a report, a
// sitemap): a symbolic link at `path` is not followed but replaced by the
// new file, so nothing outside the named place is ever written; an
// existing regular file keeps its permissions.
bool ReplaceFileAtomically(std::string_view path, std::string_view content, unsigned newFileMode = 0666,
                           std::string* whyNot = nullptr);

// ReplaceFileAtomically for content made piece by piece, never held
// whole: `produce` hands each piece to the writer it is given, which
// answers false once writing failed; `produce` answers false to give up,
// and nothing is changed then.
using PieceWriter = std::function<bool(std::string_view)>;
bool ReplaceFileAtomicallyInPieces(std::string_view path, const std::function<bool(const PieceWriter&)>& produce,
                                   unsigned newFileMode = 0666, std::string* whyNot = nullptr);

// Removes the temporary files that WriteFileAtomically left in `directory`
// when its process died between writing and renaming (kill -9, a crash).
// Those of processes still running are theirs and stay.
void RemoveStaleTemporaryFiles(const std::string& directory);

// A file that several processes grow by appending, such as a log of what
// was done. Every append holds an exclusive advisory lock (flock) on the
// file and first takes in what other writers added since this object last
// looked, so no process writes from a stale picture of the file. Readers
// take a shared lock, so they never see half an append. A symbolic link
// under the file's name is refused ("is a symbolic link"), never followed.
//
// The file is kept open between calls, so a look costs one fstat and an
// append locks, writes and syncs without reopening. A file removed or
// replaced under us (its link count drops to 0) is let go and the name
// opened again, so entries go where the next reader looks; one renamed
// away keeps its link and keeps receiving them.
//
// Used by one thread at a time.
class AppendOnlyFile {
 public:
  // Bytes past the end this object knows; `whole` when the file was
  // replaced or cut shorter since, so `bytes` holds all of it.
  struct News {
    std::string bytes;
    bool whole = false;
  };

  AppendOnlyFile(std::string path, std::size_t maxBytes, unsigned newFileMode = 0666);
  ~AppendOnlyFile();
  // A copy knows what the original knew and opens the file itself.
  AppendOnlyFile(const AppendOnlyFile& other);
  AppendOnlyFile& operator=(const AppendOnlyFile& other);

  const std::string& path() const { return path_; }

  // What changed since the last look. A missing file reads as empty.
  // False when the file cannot be read (`whyNot` says why).
  bool CatchUp(News& news, std::string* whyNot = nullptr);
  // CatchUp, then appends `bytes` at the end and syncs them to disk; once
  // this returns true they survive a crash. A failed or short write is cut
  // back off, so the file never holds half an append. `news` receives what
  // others wrote before this append, also when the append fails.
  bool Append(std::string_view bytes, News& news, std::string* whyNot = nullptr);

 private:
  bool ReadNews(int fd, News& news, std::string* whyNot);
  bool CatchUpByPath(News& news, std::string* whyNot);
  // The kept descriptor, opened (never created) when none is kept or the
  // kept file was removed or replaced; -1 when the name holds no regular
  // file we may write. `info`: its status.
  int Kept(struct stat& info);
  void LetGo();
  int OpenForAppend(bool& created, std::string* whyNot);

  std::string path_;
  std::size_t maxBytes_;
  unsigned newFileMode_;
  // The file as last seen: its identity and size.
  bool seen_ = false;
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
  std::size_t size_ = 0;
  int fd_ = -1;
};

}  // namespace qc
