// What a terminal received from the console, read back: its lines, and the
// status line's draws ("\r" text "\x1b[K") and erases (the same, with no
// text). A pseudo-terminal's "\r\n" counts as a line break.
#pragma once

#include <string>
#include <vector>

namespace qc::test {

struct TerminalBytes {
  std::vector<std::string> lines;
  std::vector<std::string> draws;  // the status texts, in order
  int writtenOverStatus = 0;       // bytes of lines written where the status line stood
  bool statusLeft = false;         // the status line still stood at the end
  bool malformed = false;          // a "\r" that starts no draw
};

inline TerminalBytes ReadTerminal(const std::string& bytes) {
  TerminalBytes read;
  std::string line;
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes.compare(i, 2, "\r\n") != 0 && bytes[i] == '\r') {
      const std::size_t end = bytes.find("\x1b[K", i);
      if (end == std::string::npos) {
        read.malformed = true;
        break;
      }
      const std::string text = bytes.substr(i + 1, end - i - 1);
      if (!text.empty()) read.draws.push_back(text);
      read.statusLeft = !text.empty();
      i = end + 3;
      continue;
    }
    if (read.statusLeft) ++read.writtenOverStatus;
    if (bytes.compare(i, 2, "\r\n") == 0) {
      read.lines.push_back(line);
      line.clear();
      i += 2;
    } else if (bytes[i] == '\n') {
      read.lines.push_back(line);
      line.clear();
      ++i;
    } else {
      line += bytes[i++];
    }
  }
  if (!line.empty()) read.lines.push_back(line);
  return read;
}

}  // namespace qc::test
