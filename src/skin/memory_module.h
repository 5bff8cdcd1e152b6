// MemoryModule: loads a Windows DLL image held in memory, without a file and
// without a system loader. It maps the sections into anonymous memory,
// applies the base relocations, binds the imports, runs the entry point and
// afterwards hands out export addresses by name or by ordinal.
//
// Kept for the window's start-up, which loads the skin library with it once
// a skin image ships; none does today, so it loads nothing there.
//
// Both PE32 and PE32+ images are parsed, but only an x86-64 (PE32+) image can
// run in this process: a PE32 image is mapped, relocated and bound, and then
// refused before any of its code is called. Code of a loaded image uses the
// Windows calling convention; call its exports through function pointers
// declared __attribute__((ms_abi)).
//
// Every read of the image and of the mapped memory is bounds-checked. A
// malformed image is refused with a reason (LastError) and leaves nothing
// mapped. Images larger than kMaxImageSize once mapped are refused.
//
// Move-only: the object owns its mapping, and destroying it frees the module
// (the entry point sees the detach). A copy would free the same memory twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qc {

class MemoryModule {
 public:
  // Supplies one import: the importing library's name, the function's name
  // (or, for an import by ordinal, the ordinal as decimal text) and the
  // argument given to Load. Returns the function's address, or 0 to leave the
  // lookup to the libraries already loaded in this process (by name only;
  // nothing is ever loaded for an image, and what is found there uses this
  // platform's calling convention). Called on our side with our own
  // convention; the addresses it hands back are called by the image, so for
  // an x86-64 image they must be ms_abi functions.
  using ImportResolver = std::uintptr_t (*)(const char* library, const char* function, std::uintptr_t argument);

  enum class EntryCall {
    kCall,  // run the entry point as a loader does (attach now, detach in Free)
    kSkip,  // map, relocate and bind only; no code of the image ever runs
  };

  // Far above any library a desktop program carries; a header claiming more
  // is refused before anything is mapped.
  static constexpr std::uint64_t kMaxImageSize = 64ull << 20;

  MemoryModule();
  ~MemoryModule();
  MemoryModule(const MemoryModule&) = delete;
  MemoryModule& operator=(const MemoryModule&) = delete;
  MemoryModule(MemoryModule&&) noexcept;
  MemoryModule& operator=(MemoryModule&&) noexcept;

  // Frees a module already held, then loads `image` (only read, never kept).
  // True when a module is loaded afterwards.
  bool Load(std::string_view image, ImportResolver importResolver = nullptr, std::uintptr_t resolverArgument = 0,
            EntryCall entryCall = EntryCall::kCall);
  // Unloads the module; true when none is loaded afterwards (also when none
  // was loaded).
  bool Free();

  // The address of an export, or 0. A plain decimal text ("12", not "012")
  // is an ordinal; any other text is a name, compared with exact case.
  std::uintptr_t GetProc(std::string_view name) const;
  // The address of the entry point, or 0 with no module or none declared.
  std::uintptr_t GetEntryPoint() const;
  // Where the image is mapped, or 0 with no module.
  std::uintptr_t GetBase() const;

  // Why the last Load or Free failed, in English; empty after a success.
  const std::string& LastError() const { return lastError_; }

 private:
  struct Module;
  std::unique_ptr<Module> module_;
  std::string lastError_;
};

}  // namespace qc
