// The host side of the test DLL (fixture/skin_fixture.c): the three
// functions of "qchost.dll" that it imports, the import resolver that
// supplies them, and what they record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace qc::test {

struct SkinCall {
  std::uintptr_t data;
  int size;
  const char* password;
  int hue;
  int saturation;
  int brightness;
};

struct FixtureHost {
  // Settings.
  int attachAnswer = 1;          // what DllMain answers for every reason
  bool supplySkinImport = true;  // false leaves qc_host_skin to the system
  bool smallAddresses = false;   // fake addresses below 4 GiB, for the x86 image that never runs
  int skinAnswer = 77;

  // Records.
  std::vector<std::string> lookups;  // "library!function" as offered to the resolver
  std::vector<std::uint32_t> reasons;
  std::vector<void*> instances;
  int ticks = 0;
  std::vector<SkinCall> skinCalls;
};

// The DLL's calls carry no context, so they find the host here.
inline FixtureHost* activeHost = nullptr;

__attribute__((ms_abi)) inline int HostNotify(void* instance, std::uint32_t reason) {
  activeHost->instances.push_back(instance);
  activeHost->reasons.push_back(reason);
  return activeHost->attachAnswer;
}

__attribute__((ms_abi)) inline int HostTick() { return ++activeHost->ticks; }

__attribute__((ms_abi)) inline int HostSkin(const unsigned char* data, int size, const char* password, int hue,
                                            int saturation, int brightness) {
  activeHost->skinCalls.push_back(
      {reinterpret_cast<std::uintptr_t>(data), size, password, hue, saturation, brightness});
  return activeHost->skinAnswer;
}

// MemoryModule::ImportResolver; `argument` is the FixtureHost.
inline std::uintptr_t ResolveHostImport(const char* library, const char* function, std::uintptr_t argument) {
  auto& host = *reinterpret_cast<FixtureHost*>(argument);
  host.lookups.push_back(std::string(library) + "!" + function);
  if (std::string_view(library) != "qchost.dll") return 0;
  const std::string_view name(function);
  std::uintptr_t address = 0;
  if (name == "qc_host_notify") address = reinterpret_cast<std::uintptr_t>(&HostNotify);
  if (name == "5") address = reinterpret_cast<std::uintptr_t>(&HostTick);
  if (name == "qc_host_skin" && host.supplySkinImport) address = reinterpret_cast<std::uintptr_t>(&HostSkin);
  if (address != 0 && host.smallAddresses) return 0x1000 + host.lookups.size();
  return address;
}

// A test with a host installed for the DLL.
class FixtureHostTest : public ::testing::Test {
 protected:
  FixtureHostTest() { activeHost = &host; }
  ~FixtureHostTest() override { activeHost = nullptr; }

  std::uintptr_t HostArgument() { return reinterpret_cast<std::uintptr_t>(&host); }

  FixtureHost host;
};

inline std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const std::string& Fixture64() {
  static const std::string image = ReadFile(QC_SKIN_FIXTURE64);
  return image;
}

inline const std::string& Fixture32() {
  static const std::string image = ReadFile(QC_SKIN_FIXTURE32);
  return image;
}

}  // namespace qc::test
