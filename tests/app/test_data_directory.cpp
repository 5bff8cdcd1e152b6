// Where a program without --dir keeps its files: its own directory when run
// from a build tree, the user's data directory when installed; the window
// and the console program agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/data_directory.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

TEST(DataDirectory, InstalledProgramsUseTheUsersDataDirectoryOthersTheirOwn) {
  test::TempDir home;
  const std::string xdg = home.File("xdg");
  struct Case {
    std::string program;
    const char* xdgDataHome;
    std::string expected;
  };
  const Case cases[] = {
      // A build tree, writable: its own directory, as always.
      {home.File("build"), xdg.c_str(), home.File("build")},
      // Installed: the same data directory, whoever may write /usr/bin.
      {"/usr/bin", xdg.c_str(), xdg + "/quillcast"},
      {"/usr/local/bin", xdg.c_str(), xdg + "/quillcast"},
      {"/opt/quillcast/bin", xdg.c_str(), xdg + "/quillcast"},
      // XDG_DATA_HOME unset, or not absolute (to be ignored): under HOME.
      {"/usr/bin", nullptr, home.path() + "/.local/share/quillcast"},
      {"/usr/bin", "relative/data", home.path() + "/.local/share/quillcast"},
  };
  std::filesystem::create_directories(home.File("build"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(DefaultRunDirectory(c.program, c.xdgDataHome, home.path().c_str()), c.expected);
    EXPECT_TRUE(std::filesystem::is_directory(c.expected));
  }
  // Nowhere to go: the program's directory after all.
  EXPECT_EQ(DefaultRunDirectory("/usr/bin", nullptr, nullptr), "/usr/bin");
}

}  // namespace
}  // namespace qc
