// fuzz-links: qc_skin_core
//
// MemoryModule::Load over arbitrary bytes, then export lookups and Free on
// whatever loads. No code of an image ever runs here (EntryCall::kSkip): the
// loader's parsing, mapping, relocation and binding are what is under test.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "skin/memory_module.h"

namespace {

// Supplies every import with an address that is never called, so that
// binding goes on to the end; names beginning with 's' are left to the
// process's own lookup instead.
std::uintptr_t Resolve(const char*, const char* function, std::uintptr_t) { return function[0] == 's' ? 0 : 0x1000; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qc::MemoryModule module;
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  if (!module.Load(image, Resolve, 0, qc::MemoryModule::EntryCall::kSkip)) return 0;
  // A name that is found early, one that walks the whole name table, and
  // ordinals inside and far outside the usual range.
  for (const char* name : {"fixture_add", "SkinH_AttachRes", "no_such_export", "1", "7", "65535", "4294967295"}) {
    module.GetProc(name);
  }
  module.GetEntryPoint();
  module.Free();
  return 0;
}
