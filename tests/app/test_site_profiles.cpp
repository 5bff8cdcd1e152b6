#include <gtest/gtest.h>

#include <filesystem>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "app/site_profiles.h"
#include "app/success_log.h"
#include "base/encoding.h"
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
      {"http://[::1]:81/", "%3a%3a1_81"},
      {"http://[::1:81]/", "%3a%3a1%3a81"},
      {"http://../", ""},
      {"http:///x", ""},
      {"http://a/b\\..\\..", "a"},
      {"http://evil$name/", "evil%24name"},
      // The scheme's own port and a trailing dot name the same host.
      {"http://d.example:80/", "d.example"},
      {"https://d.example.:443/", "d.example"},
      {"https://d.example:80/", "d.example_80"},
      {"d.example:0080", "d.example"},
      // Other hosts never share a folder.
      {"http://b~~cher.example/", "b%7e%7echer.example"},
      {"http://b__cher.example/", "b%5f%5fcher.example"},
      {"http://a_8080/", "a%5f8080"},
      {"http://a:8080/", "a_8080"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileFolderForSite(c.site), c.folder) << c.site;
}

// A host in another script is named by its IDNA form, whatever its spelling
// and whether it came as GBK (settings, the window) or UTF-8 (a terminal).
TEST(SiteProfiles, UnicodeHostsAreNamedByTheirIdnaForm) {
  const struct {
    const char* utf8Site;
    const char* folder;
  } cases[] = {
      {"http://bücher.example/", "xn--bcher-kva.example"},
      {"http://Bücher.Example./", "xn--bcher-kva.example"},
      {"http://XN--BCHER-KVA.example:80/", "xn--bcher-kva.example"},
      {"http://bécher.example/", "xn--bcher-bsa.example"},
      {"http://百度.com/", "xn--wxtr44c.com"},
      {"https://中文网.com:8443/", "xn--fiq228c5hs.com_8443"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProfileFolderForSite(c.utf8Site, SiteEncoding::Utf8), c.folder) << c.utf8Site;
    EXPECT_EQ(ProfileFolderForSite(Utf8ToText(c.utf8Site)), c.folder) << c.utf8Site;
  }
  // GBK has no capital Ü: in UTF-8 only.
  EXPECT_EQ(ProfileFolderForSite("http://BÜCHER.example/", SiteEncoding::Utf8), "xn--bcher-kva.example");
  // The same bytes read as GBK and as UTF-8 are different hosts.
  EXPECT_NE(ProfileFolderForSite("http://\xe7\x99\xbe.com/", SiteEncoding::Utf8),
            ProfileFolderForSite("http://\xe7\x99\xbe.com/"));
}

// A Unicode address typed in a terminal finds the profile whose settings
// hold it in GBK, and no other one.
TEST(SiteProfiles, AUnicodeAddressFindsItsOwnProfileOnly) {
  test::TempDir dir;
  const double today = test::ManualClock::At(2026, 3, 7, 12);
  for (const char* site : {"http://中文网.com/", "http://bücher.example/"}) {
    const auto created = CreateSiteProfile(dir.path(), Utf8ToText(site));
    ASSERT_TRUE(created) << site;
  }
  test::WriteProfile(dir.File("sites/b_cher.example"), "http://b~cher.example/", today, 1, 1);
  EXPECT_FALSE(FindSiteProfile(dir.path(), "http://百度.com/", SiteEncoding::Utf8));
  EXPECT_EQ(FindSiteProfile(dir.path(), "http://中文网.com/", SiteEncoding::Utf8)->folder, "xn--fiq228c5hs.com");
  EXPECT_EQ(FindSiteProfile(dir.path(), "xn--bcher-kva.example.", SiteEncoding::Utf8)->folder,
            "xn--bcher-kva.example");
  EXPECT_EQ(FindSiteProfile(dir.path(), "http://b~cher.example/", SiteEncoding::Utf8)->folder, "b_cher.example");
  EXPECT_FALSE(FindSiteProfile(dir.path(), "http://bécher.example/", SiteEncoding::Utf8));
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
