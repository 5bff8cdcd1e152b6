// IndexNow, the second push target: the [IndexNow] section of
// Bd_Config.ini. With the section missing the target is off and the
// program behaves and writes as without it.
//
//   [IndexNow]
//   Enabled=True                  submit the task's accepted URLs to IndexNow too
//   Key=0123abcd...               the site's key, 8 to 128 of a-z A-Z 0-9 '-'
//   KeyLocation=https://...       where the site serves the key; empty: KEY.txt
//                                 at the root of the site's origin
//   Endpoint=https://...          empty: the protocol's shared endpoint
#pragma once

#include <string_view>

#include "base/text.h"

namespace qc {

struct AppState;
struct Ports;
class ProfileDocument;

inline constexpr std::string_view kIndexNowSection = "IndexNow";
inline constexpr std::string_view kDefaultIndexNowEndpoint = "https://api.indexnow.org/indexnow";
// The name of the target in its daily log's file name and the log lines.
inline constexpr std::string_view kIndexNowTarget = "IndexNow";

struct IndexNowValues {
  bool enabled = false;
  Text key;
  Text keyLocation;  // empty: the default location
  Text endpoint;     // empty: kDefaultIndexNowEndpoint
  bool operator==(const IndexNowValues&) const = default;
};

// What the protocol accepts as a key: 8 to 128 characters of a-z, A-Z,
// 0-9 and '-'.
bool IsValidIndexNowKey(std::string_view key);

// The message a front end shows for a key that is not one.
Text InvalidIndexNowKeyMessage();

// The [IndexNow] keys of the loaded file; only "True" turns it on.
IndexNowValues LoadIndexNow(const ProfileDocument& settings);

// Saves the keys whose value differs from what the file holds now (a
// missing key reads as off or empty: with the target off and nothing set,
// the file is left as it is). Any thread (writes to the file are
// serialised).
void SaveIndexNow(AppState& state, const Ports& ports, const IndexNowValues& values);

}  // namespace qc
