/*
 * Tests for the settings layer: loading a config file into `TaskSettings` and `AppState`, writing
 * values back in their URL-encoded stored form, logging failed saves, narrowing the file's mode
 * when a token is saved, and reading endpoint addresses. The fixture gives each test a fresh
 * temporary run directory, fake ports and a clock fixed at one moment. `Load` reads the profile
 * document first and then hands it to `LoadSettings` with whether the read came back `Ok`.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/config_file.h"
#include "app/endpoints.h"
#include "support/fake_ports.h"
#include "app/profile_file.h"
#include "app/settings.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Every path the tests touch lies under the temporary directory, so no test sees another's file.
  void SetUp() override { state.runDirectory = dir.path(); }
  std::string Config() const { return ConfigFilePath(state.runDirectory); }
  // Returns the raw stored text, so the tests compare against the encoded form, not the decoded
  // value.
  Text Stored(const char* section, const char* key) const { return ReadProfileString(Config(), section, key); }
  // Into `loaded`.
  void Load() {
    ProfileDocument settings;
    const ReadStatus status = settings.Load(Config());
    // Only `Failed` stops the test; any other non-Ok status, such as a missing file, still loads
    // with the last argument false.
    ASSERT_NE(status, ReadStatus::Failed);
    loaded = LoadSettings(state, ports, settings, status == ReadStatus::Ok);
  }

  test::TempDir dir;
  AppState state;
  test::RecordingEvents events;
  test::ScriptedPrompter prompter;
  test::ManualClock clock{test::ManualClock::At(2026, 3, 7, 10, 0, 0)};
  // Members are built in declaration order, so `ports` must come after the events, prompter and
  // clock it refers to.
  Ports ports{events, prompter, clock};
  TaskSettings loaded;
};

TEST_F(SettingsTest, DefaultFileLoadsIntoTheSettingsAndStaysByteForByte) {
  ASSERT_TRUE(WriteDefaultConfigFile(Config()));
  Load();

  EXPECT_EQ(loaded.site, "");
  EXPECT_EQ(loaded.token, "");
  EXPECT_EQ(loaded.quota, std::nullopt);
  EXPECT_EQ(loaded.depth, 1);
  // The default pattern survives loading and writing back unchanged, which the byte comparison
  // below depends on.
  EXPECT_EQ(loaded.urlPattern, R"(href *= *['"]*(\S+)["'])");
  EXPECT_EQ(loaded.contentTypes, "javascript,image,css,font,woff,xml,json");
  EXPECT_EQ(state.ContentTypeKeywords(), (TextArray{"javascript", "image", "css", "font", "woff", "xml", "json"}));
  EXPECT_TRUE(loaded.filterIndexed);
  EXPECT_TRUE(state.filterIndexed.load());
  EXPECT_FALSE(loaded.batch);
  // Loading writes the pattern and keywords back in stored form, which for
  // the default content changes nothing.
  EXPECT_EQ(test::ReadFileBytes(Config()), std::string(DefaultConfigContent()));
}

TEST_F(SettingsTest, LoadRewritesHandEditedValuesInStoredForm) {
  ASSERT_TRUE(test::WriteFileBytes(Config(),
                                   "[Api]\r\nSite=http://a.example/\r\nToken=tok\r\nremain=12\r\n"
                                   "[filter]\r\nregular=a%20b%2bc\r\nContent_type=css,,image,\r\nIncluded=true\r\n"
                                   "[Push]\r\nBatch=True\r\n"));
  Load();
  EXPECT_EQ(loaded.site, "http://a.example/");
  EXPECT_EQ(loaded.token, "tok");
  EXPECT_EQ(loaded.quota, 12);
  EXPECT_EQ(loaded.urlPattern, "a b+c");
  // Stored form follows `UrlEncode`: the space becomes '+' and '+' becomes %2B, so "a b+c" is
  // stored as "a+b%2Bc".
  EXPECT_EQ(Stored("filter", "regular"), "a+b%2Bc");
  // Commas are escaped as %2C, and the empty pieces stay in the file.
  EXPECT_EQ(Stored("filter", "Content_type"), "css%2C%2Cimage%2C");
  // Empty pieces are dropped: an empty keyword would reject every page.
  EXPECT_EQ(state.ContentTypeKeywords(), (TextArray{"css", "image"}));
  // Only the exact text "True" ticks the box; the file keeps its value
  // until the box is clicked.
  EXPECT_FALSE(loaded.filterIndexed);
  EXPECT_FALSE(state.filterIndexed.load());
  EXPECT_EQ(Stored("filter", "Included"), "true");
  EXPECT_TRUE(loaded.batch);
  EXPECT_TRUE(state.batchPush.load());
}

TEST_F(SettingsTest, SavesWriteTheirKeys) {
  ASSERT_TRUE(WriteDefaultConfigFile(Config()));
  SaveQuota(state, ports, "3000");
  EXPECT_EQ(Stored("Api", "remain"), "3000");

  SaveUrlPattern(state, ports, "a b+c");
  EXPECT_EQ(Stored("filter", "regular"), "a+b%2Bc");

  SaveContentTypes(state, ports, "image,css");
  EXPECT_EQ(Stored("filter", "Content_type"), "image%2Ccss");
  EXPECT_EQ(state.ContentTypeKeywords(), (TextArray{"image", "css"}));

  // False goes first because the default file holds True, so each pass changes the stored value.
  for (bool checked : {false, true}) {
    SaveFilterIndexed(state, ports, checked);
    EXPECT_EQ(Stored("filter", "Included"), checked ? "True" : "False");
    EXPECT_EQ(state.filterIndexed.load(), checked);
  }

  SaveSiteAndToken(state, ports, "http://a.example/", "t&k");
  EXPECT_EQ(Stored("Api", "Site"), "http://a.example/");
  EXPECT_EQ(Stored("Api", "Token"), "t&k");
  // A successful save logs nothing; only a failed write produces a message.
  EXPECT_TRUE(events.LogMessages().empty());
}

TEST_F(SettingsTest, MissingFileThatCannotBeCreatedGivesTheDefaults) {
  // This directory does not exist, so the file can be neither read nor created, yet the status is
  // not `Failed` and loading goes ahead.
  state.runDirectory = dir.File("no-such-dir");
  Load();
  EXPECT_EQ(loaded.contentTypes, "javascript,image,css,font,woff,xml,json");
  EXPECT_EQ(state.ContentTypeKeywords().Count(), 7u);
  EXPECT_TRUE(state.filterIndexed.load());
}

TEST_F(SettingsTest, AFailedSaveSaysSoWithoutTheValue) {
  state.runDirectory = dir.File("gone");
  SaveSiteAndToken(state, ports, "http://a.example/", "secret-token");
  SaveQuota(state, ports, "7");
  // The message names the path and the system's error text but never the token, and each of the
  // two saves logs the same line.
  const std::string line = "配置文件【" + Config() + "】写入失败：No such file or directory";
  std::vector<std::string> log;
  for (const Text& message : events.LogMessages()) log.push_back(TextToUtf8(message));
  EXPECT_EQ(log, (std::vector<std::string>{line, line}));
}

// A token written into a settings file others may read narrows the file
// to its owner, said once in the log; a private file, or a save without a
// token, changes no mode and says nothing.
TEST_F(SettingsTest, WritingATokenMakesTheFilePrivate) {
  struct Case {
    unsigned before;
    const char* token;
    unsigned after;
    std::vector<std::string> lines;
  };
  const std::string tightened = "配置文件【" + Config() + "】保存有Token，权限已由0644改为0600，只有其所有者可读写";
  const Case cases[] = {
      {0644, "tok-1", 0600, {tightened}},
      {0600, "tok-1", 0600, {}},
      {0644, "", 0644, {}},
  };
  for (const Case& c : cases) {
    // Only messages logged after this point are compared, so earlier cases do not leak into this
    // one.
    const std::size_t seen = events.LogMessages().size();
    ASSERT_TRUE(WriteDefaultConfigFile(Config()));
    ASSERT_EQ(chmod(Config().c_str(), c.before), 0);
    // Saving twice checks that the mode change is logged only on the first save, when the file is
    // still 0644.
    for (int save = 0; save < 2; ++save) SaveSiteAndToken(state, ports, "http://a.example/", c.token);
    struct stat info{};
    ASSERT_EQ(stat(Config().c_str(), &info), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
    EXPECT_EQ(info.st_mode & 07777, c.after) << c.before << " " << c.token;
    std::vector<std::string> lines;
    const std::vector<Text> messages = events.LogMessages();
    for (std::size_t i = seen; i < messages.size(); ++i) lines.push_back(TextToUtf8(messages[i]));
    EXPECT_EQ(lines, c.lines) << c.before << " " << c.token;
    EXPECT_EQ(Stored("Api", "Token"), c.token);
  }
}

TEST_F(SettingsTest, EndpointsTakeDefaultsAndNormaliseBaseUrls) {
  ASSERT_TRUE(WriteDefaultConfigFile(Config()));
  Endpoints endpoints = LoadEndpoints(Config());
  EXPECT_EQ(endpoints.pushApi, "http://data.zz.baidu.com");
  EXPECT_EQ(endpoints.search, "http://www.baidu.com");
  EXPECT_EQ(endpoints.updateServer, "");

  ASSERT_TRUE(WriteProfileString(Config(), "Endpoints", "PushApi", "http://127.0.0.1:8080/"));
  ASSERT_TRUE(WriteProfileString(Config(), "Endpoints", "Search", "127.0.0.1:9090"));
  ASSERT_TRUE(WriteProfileString(Config(), "Endpoints", "UpdateServer", "HTTPS://u.example"));
  endpoints = LoadEndpoints(Config());
  EXPECT_EQ(endpoints.pushApi, "http://127.0.0.1:8080");
  EXPECT_EQ(endpoints.search, "http://127.0.0.1:9090");
  EXPECT_EQ(endpoints.updateServer, "HTTPS://u.example");
}

// `SplitKeywords` splits on commas; leading, trailing and doubled commas give no keyword.
TEST(SplitKeywords, EmptyPiecesAreDropped) {
  const std::pair<const char*, TextArray> cases[] = {
      {"", {}},
      {",,", {}},
      {"css", {"css"}},
      {"image,css", {"image", "css"}},
      {",css,,image,", {"css", "image"}},
  };
  for (const auto& [text, keywords] : cases) EXPECT_EQ(SplitKeywords(text), keywords) << text;
}

}  // namespace
}  // namespace qc
