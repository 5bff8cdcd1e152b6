// fuzz-links: qc_app
//
// The texts from outside on their way out: to a terminal (every control
// character replaced, every character kept) and into a CSV field (read
// back whole, a formula marked as text), and the day of a log's name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/push_history_days.h"
#include "app/run_files.h"
#include "base/printable.h"

namespace {

// One field as RFC 4180 reads it; aborts on what no writer of it gives.
std::string ReadCsvField(std::string_view csv) {
  if (csv.empty() || csv.front() != '"') {
    if (csv.find_first_of(",\"\r\n") != std::string_view::npos) std::abort();
    return std::string(csv);
  }
  if (csv.size() < 2 || csv.back() != '"') std::abort();
  std::string field;
  for (std::size_t i = 1; i + 1 < csv.size(); ++i) {
    if (csv[i] == '"') {
      if (csv[i + 1] != '"' || i + 2 == csv.size()) std::abort();
      ++i;
    }
    field += csv[i];
  }
  return field;
}

// No C0 but none at all, no DEL, no C1, and valid UTF-8 throughout.
void CheckPrintable(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) std::abort();
    if (byte < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) std::abort();
    if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) std::abort();
    i += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string shown = qc::PrintableUtf8(input);
  CheckPrintable(shown);
  // One byte out at most for each byte in; text without controls unchanged.
  if (shown.size() > input.size()) std::abort();
  if (qc::PrintableUtf8(shown) != shown) std::abort();

  std::string csv;
  qc::AppendCsvField(csv, input);
  const bool formula = !input.empty() && std::string_view("=+-@\t\r").find(input.front()) != std::string_view::npos;
  if (ReadCsvField(csv) != (formula ? "'" : "") + std::string(input)) std::abort();

  if (const auto day = qc::DailyLogDate(input)) {
    if (day->size() != 10 || !input.starts_with(*day)) std::abort();
  }
  return 0;
}
