/*
 * Checks that the config path lands in the given directory with or without a trailing slash, and
 * that the default file is written as exact CRLF bytes with percent-encoded filter values. It also
 * checks that a directory at that path counts as no file and blocks the write.
 */
#include "app/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/profile_file.h"
#include "base/url_codec.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

class ConfigFileTest : public testing::Test {
 protected:
  test::TempDir temp_;
  // This initialiser relies on temp_ being declared first, because members are built in
  // declaration order.
  const std::string dir_ = temp_.path();
};

TEST_F(ConfigFileTest, DefaultFileIsWrittenByteForByte) {
  const std::string path = ConfigFilePath(dir_);
  EXPECT_EQ(path, dir_ + "/Bd_Config.ini");
  EXPECT_EQ(ConfigFilePath(dir_ + "/"), path);
  EXPECT_FALSE(ConfigFileExists(path));
  ASSERT_TRUE(WriteDefaultConfigFile(path));
  EXPECT_TRUE(ConfigFileExists(path));

  std::ifstream in(path, std::ios::binary);
  // Reading in binary mode keeps every CR byte, so the comparison checks the line breaks exactly.
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes,
            "[Api]\r\nSite=\r\nToken=\r\nremain=\r\n[filter]\r\n"
            "regular=href+%2A%3D+%2A%5B%27%22%5D%2A%28%5CS%2B%29%5B%22%27%5D\r\n"
            "Content_type=javascript%2Cimage%2Ccss%2Cfont%2Cwoff%2Cxml%2Cjson\r\n"
            "Included=True\r\n");
  // The stored values decode to the defaults the window shows.
  EXPECT_EQ(UrlDecode(ReadProfileString(path, "filter", "regular")), "href *= *['\"]*(\\S+)[\"']");
  EXPECT_EQ(UrlDecode(ReadProfileString(path, "filter", "Content_type")), "javascript,image,css,font,woff,xml,json");
  EXPECT_EQ(ReadProfileString(path, "filter", "Included"), "True");
}

TEST_F(ConfigFileTest, ExistsOnlyForSomethingThatIsNotADirectory) {
  EXPECT_FALSE(ConfigFileExists(""));
  EXPECT_FALSE(ConfigFileExists(dir_));
  EXPECT_FALSE(ConfigFileExists(dir_ + "/missing.ini"));
  // A directory with the config file's name makes the path exist without being a file, so both
  // calls must report failure.
  std::filesystem::create_directory(dir_ + "/Bd_Config.ini");
  EXPECT_FALSE(ConfigFileExists(ConfigFilePath(dir_)));
  EXPECT_FALSE(WriteDefaultConfigFile(ConfigFilePath(dir_)));
}

}  // namespace
}  // namespace qc
