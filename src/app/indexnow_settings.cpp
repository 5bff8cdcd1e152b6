/*
 * Checks, loads and saves the [IndexNow] section. SaveIndexNow compares the wanted values with the
 * settings file as it is on disk now, not with anything held in memory. It writes each differing
 * key through SaveSetting.
 */
#include "app/indexnow_settings.h"

#include "app/app_state.h"
#include "app/config_file.h"
#include "app/profile_file.h"
#include "app/settings.h"
#include "base/encoding.h"

namespace qc {

bool IsValidIndexNowKey(std::string_view key) {
  // The length test runs first, so a 7-character or 129-character key fails before any character
  // is looked at.
  if (key.size() < 8 || key.size() > 128) return false;
  for (const char c : key) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

Text InvalidIndexNowKeyMessage() {
  return Utf8ToText("IndexNow密钥无效：须为8到128个字符，只能包含字母a-z、A-Z、数字0-9和“-”！");
}

IndexNowValues LoadIndexNow(const ProfileDocument& settings) {
  IndexNowValues values;
  values.enabled = settings.Get(kIndexNowSection, "Enabled") == "True";
  values.key = settings.Get(kIndexNowSection, "Key");
  values.keyLocation = settings.Get(kIndexNowSection, "KeyLocation");
  values.endpoint = settings.Get(kIndexNowSection, "Endpoint");
  return values;
}

void SaveIndexNow(AppState& state, const Ports& ports, const IndexNowValues& values) {
  ProfileDocument file;
  // The Load status is ignored: a missing or unreadable file compares as off with all texts empty.
  file.Load(ConfigFilePath(state.runDirectory));
  const IndexNowValues saved = LoadIndexNow(file);
  if (values.enabled != saved.enabled) {
    SaveSetting(state, ports, kIndexNowSection, "Enabled", values.enabled ? "True" : "False");
  }
  // Pointers to members let one loop compare and save the three text keys, in the order Key,
  // KeyLocation, Endpoint.
  const std::pair<const char*, const Text IndexNowValues::*> texts[] = {
      {"Key", &IndexNowValues::key},
      {"KeyLocation", &IndexNowValues::keyLocation},
      {"Endpoint", &IndexNowValues::endpoint}};
  for (const auto& [key, member] : texts) {
    if (values.*member != saved.*member) SaveSetting(state, ports, kIndexNowSection, key, values.*member);
  }
}

}  // namespace qc
