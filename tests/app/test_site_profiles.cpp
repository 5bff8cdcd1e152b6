#include <gtest/gtest.h>

#include <filesystem>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "app/site_profiles.h"
#include "app/success_log.h"
#include "support/fake_ports.h"
#include "support/history_fixture.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

namespace fs = std::filesystem;

TEST(SiteProfiles, FolderNamesComeFromTheHostAndPort) {
  const struct {
    const char* site;
    const char* folder;
  } cases[] = {
      {"https://www.Example.com/", "www.example.com"},
      {"  http://a.example:8080/path?q=1 ", "a.example_8080"},
      {"http://user:pw@b.example/", "b.example"},
      {"c.example", "c.example"},
      {"http://[::1]:81/", "__1_81"},
      {"http://../", ""},
      {"http:///x", ""},
      {"http://a/b\\..\\..", "a"},
      {"http://evil$name/", "evil_name"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileFolderForSite(c.site), c.folder) << c.site;
}

TEST(SiteProfiles, ListFindCreateAndRemoveKeepTheLogs) {
  test::TempDir dir;
  const double today = test::ManualClock::At(2026, 3, 7, 12);
  test::WriteProfile(dir.path(), "https://one.example/", today, 7, 3);
  test::WriteProfile(dir.File("sites/two.example"), "https://two.example/", today, 7, 3);
  test::WriteProfile(dir.File("sites/three.example_8080"), "http://three.example:8080/", today, 7, 3);
  fs::create_directories(dir.File("sites/not-a-profile"));

  std::vector<SiteProfile> profiles = ListSiteProfiles(dir.path());
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_TRUE(profiles[0].first());
  EXPECT_EQ(profiles[0].site, "https://one.example/");
  EXPECT_EQ(profiles[1].folder, "three.example_8080");
  EXPECT_EQ(profiles[2].folder, "two.example");

  // By folder, by address (any case, any path), by directory.
  EXPECT_EQ(FindSiteProfile(dir.path(), "two.example")->folder, "two.example");
  EXPECT_EQ(FindSiteProfile(dir.path(), "HTTP://Three.example:8080/x")->folder, "three.example_8080");
  EXPECT_TRUE(FindSiteProfile(dir.path(), "https://one.example")->first());
  EXPECT_TRUE(FindSiteProfile(dir.path(), dir.path())->first());
  EXPECT_FALSE(FindSiteProfile(dir.path(), "four.example"));

  // A known address gives its profile back; a new one gets a folder with
  // the default settings and the address.
  EXPECT_EQ(CreateSiteProfile(dir.path(), "https://two.example/")->directory, profiles[2].directory);
  const auto created = CreateSiteProfile(dir.path(), "https://four.example/");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->directory, dir.File("sites/four.example"));
  EXPECT_EQ(ReadProfileString(ConfigFilePath(created->directory), "Api", "Site"), "https://four.example/");
  EXPECT_EQ(ReadProfileString(ConfigFilePath(created->directory), "Api", "remain"),
            ReadProfileString(ConfigFilePath(dir.path()), "Api", "remain"));
  EXPECT_EQ(ListSiteProfiles(dir.path()).size(), 4u);

  // Removing moves the folder with every log; the first profile stays.
  const std::string log = SuccessLogPath(profiles[2].directory, today - 3);
  const std::string bytes = test::ReadFileBytes(log);
  ASSERT_FALSE(bytes.empty());
  std::string whyNot;
  const auto moved = RemoveSiteProfile(dir.path(), profiles[2], "20260307-120000", &whyNot);
  ASSERT_TRUE(moved) << whyNot;
  EXPECT_EQ(*moved, dir.File("sites-deleted/two.example-20260307-120000"));
  EXPECT_EQ(test::ReadFileBytes(SuccessLogPath(*moved, today - 3)), bytes);
  EXPECT_FALSE(fs::exists(profiles[2].directory));
  EXPECT_EQ(ListSiteProfiles(dir.path()).size(), 3u);
  EXPECT_FALSE(RemoveSiteProfile(dir.path(), profiles[0], "20260307-120001", &whyNot));
  EXPECT_TRUE(fs::exists(ConfigFilePath(dir.path())));

  // A second removal into a taken name overwrites nothing.
  test::WriteProfile(dir.File("sites/two.example"), "https://two.example/", today, 1, 1);
  EXPECT_FALSE(RemoveSiteProfile(dir.path(), *FindSiteProfile(dir.path(), "two.example"), "20260307-120000"));
  EXPECT_EQ(test::ReadFileBytes(SuccessLogPath(*moved, today - 3)), bytes);
}

}  // namespace
}  // namespace qc
