// fuzz-links: qc_text
//
// The JSON document over arbitrary text (a push interface's reply, an
// update server's answer): parse, read the members the program reads, and
// write back; what it writes must read again as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qc::Text text(reinterpret_cast<const char*>(data), size);
  qc::JsonDocument document;
  document.Parse(text);
  for (const char* path : {"success", "remain", "not_same_site", "not_valid", "error", "message", "[0]", "a.b[1].c", ""}) {
    document.GetText(path);
    document.GetText(path, true);
    document.GetType(path);
    document.GetCount(path);
  }
  std::vector<qc::Text> names;
  document.GetMemberNames(names);
  document.GetElementText(0);

  const qc::Text written = document.ToText();
  qc::JsonDocument again;
  again.Parse(written);
  if (again.ToText() != written) std::abort();

  document.SetValue("remain", text.substr(0, 64));
  document.SetValue("x", text.substr(0, 256), true);
  document.AddElement(text.substr(0, 64), "list");
  document.ToText();
  return 0;
}
