#include "app/profile_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/file_io.h"

namespace qc {
namespace {

enum class LineKind { Other, Section, Key };

// One line of the file: bytes [begin, contentEnd) without its line break,
// [contentEnd, end) the break itself ("\n", "\r\n", a lone "\r" as old
// Mac editors write, or nothing at the end).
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
    const std::size_t lineBreak = file.find_first_of("\r\n", pos);
    if (lineBreak == std::string_view::npos) {
      line.contentEnd = line.end = file.size();
    } else {
      line.contentEnd = lineBreak;
      const bool crlf = file[lineBreak] == '\r' && lineBreak + 1 < file.size() && file[lineBreak + 1] == '\n';
      line.end = lineBreak + (crlf ? 2 : 1);
    }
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

// A new file may come to hold the token: only its owner reads it.
constexpr unsigned kNewProfileFileMode = 0600;

std::optional<std::size_t> NotSettingsText(std::string_view file);

bool Save(const std::string& path, std::string_view before, std::string_view after, std::string* whyNot) {
  if (after == before && !before.empty()) return true;
  // A write leaves a file the program can read: where the file's stray
  // bytes would then weigh too much (a long value replaced by a short one),
  // the file stays as it was and the failure is said.
  if (NotSettingsText(after)) {
    if (whyNot) *whyNot = "the file would no longer read as a text file of settings";
    return false;
  }
  if (after.size() > kMaxProfileFileBytes) {
    if (whyNot) *whyNot = "larger than " + std::to_string(kMaxProfileFileBytes) + " bytes";
    return false;
  }
  return WriteFileAtomically(path, after, kNewProfileFileMode, whyNot);
}

// The line break new lines get: the file's own (its first one), CRLF for a
// file that has none yet.
std::string_view LineBreakOf(std::string_view file) {
  const std::size_t lineBreak = file.find_first_of("\r\n");
  if (lineBreak == std::string_view::npos) return "\r\n";
  if (file[lineBreak] == '\n') return "\n";
  return lineBreak + 1 < file.size() && file[lineBreak + 1] == '\n' ? "\r\n" : "\r";
}

// UTF-16 (with a byte-order mark, or ASCII with a zero byte beside every
// character) reads as nothing but junk lines; saying so beats reading no
// settings at all.
bool LooksLikeUtf16(std::string_view file) {
  if (file.starts_with("\xFF\xFE") || file.starts_with("\xFE\xFF")) return true;
  const std::size_t probe = std::min<std::size_t>(file.size() & ~std::size_t{1}, 64);
  if (probe < 4) return false;
  bool evenZero = true;
  bool oddZero = true;
  for (std::size_t i = 0; i < probe; i += 2) {
    evenZero = evenZero && file[i] == '\0' && file[i + 1] != '\0';
    oddZero = oddZero && file[i] != '\0' && file[i + 1] == '\0';
  }
  return evenZero || oddZero;
}

// Whether `byte` is one no text file holds: the C0 controls but tab, line
// feed, form feed, carriage return and the old end-of-file mark (0x1A),
// and DEL, which no GBK or UTF-8 character contains either.
bool IsNonTextByte(unsigned char byte) {
  const bool allowedControl = byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == 0x1A;
  return (byte < 0x20 && !allowedControl) || byte == 0x7F;
}

// Where `file` shows it is no settings text: the first non-text byte, when
// there is no section at all (no key could be read from it) or such bytes
// are more than one in sixteen. Random bytes hold one in nine; a settings
// file with a line of stray bytes in it, which is read around them, holds
// far fewer.
std::optional<std::size_t> NotSettingsText(std::string_view file) {
  std::optional<std::size_t> first;
  std::size_t count = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (!IsNonTextByte(static_cast<unsigned char>(file[i]))) continue;
    if (!first) first = i;
    ++count;
  }
  if (!first) return std::nullopt;
  const std::vector<Line> lines = ParseLines(file);
  const bool hasSection =
      std::any_of(lines.begin(), lines.end(), [](const Line& line) { return line.kind == LineKind::Section; });
  if (hasSection && count * 16 <= file.size()) return std::nullopt;
  return first;
}

// The file's bytes, when it is a settings file we can use.
ReadStatus ReadProfileFile(const std::string& path, std::string& file, std::string* whyNot) {
  const ReadStatus status = ReadWholeFile(path, file, kMaxProfileFileBytes, whyNot);
  if (status != ReadStatus::Ok) {
    file.clear();
    return status;
  }
  if (LooksLikeUtf16(file)) {
    file.clear();
    if (whyNot) *whyNot = "UTF-16 text; the file must be saved as GBK (ANSI)";
    return ReadStatus::Failed;
  }
  // Neither read nor written to: appending a key to it would not make it one.
  if (const auto at = NotSettingsText(file)) {
    char why[96];
    std::snprintf(why, sizeof why, "not a text file of settings (byte 0x%02X at offset %zu)",
                  static_cast<unsigned>(static_cast<unsigned char>(file[*at])), *at);
    if (whyNot) *whyNot = why;
    file.clear();
    return ReadStatus::Failed;
  }
  return ReadStatus::Ok;
}

}  // namespace

ReadStatus ProfileDocument::Load(std::string_view path, std::string* whyNot) {
  entries_.clear();
  const ReadStatus status = ReadProfileFile(std::string(UpToZero(path)), file_, whyNot);
  if (status != ReadStatus::Ok) return status;
  std::string_view section;
  bool inSection = false;
  const auto offset = [this](std::string_view part) {
    return static_cast<std::uint32_t>(part.data() - file_.data());
  };
  const auto length = [](std::string_view part) { return static_cast<std::uint32_t>(part.size()); };
  for (const Line& line : ParseLines(file_)) {
    if (line.kind == LineKind::Section) {
      section = line.name;
      inSection = true;
    } else if (line.kind == LineKind::Key && inSection) {
      // A value's view may be empty and point anywhere; anchor it in the file.
      const std::string_view value = line.value.empty() ? std::string_view(file_).substr(line.begin, 0) : line.value;
      const std::string_view name = line.name.empty() ? std::string_view(file_).substr(line.begin, 0) : line.name;
      entries_.push_back({offset(section), length(section), offset(name), length(name), offset(value), length(value)});
    }
  }
  return ReadStatus::Ok;
}

Text ProfileDocument::Get(std::string_view section, std::string_view key) const {
  section = TrimBlanks(UpToZero(section));
  key = TrimBlanks(UpToZero(key));
  for (const Entry& entry : entries_) {
    if (EqualsIgnoringAsciiCase(View(entry.section, entry.sectionLength), section) &&
        EqualsIgnoringAsciiCase(View(entry.name, entry.nameLength), key)) {
      return CleanValue(View(entry.value, entry.valueLength));
    }
  }
  return {};
}

TextArray ProfileDocument::Keys(std::string_view section) const {
  section = TrimBlanks(UpToZero(section));
  TextArray keys;
  for (const Entry& entry : entries_) {
    const std::string_view name = View(entry.name, entry.nameLength);
    if (name.empty() || !EqualsIgnoringAsciiCase(View(entry.section, entry.sectionLength), section)) continue;
    bool known = false;
    for (const Text& k : keys) known = known || EqualsIgnoringAsciiCase(k, name);
    if (!known) keys.Append(Text(UpToZero(name)));
  }
  return keys;
}

Text ReadProfileString(std::string_view path, std::string_view section, std::string_view key) {
  ProfileDocument document;
  document.Load(path);
  return document.Get(section, key);
}

TextArray ReadProfileKeys(std::string_view path, std::string_view section) {
  ProfileDocument document;
  document.Load(path);
  return document.Keys(section);
}

bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value, std::string* whyNot) {
  section = TrimBlanks(UpToZero(section));
  key = TrimBlanks(UpToZero(key));
  value = UpToZero(value);
  // Anything that would read back as another line or another name is refused
  // rather than written.
  const bool breaksLines =
      section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';';
  if (breaksLines) {
    if (whyNot) *whyNot = "the name or value would break the file's lines";
    return false;
  }

  const std::string filePath(UpToZero(path));
  std::string file;
  if (ReadProfileFile(filePath, file, whyNot) == ReadStatus::Failed) return false;
  const std::string_view eol = LineBreakOf(file);
  const std::vector<Line> lines = ParseLines(file);

  const long keyIndex = FindKeyLine(lines, section, key);
  if (keyIndex >= 0) {
    const Line& line = lines[static_cast<std::size_t>(keyIndex)];
    std::string updated = file.substr(0, line.begin);
    updated.append(line.name).append("=").append(value);
    updated.append(file, line.contentEnd, std::string::npos);
    return Save(filePath, file, updated, whyNot);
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
  return Save(filePath, file, updated, whyNot);
}

}  // namespace qc
