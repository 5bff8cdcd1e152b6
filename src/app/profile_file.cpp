#include "app/profile_file.h"

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/file_io.h"

namespace qc {
namespace {

// Larger files are not settings files; refusing them bounds memory.
constexpr std::size_t kMaxProfileFileBytes = 64 * 1024 * 1024;

enum class LineKind { Other, Section, Key };

// One line of the file: bytes [begin, contentEnd) without its line break,
// [contentEnd, end) the break itself ("\n", "\r\n" or nothing at the end).
struct Line {
  std::size_t begin = 0;
  std::size_t contentEnd = 0;
  std::size_t end = 0;
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key lines: the raw value, trimmed
};

std::vector<Line> ParseLines(std::string_view file) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < file.size()) {
    Line line;
    line.begin = pos;
    const std::size_t newline = file.find('\n', pos);
    line.end = newline == std::string_view::npos ? file.size() : newline + 1;
    line.contentEnd = newline == std::string_view::npos ? file.size() : newline;
    if (line.contentEnd > line.begin && file[line.contentEnd - 1] == '\r') --line.contentEnd;
    pos = line.end;

    std::string_view content = file.substr(line.begin, line.contentEnd - line.begin);
    // A hand-edited file may start with a UTF-8 byte-order mark.
    if (line.begin == 0 && content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    content = TrimBlanks(content);
    if (!content.empty() && content.front() == '[') {
      const std::size_t close = content.find(']');
      line.kind = LineKind::Section;
      line.name = TrimBlanks(content.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else if (!content.empty() && content.front() != ';') {
      const std::size_t equals = content.find('=');
      if (equals != std::string_view::npos) {
        line.kind = LineKind::Key;
        line.name = TrimBlanks(content.substr(0, equals));
        line.value = TrimBlanks(content.substr(equals + 1));
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// Index of the first key line named `key` inside any section named
// `section` (duplicate sections are searched in file order), or -1.
long FindKeyLine(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.kind == LineKind::Section) {
      inSection = EqualsIgnoringAsciiCase(line.name, section);
    } else if (inSection && line.kind == LineKind::Key && EqualsIgnoringAsciiCase(line.name, key)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// Drops one pair of enclosing quotes, then cuts at the read limit without
// splitting a two-byte character.
Text CleanValue(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  value = UpToZero(value);
  if (value.size() <= kMaxProfileValueBytes) return Text(value);
  std::size_t cut = 0;
  while (cut < kMaxProfileValueBytes) {
    const auto b = static_cast<unsigned char>(value[cut]);
    const std::size_t width = IsGbkLeadByte(static_cast<char>(b)) ? 2 : 1;
    if (cut + width > kMaxProfileValueBytes) break;
    cut += width;
  }
  return Text(value.substr(0, cut));
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The line break new lines get: the file's own (its first one), CRLF for a
// file that has none yet.
std::string_view LineBreakOf(std::string_view file) {
  const std::size_t newline = file.find('\n');
  if (newline == std::string_view::npos) return "\r\n";
  return (newline > 0 && file[newline - 1] == '\r') ? "\r\n" : "\n";
}

}  // namespace

Text ReadProfileString(std::string_view path, std::string_view section, std::string_view key) {
  section = TrimBlanks(UpToZero(section));
  key = TrimBlanks(UpToZero(key));
  std::string file;
  if (ReadWholeFile(std::string(UpToZero(path)), file, kMaxProfileFileBytes) != ReadStatus::Ok) return {};
  const std::vector<Line> lines = ParseLines(file);
  const long index = FindKeyLine(lines, section, key);
  if (index < 0) return {};
  return CleanValue(lines[static_cast<std::size_t>(index)].value);
}

TextArray ReadProfileKeys(std::string_view path, std::string_view section) {
  section = TrimBlanks(UpToZero(section));
  TextArray keys;
  std::string file;
  if (ReadWholeFile(std::string(UpToZero(path)), file, kMaxProfileFileBytes) != ReadStatus::Ok) return keys;
  bool inSection = false;
  for (const Line& line : ParseLines(file)) {
    if (line.kind == LineKind::Section) {
      inSection = EqualsIgnoringAsciiCase(line.name, section);
      continue;
    }
    if (!inSection || line.kind != LineKind::Key || line.name.empty()) continue;
    bool known = false;
    for (const Text& k : keys) known = known || EqualsIgnoringAsciiCase(k, line.name);
    if (!known) keys.Append(Text(UpToZero(line.name)));
  }
  return keys;
}

bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value) {
  section = TrimBlanks(UpToZero(section));
  key = TrimBlanks(UpToZero(key));
  value = UpToZero(value);
  // Anything that would read back as another line or another name is refused
  // rather than written.
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    return false;
  }
  if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
      key.front() == '[' || key.front() == ';') {
    return false;
  }

  const std::string filePath(UpToZero(path));
  std::string file;
  if (ReadWholeFile(filePath, file, kMaxProfileFileBytes) == ReadStatus::Failed) return false;
  const std::string_view eol = LineBreakOf(file);
  const std::vector<Line> lines = ParseLines(file);

  const long keyIndex = FindKeyLine(lines, section, key);
  if (keyIndex >= 0) {
    const Line& line = lines[static_cast<std::size_t>(keyIndex)];
    std::string updated = file.substr(0, line.begin);
    updated.append(line.name).append("=").append(value);
    updated.append(file, line.contentEnd, std::string::npos);
    return WriteFileAtomically(filePath, updated);
  }

  // The key goes after the last non-blank line of the first section with
  // that name; a missing section is added at the end of the file.
  long insertAfter = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != LineKind::Section || !EqualsIgnoringAsciiCase(lines[i].name, section)) continue;
    insertAfter = static_cast<long>(i);
    for (std::size_t j = i + 1; j < lines.size() && lines[j].kind != LineKind::Section; ++j) {
      if (!TrimBlanks(std::string_view(file).substr(lines[j].begin, lines[j].contentEnd - lines[j].begin)).empty()) {
        insertAfter = static_cast<long>(j);
      }
    }
    break;
  }

  std::string keyLine;
  keyLine.append(key).append("=").append(value).append(eol);
  std::string updated;
  if (insertAfter >= 0) {
    const Line& anchor = lines[static_cast<std::size_t>(insertAfter)];
    updated = file.substr(0, anchor.end);
    if (anchor.end == anchor.contentEnd) updated.append(eol);  // the last line had no break
    updated.append(keyLine);
    updated.append(file, anchor.end, std::string::npos);
  } else {
    updated = file;
    if (!updated.empty() && updated.back() != '\n') updated.append(eol);
    updated.append("[").append(section).append("]").append(eol).append(keyLine);
  }
  return WriteFileAtomically(filePath, updated);
}

}  // namespace qc
