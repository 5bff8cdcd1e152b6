// Run directories with site profiles and daily success logs, written as
// the program writes them (GBK entries "\r\n>url<"), for the tests and
// benchmarks of the push history and the site list.
#pragma once

#include <string>
#include <vector>

namespace qc::test {

// Writes `urls` (UTF-8, converted to GBK) as the daily success log of
// `moment`'s day in `directory`.
bool WriteDailyLog(const std::string& directory, double moment, const std::vector<std::string>& urls);

// The URLs the fixture writes for one day: "https://<host>/d<back>/p<i>.html".
std::vector<std::string> DayUrls(const std::string& host, int back, int count);

// A profile directory: Bd_Config.ini with the site, and `days` daily logs
// ending on `today`, the day `back` days before today holding
// `perDay + back` entries of DayUrls. Returns the directory.
std::string WriteProfile(const std::string& directory, const std::string& site, double today, int days, int perDay);

}  // namespace qc::test
