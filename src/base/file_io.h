// Whole-file reads and atomic whole-file writes: the one home of the
// program's file access.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"

namespace qc {

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole regular file at `path` into `out` (bytes, zeros kept).
// Missing when there is no such file; Failed when it cannot be read, is not
// a regular file (a FIFO or device never blocks the read) or holds more
// than `maxBytes`.
ReadStatus ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes);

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
// changed and no temporary file left.
bool WriteFileAtomically(std::string_view path, std::string_view content, unsigned newFileMode = 0666);

}  // namespace qc
