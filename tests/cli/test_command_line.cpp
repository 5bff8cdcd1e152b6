// quillcast-cli's command line: parsing, the token's sources and the
// options over the saved settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "cli/command_line.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

// Builds an argv whose first entry is the program name, as a real command line has, with pointers
// into the strings of `args`. `args` is taken by value, so those pointers stay valid for the whole
// call. The result is what ParseCommandLine returns: nullopt when it accepts the line, else the
// error text that the tests compare whole.
std::optional<std::string> Parse(std::vector<std::string> args, CliOptions& options) {
  std::vector<const char*> argv{"quillcast-cli"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options);
}

// Each row is one command line that must be refused with exactly this message. A value with a
// blank after '=', a hex number, trailing letters, an empty string, or one too long for any int
// (99999999999) all get the range message rather than a conversion error.
TEST(CommandLineTest, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Options that clash are refused as a pair whatever their order: "--fetch-quota --dry-run" is
  // named in the order "--dry-run and --fetch-quota".
  const Case cases[] = {
      {{"--site", "http://x/", "--depth"}, "option --depth needs a value"},
      {{"--batch=yes"}, "option --batch takes no value"},
      {{"--bogus"}, "unknown argument: --bogus"},
      {{"site"}, "unknown argument: site"},
      {{"--skip-days", "366"}, "--skip-days needs a whole number of days from 0 to 365"},
      {{"--skip-days= 3"}, "--skip-days needs a whole number of days from 0 to 365"},
      {{"--write-sitemap="}, "--write-sitemap needs a file name"},
      {{"--parallel", "17"}, "--parallel takes a number from 1 to 16"},
      {{"--parallel-pushes=0"}, "--parallel-pushes takes a number from 1 to 16"},
      {{"--parallel", "99999999999"}, "--parallel takes a number from 1 to 16"},
      {{"--progress=yes"}, "option --progress takes no value"},
      {{"--depth", "99"}, "--depth takes a number from 0 to 5"},
      {{"--depth", "abc"}, "--depth takes a number from 0 to 5"},
      {{"--depth=2.5"}, "--depth takes a number from 0 to 5"},
      {{"--depth", "-1"}, "--depth takes a number from 0 to 5"},
      {{"--quota", "5abc"}, "--quota takes a whole number from 1 to 999999999"},
      {{"--quota", "0x10"}, "--quota takes a whole number from 1 to 999999999"},
      {{"--quota=0"}, "--quota takes a whole number from 1 to 999999999"},
      {{"--quota", "1000000000"}, "--quota takes a whole number from 1 to 999999999"},
      {{"--quota", ""}, "--quota takes a whole number from 1 to 999999999"},
      {{"--fetch-quota", "--dry-run"}, "--dry-run and --fetch-quota do not go together"},
      {{"--indexnow", "short"}, "--indexnow needs the site's key: 8 to 128 characters of a-z, A-Z, 0-9 and '-'"},
      {{"--indexnow=abc_defgh"}, "--indexnow needs the site's key: 8 to 128 characters of a-z, A-Z, 0-9 and '-'"},
      {{"--indexnow", "abcdefgh", "--no-indexnow"}, "--indexnow and --no-indexnow do not go together"},
  };
  // Each case parses into fresh options, so a value left over from an earlier case can never cause
  // a clash; a failure is labelled by the case's first argument.
  for (const Case& c : cases) {
    CliOptions options;
    EXPECT_EQ(Parse(c.args, options), c.error) << c.args.front();
  }
}

// A mistyped option is named with the one it most likely stands for: the
// only one it begins, else the nearest within a third of its letters. What
// is no option, or near none, gets no guess.
TEST(CommandLineTest, AnUnknownOptionSuggestsTheNearestKnownOne) {
  struct Case {
    const char* arg;
    const char* meant;  // null: no suggestion
  };
  // Matching ignores case ("--DEPTH") and any "=value" ("--dept=2"). A prefix counts only when it
  // starts exactly one option: "--par" starts both --parallel and --parallel-pushes, so it gets no
  // guess. Arguments without the leading dashes get no guess either.
  const Case cases[] = {
      {"--dept", "--depth"},
      {"--dept=2", "--depth"},
      {"--DEPTH", "--depth"},
      {"--qiet", "--quiet"},
      {"--verison", "--version"},
      {"--no-robot", "--no-robots"},
      {"--paralel-pushes", "--parallel-pushes"},
      {"--dry", "--dry-run"},
      {"--sit", "--site"},
      {"--progres", "--progress"},
      {"--bogus", nullptr},
      {"--par", nullptr},  // begins two options
      {"-x", nullptr},
      {"--", nullptr},
      {"site", nullptr},
  };
  for (const Case& c : cases) {
    CliOptions options;
    // The message names the argument only up to its first '='. For "--dept=2", find gives 6, so
    // the name is "--dept". Without any '=', find returns npos and substr keeps the whole
    // argument.
    std::string arg = c.arg;
    arg = arg.substr(0, arg.find('='));
    const std::string expected =
        "unknown argument: " + arg + (c.meant ? std::string(" (did you mean ") + c.meant + "?)" : "");
    EXPECT_EQ(Parse({c.arg}, options), expected) << c.arg;
  }
}

// --quiet does not touch the progress switch; only --progress and --no-progress set it, and the
// later one wins. With neither given, progress stays nullopt.
TEST(CommandLineTest, PreviewProgressAndVersionSwitches) {
  struct Case {
    std::vector<std::string> args;
    bool dryRun;
    std::optional<bool> progress;
    bool version;
  };
  const Case cases[] = {
      {{}, false, std::nullopt, false},
      {{"--dry-run"}, true, std::nullopt, false},
      {{"--progress"}, false, true, false},
      {{"--progress", "--no-progress"}, false, false, false},  // the last one counts
      {{"--no-progress", "--quiet", "--progress"}, false, true, false},
      {{"--version"}, false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    CliOptions options;
    ASSERT_EQ(Parse(c.args, options), std::nullopt);
    EXPECT_EQ(options.dryRun, c.dryRun);
    EXPECT_EQ(options.progress, c.progress);
    EXPECT_EQ(options.version, c.version);
    // Merged with empty saved settings, the dry-run switch reaches TaskSettings unchanged.
    EXPECT_EQ(WithOptions({}, options, std::nullopt).dryRun, c.dryRun);
  }
}

TEST(CommandLineTest, TakesValuesAfterTheNameOrAfterAnEqualsSign) {
  CliOptions options;
  // Each option here is given once, either as a separate value or with '='. The only exception is
  // --no-batch followed by --batch, which checks that the later switch wins.
  ASSERT_EQ(Parse({"--site=http://x/?a=b", "--token", "", "--quota", "5", "--no-batch", "--batch", "--robots",
                   "--parallel-pushes=16", "--skip-days", "0", "--quiet", "--fetch-quota"},
                  options),
            std::nullopt);
  EXPECT_EQ(options.site, "http://x/?a=b");  // the first "=" ends the name
  EXPECT_EQ(options.token, "");               // given, if empty: the start refuses it
  EXPECT_EQ(options.quota, "5");
  EXPECT_EQ(options.batch, true);             // the last one counts
  EXPECT_EQ(options.robotsRules, true);
  // useSitemap and depth are left unset because no option named them. WithOptions then falls back
  // to the saved settings or its own defaults.
  EXPECT_EQ(options.useSitemap, std::nullopt);
  EXPECT_EQ(options.parallelPushes, "16");
  EXPECT_EQ(options.skipDays, "0");
  EXPECT_EQ(options.depth, std::nullopt);
  EXPECT_TRUE(options.quiet);
  EXPECT_TRUE(options.fetchQuota);
  EXPECT_FALSE(options.help);
}

// The token is taken from the first of these that is given: --token, then --token-file, then the
// environment, then the saved settings. From a file only the first line is used, with surrounding
// blanks trimmed, so "\t tok \nsecond\n" gives "tok".
TEST(CommandLineTest, TheTokenComesFromTheOptionItsFileTheEnvironmentOrTheSettings) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("token"), "\t tok \nsecond\n"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("empty"), "\r\nsecond\n"));
  struct Case {
    const char* name;
    std::optional<std::string> option;
    std::optional<std::string> file;
    const char* environment;
    std::optional<std::string> token;  // none: the saved one
  };
  const Case cases[] = {
      {"option", "opt", dir.File("token"), "env", "opt"},
      {"file", std::nullopt, dir.File("token"), "env", "tok"},
      // An empty first line is a token all the same: the start says it is missing.
      {"empty file", std::nullopt, dir.File("empty"), "env", ""},
      {"environment", std::nullopt, std::nullopt, "env", "env"},
      {"saved", std::nullopt, std::nullopt, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    CliOptions options;
    options.token = c.option;
    options.tokenFile = c.file;
    // The environment value is passed as a plain pointer; nullptr stands for an unset variable,
    // which leaves the token nullopt so the saved token is kept.
    const ChosenToken chosen = ChooseToken(options, c.environment);
    EXPECT_EQ(chosen.token, c.token) << c.name;
    EXPECT_EQ(chosen.error, std::nullopt) << c.name;
  }
  // A token file that cannot be read gives no token and the system's reason as the error; it does
  // not fall back to the environment.
  CliOptions missing;
  missing.tokenFile = dir.File("absent");
  const ChosenToken chosen = ChooseToken(missing, "env");
  EXPECT_EQ(chosen.token, std::nullopt);
  EXPECT_EQ(chosen.error, "No such file or directory");
}

// The options given replace their settings; every other setting is the
// saved one (the window's controls keep what the user did not touch).
TEST(CommandLineTest, TheOptionsGivenGoOverTheSavedSettings) {
  TaskSettings saved;
  saved.site = "http://saved/";
  saved.token = "saved-token";
  saved.depth = 4;  // the window's depth for the site: not the console's
  saved.quota = 9;
  saved.urlPattern = R"(href=(\S+)>)";
  saved.contentTypes = "javascript,image";
  saved.filterIndexed = true;
  saved.batch = true;
  saved.extras = {7, true, false};

  CliOptions none;
  const TaskSettings same = WithOptions(saved, none, std::nullopt);
  EXPECT_EQ(same.site, saved.site);
  EXPECT_EQ(same.token, saved.token);
  // With no --depth, the merged depth is 1 even though the saved depth is 4.
  EXPECT_EQ(same.depth, 1);
  EXPECT_EQ(same.quota, 9);
  EXPECT_EQ(same.parallelRequests, 0);  // the [Speed] settings, read at the start
  EXPECT_EQ(same.parallelPushes, 0);
  EXPECT_EQ(same.sitemapOutput, "");

  CliOptions options;
  ASSERT_EQ(Parse({"--site", "http://例子.cn/", "--depth", "3", "--quota", "50", "--no-filter-indexed", "--skip-days",
                   "2", "--robots", "--parallel", "4", "--write-sitemap", "/tmp/s.xml"},
                  options),
            std::nullopt);
  // The third argument is the token chosen elsewhere (as by ChooseToken). When given, it replaces
  // the saved token.
  const TaskSettings settings = WithOptions(saved, options, "new-token");
  // The site is held as Text and turned back into UTF-8 for the comparison, so the non-ASCII host
  // must come through the round trip unchanged.
  EXPECT_EQ(TextToUtf8(settings.site), "http://例子.cn/");
  EXPECT_EQ(settings.token, "new-token");
  EXPECT_EQ(settings.depth, 3);
  EXPECT_EQ(settings.quota, 50);
  EXPECT_FALSE(settings.filterIndexed);
  EXPECT_EQ(settings.extras.skipDays, 2);
  EXPECT_TRUE(settings.extras.robotsRules);
  EXPECT_EQ(settings.parallelRequests, 4);
  EXPECT_EQ(settings.sitemapOutput, "/tmp/s.xml");
  // Untouched by the options.
  EXPECT_EQ(settings.urlPattern, saved.urlPattern);
  EXPECT_EQ(settings.contentTypes, saved.contentTypes);
  // batch, useSitemap and parallelPushes keep their saved values because no option here names
  // them.
  EXPECT_TRUE(settings.batch);
  EXPECT_TRUE(settings.extras.useSitemap);
  EXPECT_EQ(settings.parallelPushes, 0);
  EXPECT_EQ(settings.indexNow, saved.indexNow);
}

// --indexnow KEY turns IndexNow on with that key, --no-indexnow turns it
// off and keeps the saved key and addresses for a later run.
TEST(CommandLineTest, IndexNowOptionsGoOverTheSavedOnes) {
  TaskSettings saved;
  // The fields, as these comparisons show, are: enabled, key, key location and endpoint.
  saved.indexNow = {false, "saved-key-1", "https://s.example/k.txt", ""};
  CliOptions on;
  // Giving a key turns IndexNow on and sets the key and endpoint; the saved key location is kept
  // because it was not named.
  ASSERT_EQ(Parse({"--indexnow", "new-key-22", "--indexnow-endpoint=https://www.bing.com/indexnow"}, on), std::nullopt);
  EXPECT_EQ(WithOptions(saved, on, std::nullopt).indexNow,
            (IndexNowValues{true, "new-key-22", "https://s.example/k.txt", "https://www.bing.com/indexnow"}));
  saved.indexNow.enabled = true;
  CliOptions off;
  // --no-indexnow turns IndexNow off but keeps the saved key. The empty --indexnow-key-location
  // clears the location, and the endpoint stays empty because the saved one was empty.
  ASSERT_EQ(Parse({"--no-indexnow", "--indexnow-key-location", ""}, off), std::nullopt);
  EXPECT_EQ(WithOptions(saved, off, std::nullopt).indexNow, (IndexNowValues{false, "saved-key-1", "", ""}));
}

}  // namespace
}  // namespace qc
