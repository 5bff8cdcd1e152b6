/*
 * Exercises MemoryModule, which maps a PE image from memory, relocates it, binds its imports
 * through a resolver, runs its entry point and looks up its exports, using the fixture DLLs and
 * the recording host from fixture_host.h. FixtureHostTest installs a FixtureHost whose records
 * show which imports were requested and which DllMain reasons arrived. PeEditor finds fields
 * through the fixture's own headers and patches them, so each malformed case changes one part of a
 * valid image and expects Load to fail with a given message. PermissionsAt reads /proc/self/maps
 * to show page protections and whether a mapping is gone after Free or a failed Load.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <type_traits>

#include "skin/fixture_host.h"
#include "skin/memory_module.h"

namespace qc {
namespace {

using test::Fixture32;
using test::Fixture64;
using test::FixtureHostTest;
using test::ResolveHostImport;

using AddFunction = int(__attribute__((ms_abi)) *)(int, int);
using IntFunction = int(__attribute__((ms_abi)) *)();
using PointerFunction = int*(__attribute__((ms_abi)) *)();

// Turns an address from GetProc into a callable pointer; the ms_abi pointer types above use the
// Microsoft x64 calling convention that the DLL's code expects.
template <typename Function>
Function As(std::uintptr_t address) {
  return reinterpret_cast<Function>(address);
}

// Finds places in the fixture by reading its headers, so that tests can edit
// them. The fixture is our own build output, so these reads trust it.
class PeEditor {
 public:
  // Owns its own copy of the image, so edits never touch the shared string that Fixture64 returns.
  explicit PeEditor(std::string bytes) : bytes_(std::move(bytes)) {}

  std::string& bytes() { return bytes_; }

  // memcpy reads fields at unaligned offsets without aliasing trouble; the offset is not
  // range-checked, so callers must stay inside the bytes.
  template <typename T>
  T Get(std::size_t offset) const {
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  template <typename T>
  void Set(std::size_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof(T));
  }

  // e_lfanew, at offset 60 of the DOS header, gives the file offset of the PE signature; the
  // offsets below count from it (signature 4 bytes, then the 20-byte file header).
  std::size_t Nt() const { return Get<std::uint32_t>(60); }
  std::size_t Characteristics() const { return Nt() + 22; }
  std::size_t SectionCount() const { return Nt() + 6; }
  // The optional header begins after the signature and the file header: Nt + 4 + 20.
  std::size_t Optional() const { return Nt() + 24; }
  // 0x20B is the PE32+ magic; any other value is treated as PE32 by these helpers.
  bool Pe32Plus() const { return Get<std::uint16_t>(Optional()) == 0x20B; }
  std::size_t EntryPoint() const { return Optional() + 16; }
  std::size_t SectionAlignment() const { return Optional() + 32; }
  std::size_t SizeOfImage() const { return Optional() + 56; }
  // PE32+ keeps a 64-bit ImageBase at optional+24; PE32 has BaseOfData there and a 32-bit
  // ImageBase at +28.
  std::uint64_t ImageBase() const {
    return Pe32Plus() ? Get<std::uint64_t>(Optional() + 24) : Get<std::uint32_t>(Optional() + 28);
  }
  // Offset of data directory `index`'s VirtualAddress (its Size follows).
  std::size_t Directory(int index) const { return Optional() + (Pe32Plus() ? 112 : 96) + 8 * index; }
  std::uint32_t DirectoryRva(int index) const { return Get<std::uint32_t>(Directory(index)); }
  // The section table follows 16 data directories of 8 bytes each: 112 + 128 = 240 for PE32+, and
  // 96 + 128 = 224 for PE32.
  std::size_t SectionTable() const { return Optional() + (Pe32Plus() ? 240 : 224); }
  // Each section header is 40 bytes, and the count is the 16-bit NumberOfSections.
  std::size_t HeadersEnd() const { return SectionTable() + 40 * Get<std::uint16_t>(SectionCount()); }

  // Offset of the header of the section called `name`.
  std::size_t Section(std::string_view name) const {
    // Compares the first name.size() bytes of each 8-byte name field; the first section that
    // matches is returned.
    for (std::size_t at = SectionTable(); at < HeadersEnd(); at += 40) {
      if (std::string_view(bytes_.data() + at, name.size()) == name) return at;
    }
    // ADD_FAILURE marks the test as failed without stopping it, and 0 is returned so that the
    // caller can carry on.
    ADD_FAILURE() << "no section " << name;
    return 0;
  }
  // Maps an RVA to a file offset through the section whose [VirtualAddress, VirtualAddress +
  // SizeOfRawData) holds it. For example, a section at VA 0x1000 with raw data at 0x400 puts RVA
  // 0x1010 at offset 0x410.
  std::size_t Offset(std::uint32_t rva) const {
    for (std::size_t at = SectionTable(); at < HeadersEnd(); at += 40) {
      const auto va = Get<std::uint32_t>(at + 12);
      const auto raw = Get<std::uint32_t>(at + 16);
      if (rva >= va && rva < va + raw) return Get<std::uint32_t>(at + 20) + (rva - va);
    }
    ADD_FAILURE() << "rva " << rva << " has no file bytes";
    return 0;
  }

  // Makes the image end in the middle of non-zero bytes: the last section
  // (.reloc) is mapped exactly as long as its raw data, and the second half
  // of that is filled. Returns the RVA of a text that runs to the end.
  std::uint32_t EndImageInText() {
    const std::size_t reloc = Section(".reloc");
    const auto va = Get<std::uint32_t>(reloc + 12);
    const auto raw = Get<std::uint32_t>(reloc + 16);
    // Together, these three writes make the mapped image end exactly at va + raw, with no zero
    // padding after the last raw byte.
    Set<std::uint32_t>(SectionAlignment(), 0x200);
    Set<std::uint32_t>(reloc + 8, raw);  // VirtualSize
    Set<std::uint32_t>(SizeOfImage(), va + raw);
    // For example, .reloc at VA 0x5000 with 0x200 raw bytes gives text at 0x5100, and 0x100 'A'
    // bytes run up to SizeOfImage 0x5200, so no terminating zero lies inside the image.
    const std::uint32_t text = va + raw / 2;
    std::memset(bytes_.data() + Offset(text), 'A', raw / 2);
    return text;
  }

  // Appends `tail` to the raw data of the last section (.reloc), mapped as
  // long as that; returns the RVA where `tail` lands.
  std::uint32_t AppendToLastSection(std::string_view tail) {
    const std::size_t reloc = Section(".reloc");
    const auto va = Get<std::uint32_t>(reloc + 12);
    const auto raw = Get<std::uint32_t>(reloc + 16);
    // Drops any bytes after .reloc's raw data, so the appended tail follows on directly and still
    // belongs to this section.
    bytes_.resize(Get<std::uint32_t>(reloc + 20) + raw);
    bytes_.append(tail);
    const auto grown = static_cast<std::uint32_t>(raw + tail.size());
    Set<std::uint32_t>(reloc + 16, grown);
    Set<std::uint32_t>(reloc + 8, grown);
    // Rounds up to 4 KiB: VA 0x6000 plus 0x1234 grown bytes gives 0x7234, which becomes 0x8000.
    Set<std::uint32_t>(SizeOfImage(), (va + grown + 0xFFF) & ~0xFFFu);
    // The tail starts where the old raw data ended.
    return va + raw;
  }

 private:
  std::string bytes_;
};

// Indexes into the data directory array for export, import and base relocation, as the PE format
// numbers them.
constexpr int kExportDirectory = 0;
constexpr int kImportDirectory = 1;
constexpr int kRelocationDirectory = 5;

// The permissions /proc/self/maps shows for the page holding `address`
// ("r-xp", ...), or "" when nothing is mapped there.
std::string PermissionsAt(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::string permissions;
    // Each maps line begins "start-end perms" in hex, and the dash is read into a char; the first
    // range that holds the address wins.
    fields >> std::hex >> start >> dash >> end >> permissions;
    if (address >= start && address < end) return permissions;
  }
  // An empty result means unmapped, which is how the tests show that Free and failed Loads leave
  // nothing behind.
  return "";
}

// An exact-size heap copy, so that AddressSanitizer sees a read one byte
// past the image.
bool LoadExact(MemoryModule& module, const std::string& image, MemoryModule::ImportResolver resolver,
               std::uintptr_t argument, MemoryModule::EntryCall entryCall = MemoryModule::EntryCall::kCall) {
  // A new char[] of exactly image.size() bytes, unlike a std::string buffer, which has a
  // terminating zero and may have spare capacity, so any read past the end falls outside the
  // allocation.
  const std::unique_ptr<char[]> exact(new char[image.size()]);
  std::memcpy(exact.get(), image.data(), image.size());
  return module.Load(std::string_view(exact.get(), image.size()), resolver, argument, entryCall);
}

static_assert(!std::is_copy_constructible_v<MemoryModule> && !std::is_copy_assignable_v<MemoryModule>,
              "a copy would free the same mapping twice");

using MemoryModuleTest = FixtureHostTest;

TEST_F(MemoryModuleTest, RunsTheDllAndItsExportsByNameAndOrdinal) {
  MemoryModule module;
  ASSERT_TRUE(module.Load(Fixture64(), ResolveHostImport, HostArgument())) << module.LastError();
  EXPECT_EQ(module.LastError(), "");
  EXPECT_NE(module.GetBase(), 0u);

  // Every import was offered to our resolver; the ordinal one as decimal text.
  EXPECT_EQ(host.lookups,
            (std::vector<std::string>{"qchost.dll!qc_host_notify", "qchost.dll!qc_host_skin", "qchost.dll!5"}));
  // DllMain saw the attach, with no instance handle.
  EXPECT_EQ(host.reasons, std::vector<std::uint32_t>{1});
  EXPECT_EQ(host.instances, std::vector<void*>{nullptr});
  const PeEditor pe(Fixture64());
  // The entry point is the base plus AddressOfEntryPoint, which sits at optional+16.
  EXPECT_EQ(module.GetEntryPoint(), module.GetBase() + pe.Get<std::uint32_t>(pe.EntryPoint()));

  const std::uintptr_t add = module.GetProc("fixture_add");
  ASSERT_NE(add, 0u);
  EXPECT_EQ(As<AddFunction>(add)(40, 2), 42);
  EXPECT_EQ(As<IntFunction>(module.GetProc("7"))(), 0x5ec2e7);  // exported by ordinal only
  // fixture_tick calls the host's ordinal-5 import, HostTick, so host.ticks counts the calls: 1
  // here, then 2 through ordinal 6.
  EXPECT_EQ(As<IntFunction>(module.GetProc("fixture_tick"))(), 1);
  EXPECT_EQ(As<IntFunction>(module.GetProc("6"))(), 2);  // the same export by its ordinal
  EXPECT_EQ(host.ticks, 2);

  struct Lookup {
    const char* name;
    std::uintptr_t expected;
  };
  // Each entry pins a GetProc rule: ordinals are plain decimal text ("01" is looked up as a name),
  // and names match whole and by case. Any ordinal outside the used slots, overflowing text, an
  // unnamed export or the empty string gives 0.
  const Lookup lookups[] = {
      {"1", add},          // ordinal of fixture_add
      {"FIXTURE_ADD", 0},  // names keep their case
      {"fixture_ad", 0},   // and match whole
      {"01", 0},           // not a plain decimal: a name, and no such name
      {"0", 0},            // below the ordinal base
      {"5", 0},            // inside the table but unused
      {"10", 0},           // past the table
      {"-1", 0},           //
      {"99999999999999999999", 0},
      {"fixture_secret", 0},  // exported without a name
      {"", 0},
  };
  for (const Lookup& lookup : lookups) {
    EXPECT_EQ(module.GetProc(lookup.name), lookup.expected) << lookup.name;
  }
}

TEST_F(MemoryModuleTest, RelocatesWhereverTheImageLands) {
  const std::uint64_t preferred = PeEditor(Fixture64()).ImageBase();
  // ThreadSanitizer reserves the range that holds the fixture's preferred
  // base; then only the "taken" half can run.
  const bool takenAlready = !PermissionsAt(preferred).empty();
  const long page = sysconf(_SC_PAGESIZE);

  for (const bool blockPreferred : {false, true}) {
    SCOPED_TRACE(blockPreferred ? "preferred base taken" : "preferred base free");
    if (takenAlready && !blockPreferred) continue;
    void* blocker = MAP_FAILED;
    if (blockPreferred && !takenAlready) {
      // MAP_FIXED_NOREPLACE fails instead of replacing an existing mapping, so the assertion
      // catches a base that is already in use; one PROT_NONE page there is enough to make Load
      // place the image elsewhere.
      blocker = mmap(reinterpret_cast<void*>(preferred), page, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      ASSERT_EQ(blocker, reinterpret_cast<void*>(preferred));
    }
    MemoryModule module;
    ASSERT_TRUE(module.Load(Fixture64(), ResolveHostImport, HostArgument())) << module.LastError();
    if (blockPreferred) {
      // When the preferred base is blocked the image lands elsewhere, so the pointer checks below
      // pass only if the relocations were applied.
      EXPECT_NE(module.GetBase(), preferred);
    } else {
      EXPECT_EQ(module.GetBase(), preferred);
    }
    // The stored pointer was moved by the relocation to where the variable is.
    int* address = As<PointerFunction>(module.GetProc("fixture_counter_address"))();
    EXPECT_EQ(As<PointerFunction>(module.GetProc("fixture_counter_pointer"))(), address);
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(address), module.GetBase());
    // Both the return value and the counter reading 42 show that the write reached the variable
    // the relocated pointer names.
    EXPECT_EQ(As<IntFunction>(module.GetProc("fixture_bump"))(), 42);
    EXPECT_EQ(*address, 42);
    if (blocker != MAP_FAILED) munmap(blocker, page);
  }
}

TEST_F(MemoryModuleTest, SectionsGetTheirOwnProtections) {
  MemoryModule module;
  ASSERT_TRUE(module.Load(Fixture64(), ResolveHostImport, HostArgument())) << module.LastError();
  const PeEditor pe(Fixture64());
  const std::uintptr_t base = module.GetBase();
  // A section's address is the base plus its VirtualAddress, the header field at +12.
  auto at = [&](std::string_view section) { return base + pe.Get<std::uint32_t>(pe.Section(section) + 12); };
  // Each mapping follows its own section's flags, and none of these sections is both writable and
  // executable.
  EXPECT_EQ(PermissionsAt(base), "r--p");  // headers
  EXPECT_EQ(PermissionsAt(at(".text")), "r-xp");
  EXPECT_EQ(PermissionsAt(at(".data")), "rw-p");
  EXPECT_EQ(PermissionsAt(at(".rdata")), "r--p");
  EXPECT_EQ(PermissionsAt(at(".idata")), "rw-p");
  EXPECT_EQ(PermissionsAt(at(".reloc")), "r--p");
}

TEST_F(MemoryModuleTest, FreeDetachesAndUnmaps) {
  MemoryModule module;
  ASSERT_TRUE(module.Load(Fixture64(), ResolveHostImport, HostArgument())) << module.LastError();
  const std::uintptr_t base = module.GetBase();

  EXPECT_TRUE(module.Free());
  // Free sends reason 0 (process detach) after the earlier reason 1 (process attach).
  EXPECT_EQ(host.reasons, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(PermissionsAt(base), "");
  EXPECT_EQ(module.GetBase(), 0u);
  EXPECT_EQ(module.GetEntryPoint(), 0u);
  EXPECT_EQ(module.GetProc("fixture_add"), 0u);
  // A second Free finds no image and reports success without calling DllMain again, as the count
  // of 2 shows.
  EXPECT_TRUE(module.Free());  // nothing left to free
  EXPECT_EQ(host.reasons.size(), 2u);
}

TEST_F(MemoryModuleTest, EmptyModuleAnswersZero) {
  MemoryModule module;
  EXPECT_EQ(module.GetBase(), 0u);
  EXPECT_EQ(module.GetEntryPoint(), 0u);
  EXPECT_EQ(module.GetProc("fixture_add"), 0u);
  EXPECT_EQ(module.GetProc("1"), 0u);
  // Free on a module that was never loaded also returns true.
  EXPECT_TRUE(module.Free());
}

TEST_F(MemoryModuleTest, LoadOverALoadedModuleFreesItFirst) {
  MemoryModule module;
  ASSERT_TRUE(module.Load(Fixture64(), ResolveHostImport, HostArgument()));
  ASSERT_TRUE(module.Load(Fixture64(), ResolveHostImport, HostArgument())) << module.LastError();
  // The second Load detaches the first image (0) before it attaches the new one (1).
  EXPECT_EQ(host.reasons, (std::vector<std::uint32_t>{1, 0, 1}));
  // The second image is fresh: its counter starts again.
  EXPECT_EQ(As<IntFunction>(module.GetProc("fixture_bump"))(), 42);
}

TEST_F(MemoryModuleTest, MovingHandsOverTheModuleAndDestructionFreesIt) {
  std::uintptr_t base = 0;
  {
    MemoryModule first;
    ASSERT_TRUE(first.Load(Fixture64(), ResolveHostImport, HostArgument()));
    base = first.GetBase();
    MemoryModule second(std::move(first));
    EXPECT_EQ(first.GetBase(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(second.GetBase(), base);
    MemoryModule third;
    third = std::move(second);
    EXPECT_EQ(As<AddFunction>(third.GetProc("fixture_add"))(1, 2), 3);
    // Moving the module hands over ownership without calling DllMain again.
    EXPECT_EQ(host.reasons, std::vector<std::uint32_t>{1});
  }
  EXPECT_EQ(host.reasons, (std::vector<std::uint32_t>{1, 0}));  // one detach, not three
  EXPECT_EQ(PermissionsAt(base), "");
}

TEST_F(MemoryModuleTest, EntryPointRefusingTheAttachIsToldOfTheDetach) {
  host.attachAnswer = 0;
  MemoryModule module;
  const std::uint64_t preferred = PeEditor(Fixture64()).ImageBase();
  // Recorded so that the failed Load can be shown to leave the preferred base as it found it;
  // under ThreadSanitizer that is an existing reservation.
  const std::string before = PermissionsAt(preferred);  // "" but under ThreadSanitizer
  EXPECT_FALSE(module.Load(Fixture64(), ResolveHostImport, HostArgument()));
  // The entry point returned attachAnswer 0 for the attach, yet it still received the detach (0)
  // before Load gave up.
  EXPECT_EQ(host.reasons, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(module.GetBase(), 0u);
  EXPECT_NE(module.LastError().find("refused the process attach"), std::string::npos) << module.LastError();
  EXPECT_EQ(PermissionsAt(preferred), before);
}

TEST_F(MemoryModuleTest, LoadWithoutRunningCodeMapsButNeverCalls) {
  MemoryModule module;
  // kSkip maps, relocates and binds the image but never calls the entry point, so neither Load nor
  // Free reaches DllMain.
  ASSERT_TRUE(module.Load(Fixture64(), ResolveHostImport, HostArgument(), MemoryModule::EntryCall::kSkip));
  EXPECT_NE(module.GetProc("fixture_add"), 0u);
  EXPECT_TRUE(module.Free());
  EXPECT_TRUE(host.reasons.empty());
}

// Images whose entry point is not run: not a DLL, a DLL without an entry
// point, and (never run here, its import table left unbound) one without an
// import directory, which then asks the resolver nothing.
TEST_F(MemoryModuleTest, LoadsImagesThatAreNotStarted) {
  struct Case {
    const char* name;
    std::function<void(PeEditor&)> edit;
    MemoryModule::EntryCall entryCall;
    std::size_t lookups;
    std::uintptr_t entryPoint;  // relative to the base; 0 for none
  };
  // entry is the fixture's AddressOfEntryPoint RVA, which the cases that keep it expect back
  // unchanged.
  const PeEditor original(Fixture64());
  const std::uint32_t entry = original.Get<std::uint32_t>(original.EntryPoint());
  const Case cases[] = {
      {"not a DLL",
       [](PeEditor& pe) {
         // Clears the DLL flag, 0x2000 in the file header characteristics; the image still loads,
         // but DllMain is not run.
         pe.Set<std::uint16_t>(pe.Characteristics(), pe.Get<std::uint16_t>(pe.Characteristics()) & ~0x2000);
       },
       MemoryModule::EntryCall::kCall, 3, entry},
      {"no entry point", [](PeEditor& pe) { pe.Set<std::uint32_t>(pe.EntryPoint(), 0); },
       MemoryModule::EntryCall::kCall, 3, 0},
      {"no import directory", [](PeEditor& pe) { pe.Set<std::uint32_t>(pe.Directory(kImportDirectory), 0); },
       MemoryModule::EntryCall::kSkip, 0, entry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeEditor pe(Fixture64());
    c.edit(pe);
    // Resets the records between cases; activeHost still points at this same host object.
    host = {};
    MemoryModule module;
    ASSERT_TRUE(LoadExact(module, pe.bytes(), ResolveHostImport, HostArgument(), c.entryCall)) << module.LastError();
    EXPECT_EQ(host.lookups.size(), c.lookups);
    // GetEntryPoint is 0 when the image declares no entry point, and otherwise the base plus the
    // RVA.
    EXPECT_EQ(module.GetEntryPoint(), c.entryPoint == 0 ? 0 : module.GetBase() + c.entryPoint);
    EXPECT_EQ(As<AddFunction>(module.GetProc("fixture_add"))(20, 3), 23);
    EXPECT_TRUE(module.Free());
    // No case reaches DllMain, either in Load or in Free.
    EXPECT_TRUE(host.reasons.empty());
  }
}

TEST_F(MemoryModuleTest, UnresolvedImportsFailCleanly) {
  struct Case {
    const char* name;
    bool withResolver;
    bool supplySkin;
    const char* reason;
  };
  const Case cases[] = {
      // The system lookup only searches libraries this process already has,
      // and no Linux library is called qchost.dll.
      {"no resolver", false, true, "import qchost.dll!qc_host_notify not found"},
      {"resolver lacks one", true, false, "import qchost.dll!qc_host_skin not found"},
  };
  const std::uint64_t preferred = PeEditor(Fixture64()).ImageBase();
  const std::string before = PermissionsAt(preferred);  // "" but under ThreadSanitizer
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = {};
    host.supplySkinImport = c.supplySkin;
    MemoryModule module;
    // A null resolver leaves every import to the system lookup, which fails on the first one,
    // qc_host_notify. With supplySkinImport false, the resolver answers 0 for qc_host_skin, so
    // that import fails instead.
    EXPECT_FALSE(module.Load(Fixture64(), c.withResolver ? ResolveHostImport : nullptr, HostArgument()));
    EXPECT_EQ(module.LastError(), c.reason);
    EXPECT_EQ(module.GetBase(), 0u);
    // Binding fails before any code runs, so DllMain is never called.
    EXPECT_TRUE(host.reasons.empty());
    EXPECT_EQ(PermissionsAt(preferred), before);
  }
}

// The x86 image is mapped, relocated and bound (our resolver is asked for
// its imports), then refused before any of its code runs.
TEST_F(MemoryModuleTest, RefusesA32BitImageAfterBindingIt) {
  struct Case {
    const char* name;
    bool smallAddresses;
    const char* reason;
  };
  // With smallAddresses, the resolver answers 0x1000 plus the lookup count, which fits the 32-bit
  // thunks, so binding succeeds and the PE32 check refuses the image. The host functions' real
  // addresses are too wide and fail at the first import.
  const Case cases[] = {
      {"addresses fit the thunks", true, "a 32-bit (PE32) image cannot run in this 64-bit process"},
      {"addresses too wide for the thunks", false, "import qchost.dll!qc_host_notify lies beyond a 32-bit address"},
  };
  const PeEditor pe(Fixture32());
  // Confirms that the second fixture really is PE32, the format this refusal is about.
  ASSERT_FALSE(pe.Pe32Plus());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = {};
    host.smallAddresses = c.smallAddresses;
    MemoryModule module;
    EXPECT_FALSE(LoadExact(module, Fixture32(), ResolveHostImport, HostArgument()));
    EXPECT_EQ(module.LastError(), c.reason);
    // The resolver was asked, so the image got as far as binding before it was refused.
    EXPECT_FALSE(host.lookups.empty());
    EXPECT_EQ(host.lookups.front(), "qchost.dll!qc_host_notify");
    EXPECT_TRUE(host.reasons.empty());
    EXPECT_EQ(module.GetBase(), 0u);
    // The x86 image's own preferred base is left unmapped.
    EXPECT_EQ(PermissionsAt(pe.ImageBase()), "");
  }
}

struct MalformedCase {
  const char* name;
  std::function<void(PeEditor&)> edit;
  const char* reason;  // a part of LastError
};

// Writes a 32-bit field of the named section's header; the fields used below are 8 VirtualSize, 12
// VirtualAddress, 20 PointerToRawData and 36 Characteristics.
void SetSectionField(PeEditor& pe, std::string_view section, std::size_t field, std::uint32_t value) {
  pe.Set<std::uint32_t>(pe.Section(section) + field, value);
}

// Each case breaks one thing in a valid 64-bit fixture and gives a part of the message that Load
// must report. The 63-byte case is one byte short of the DOS header; 224 is the PE32 optional
// header size put into a PE32+ image; the limit in the message, 67108864, is 64 MiB.
const MalformedCase kMalformed[] = {
    {"63 bytes", [](PeEditor& pe) { pe.bytes().resize(63); }, "shorter than the 64-byte DOS header"},
    {"no MZ", [](PeEditor& pe) { pe.Set<std::uint16_t>(0, 0x5A4E); }, "no MZ signature"},
    {"e_lfanew past the end", [](PeEditor& pe) { pe.Set<std::uint32_t>(60, 0xFFFFFFF0); }, "NT headers past the end"},
    {"optional header cut", [](PeEditor& pe) { pe.bytes().resize(pe.Optional() + 100); }, "NT headers past the end"},
    {"no PE signature", [](PeEditor& pe) { pe.Set<std::uint32_t>(pe.Nt(), 0x00004551); }, "no PE signature"},
    {"not executable",
     [](PeEditor& pe) {
       // Clears the executable-image flag, value 2 in the file header characteristics.
       pe.Set<std::uint16_t>(pe.Characteristics(), pe.Get<std::uint16_t>(pe.Characteristics()) & ~2);
     },
     "not marked as an executable image"},
    {"unknown magic", [](PeEditor& pe) { pe.Set<std::uint16_t>(pe.Optional(), 0x107); },
     "unknown optional header magic 0x107"},
    {"optional header of another size", [](PeEditor& pe) { pe.Set<std::uint16_t>(pe.Nt() + 20, 224); },
     "optional header size is not the standard 240 bytes"},
    {"65535 sections", [](PeEditor& pe) { pe.Set<std::uint16_t>(pe.SectionCount(), 0xFFFF); },
     "section table past the end"},
    {"section table cut", [](PeEditor& pe) { pe.bytes().resize(pe.HeadersEnd() - 1); }, "section table past the end"},
    {"raw data offset past the end",
     [](PeEditor& pe) { SetSectionField(pe, ".text", 20, static_cast<std::uint32_t>(pe.bytes().size() - 0x10)); },
     "raw data past the end"},
    {"image cut inside the last section", [](PeEditor& pe) { pe.bytes().resize(pe.bytes().size() - 0x100); },
     "raw data past the end"},
    {"overlapping sections", [](PeEditor& pe) { SetSectionField(pe, ".data", 12, 0x1080); }, "sections overlap"},
    {"section over the headers", [](PeEditor& pe) { SetSectionField(pe, ".text", 12, 0x100); }, "overlaps the headers"},
    {"writable code",
     [](PeEditor& pe) {
       // Adds the writable flag, 0x80000000, to the characteristics of .text, which is already
       // executable.
       SetSectionField(pe, ".text", 36, pe.Get<std::uint32_t>(pe.Section(".text") + 36) | 0x80000000);
     },
     "both writable and executable"},
    {"section alignment 0", [](PeEditor& pe) { pe.Set<std::uint32_t>(pe.SectionAlignment(), 0); },
     "section alignment is 0"},
    {"SizeOfImage 4 GiB", [](PeEditor& pe) { pe.Set<std::uint32_t>(pe.SizeOfImage(), 0xFFFFFFFF); },
     "exceeds the limit of 67108864"},
    {"section of 3 GiB", [](PeEditor& pe) { SetSectionField(pe, ".data", 8, 0xC0000000); }, "exceeds the limit"},
    {"image size 0",
     [](PeEditor& pe) {
       // With no sections and a SizeOfImage of 0, there is nothing to map.
       pe.Set<std::uint16_t>(pe.SectionCount(), 0);
       pe.Set<std::uint32_t>(pe.SizeOfImage(), 0);
     },
     "image size is 0"},
    {"image smaller than its headers",
     [](PeEditor& pe) {
       pe.Set<std::uint16_t>(pe.SectionCount(), 0);
       pe.Set<std::uint32_t>(pe.SizeOfImage(), 0x100);
     },
     "image size smaller than the headers"},
    {"relocation directory past the end",
     [](PeEditor& pe) { pe.Set<std::uint32_t>(pe.Directory(kRelocationDirectory), 0x7FFFFF00); },
     "relocation directory past the end"},
    {"relocation block smaller than its header",
     [](PeEditor& pe) { pe.Set<std::uint32_t>(pe.Offset(pe.DirectoryRva(kRelocationDirectory)) + 4, 4); },
     "bad size 4"},
    {"relocation block longer than the directory",
     [](PeEditor& pe) { pe.Set<std::uint32_t>(pe.Offset(pe.DirectoryRva(kRelocationDirectory)) + 4, 0x100); },
     "bad size 256"},
    {"relocation directory ending inside a block header",
     [](PeEditor& pe) {
       // Grows the directory's Size by 4, so after the last block only half of an 8-byte block
       // header fits. Blocks smaller than that header (4) or running past the directory (0x100)
       // are the two cases above.
       const std::size_t size = pe.Directory(kRelocationDirectory) + 4;
       pe.Set<std::uint32_t>(size, pe.Get<std::uint32_t>(size) + 4);
     },
     "relocation block past the end of the directory"},
    {"relocation target outside the image",
     [](PeEditor& pe) { pe.Set<std::uint32_t>(pe.Offset(pe.DirectoryRva(kRelocationDirectory)), 0x7FFFF000); },
     "outside the image"},
    {"32-bit relocation in a 64-bit image",
     [](PeEditor& pe) {
       // The first entry follows the 8-byte block header; its top 4 bits are the type, set here to
       // 3, the 32-bit kind, which Load reports as unsupported in a 64-bit image.
       const std::size_t entry = pe.Offset(pe.DirectoryRva(kRelocationDirectory)) + 8;
       pe.Set<std::uint16_t>(entry, (pe.Get<std::uint16_t>(entry) & 0x0FFF) | 0x3000);
     },
     "unsupported relocation type 3"},
    {"import descriptors past the end",
     [](PeEditor& pe) {
       // Places the import directory 8 bytes before SizeOfImage, where a whole import descriptor
       // cannot fit.
       pe.Set<std::uint32_t>(pe.Directory(kImportDirectory), pe.Get<std::uint32_t>(pe.SizeOfImage()) - 8);
     },
     "import descriptor past the end"},
    {"import library name without an end",
     [](PeEditor& pe) {
       // An import descriptor's Name RVA is at +12; pointing it at text that runs to the image end
       // leaves no terminating zero to find.
       const std::uint32_t text = pe.EndImageInText();
       pe.Set<std::uint32_t>(pe.Offset(pe.DirectoryRva(kImportDirectory)) + 12, text);
     },
     "import library name without an end"},
    {"import function name without an end",
     [](PeEditor& pe) {
       const std::uint32_t text = pe.EndImageInText();
       // An import descriptor's FirstThunk RVA is at +16; its first 64-bit entry holds the
       // hint/name RVA that the next line overwrites.
       const auto firstThunk = pe.Get<std::uint32_t>(pe.Offset(pe.DirectoryRva(kImportDirectory)) + 16);
       pe.Set<std::uint64_t>(pe.Offset(firstThunk), text - 2);  // the name follows a 2-byte hint
     },
     "import name of qchost.dll without an end"},
    {"import name far outside the image",
     [](PeEditor& pe) {
       const auto firstThunk = pe.Get<std::uint32_t>(pe.Offset(pe.DirectoryRva(kImportDirectory)) + 16);
       // The RVA sits far outside the image, while bit 63, the ordinal flag, stays clear, so the
       // entry is still read as a name.
       pe.Set<std::uint64_t>(pe.Offset(firstThunk), 0x0000FFFF00000000);
     },
     "import name of qchost.dll without an end"},
    {"import thunks past the end",
     [](PeEditor& pe) {
       // FirstThunk starts 4 bytes before the image end, where not even one 8-byte thunk fits.
       pe.Set<std::uint32_t>(pe.Offset(pe.DirectoryRva(kImportDirectory)) + 16,
                             pe.Get<std::uint32_t>(pe.SizeOfImage()) - 4);
     },
     "run past the end of the image"},
    {"entry point in data", [](PeEditor& pe) { pe.Set<std::uint32_t>(pe.EntryPoint(), 0x2000); },
     "not in an executable section"},
};

TEST_F(MemoryModuleTest, RefusesMalformedImages) {
  const std::uint64_t preferred = PeEditor(Fixture64()).ImageBase();
  const std::string before = PermissionsAt(preferred);  // "" but under ThreadSanitizer
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.name);
    PeEditor pe(Fixture64());
    c.edit(pe);
    host = {};
    MemoryModule module;
    // Exact-size copies make any read past a shortened image visible to AddressSanitizer.
    EXPECT_FALSE(LoadExact(module, pe.bytes(), ResolveHostImport, HostArgument()));
    EXPECT_NE(module.LastError().find(c.reason), std::string::npos) << module.LastError();
    EXPECT_EQ(module.GetBase(), 0u);
    // Each malformed image is rejected before DllMain is called.
    EXPECT_TRUE(host.reasons.empty());
    EXPECT_EQ(PermissionsAt(preferred), before);  // where the attempt was mapped
  }
}

// Export tables are read only by GetProc: a broken one loads, and its
// lookups give 0 instead of reading outside the image.
// A name table whose first text starts `position` empty names before
// "fixture_add"; all of them map to function index 0.
std::function<void(PeEditor&, std::size_t)> NameAtPosition(std::size_t position) {
  return [position](PeEditor& pe, std::size_t exports) {
    const std::string names = std::string(position, '\0') + "fixture_add" + std::string(1, '\0');
    // The 2 * (position + 1) zero bytes after the names become the name-ordinal table, so every
    // name maps to function index 0.
    const std::uint32_t at = pe.AppendToLastSection(names + std::string(2 * (position + 1), '\0'));
    // NumberOfNames, at +24, becomes position + 1.
    pe.Set<std::uint32_t>(exports + 24, static_cast<std::uint32_t>(position + 1));
    // The first entry of the AddressOfNames table (+32) now points at the start of the appended
    // tail.
    pe.Set<std::uint32_t>(pe.Offset(pe.Get<std::uint32_t>(exports + 32)), at);
    // AddressOfNameOrdinals (+36) points just past the names, at the zero bytes.
    pe.Set<std::uint32_t>(exports + 36, static_cast<std::uint32_t>(at + names.size()));
  };
}

TEST_F(MemoryModuleTest, BrokenExportTablesGiveNoAddress) {
  struct Case {
    const char* name;
    std::function<void(PeEditor&, std::size_t exports)> edit;  // `exports`: file offset of the directory
    std::vector<const char*> missing;
    std::vector<const char*> found;
  };
  // Export directory fields edited below: +20 NumberOfFunctions, +24 NumberOfNames, +28
  // AddressOfFunctions, +32 AddressOfNames, +36 AddressOfNameOrdinals.
  const Case cases[] = {
      {"export directory outside the image",
       [](PeEditor& pe, std::size_t) { pe.Set<std::uint32_t>(pe.Directory(kExportDirectory), 0x7FFFFFF0); },
       {"fixture_add", "1"},
       {}},
      {"function table outside the image",
       [](PeEditor& pe, std::size_t exports) { pe.Set<std::uint32_t>(exports + 28, 0xFFFFFFF0); },
       {"fixture_add", "1", "7"},
       {}},
      {"function count past the image",
       [](PeEditor& pe, std::size_t exports) { pe.Set<std::uint32_t>(exports + 20, 0xFFFFFFFF); },
       {"4000000000", "16777216"},
       {"fixture_add", "7"}},
      {"name table outside the image",
       [](PeEditor& pe, std::size_t exports) { pe.Set<std::uint32_t>(exports + 32, 0xFFFFFFF0); },
       {"fixture_add"},
       {"1", "7"}},
      {"name ordinals outside the image",
       [](PeEditor& pe, std::size_t exports) { pe.Set<std::uint32_t>(exports + 36, 0xFFFFFFF0); },
       {"fixture_add"},
       {"1"}},
      {"name ordinal past the function table",
       [](PeEditor& pe, std::size_t exports) {
         // The first name (sorted) is SkinH_AttachRes.
         pe.Set<std::uint16_t>(pe.Offset(pe.Get<std::uint32_t>(exports + 36)), 0x100);
       },
       {"SkinH_AttachRes"},
       {"fixture_add", "9"}},
      {"name count running the walk off the end",
       [](PeEditor& pe, std::size_t exports) { pe.Set<std::uint32_t>(exports + 24, 0xFFFFFFFF); },
       {"no_such_export"},
       {"fixture_add"}},
      {"export forwarded as text",
       [](PeEditor& pe, std::size_t exports) {
         // A function RVA that falls inside the export directory marks a forwarder text. GetProc
         // gives 0 for such an entry, so fixture_add (ordinal 1) is lost while other exports still
         // resolve.
         const std::size_t functions = pe.Offset(pe.Get<std::uint32_t>(exports + 28));
         pe.Set<std::uint32_t>(functions, pe.DirectoryRva(kExportDirectory) + 0x10);
       },
       {"fixture_add", "1"},
       {"fixture_bump"}},
      // Name ordinals are 16-bit, so the walk stops after 65536 names rather
      // than crawl through a whole image of empty texts.
      {"name 60001 of 60001", NameAtPosition(60000), {}, {"fixture_add"}},
      {"name 70001 of 70001", NameAtPosition(70000), {"fixture_add"}, {"1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeEditor pe(Fixture64());
    c.edit(pe, pe.Offset(pe.DirectoryRva(kExportDirectory)));
    MemoryModule module;
    ASSERT_TRUE(LoadExact(module, pe.bytes(), ResolveHostImport, HostArgument())) << module.LastError();
    // Missing names must give 0 and found ones a non-zero address, so one broken table does not
    // take out lookups that never use it.
    for (const char* name : c.missing) EXPECT_EQ(module.GetProc(name), 0u) << name;
    for (const char* name : c.found) EXPECT_NE(module.GetProc(name), 0u) << name;
  }
}

}  // namespace
}  // namespace qc
