#include "support/history_fixture.h"

#include <filesystem>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "app/success_log.h"
#include "base/encoding.h"
#include "support/temp_dir.h"

namespace qc::test {

bool WriteDailyLog(const std::string& directory, double moment, const std::vector<std::string>& urls) {
  std::string bytes;
  for (const std::string& url : urls) bytes += "\r\n>" + Utf8ToText(url) + "<";
  return WriteFileBytes(SuccessLogPath(directory, moment), bytes);
}

std::vector<std::string> DayUrls(const std::string& host, int back, int count) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) {
    urls.push_back("https://" + host + "/d" + std::to_string(back) + "/p" + std::to_string(i) + ".html");
  }
  return urls;
}

std::string WriteProfile(const std::string& directory, const std::string& site, double today, int days, int perDay) {
  std::filesystem::create_directories(directory);
  WriteDefaultConfigFile(ConfigFilePath(directory));
  WriteProfileString(ConfigFilePath(directory), "Api", "Site", site);
  const std::string host = site.substr(site.find("//") + 2, site.find('/', site.find("//") + 2) - site.find("//") - 2);
  for (int back = 0; back < days; ++back) WriteDailyLog(directory, today - back, DayUrls(host, back, perDay + back));
  return directory;
}

}  // namespace qc::test
