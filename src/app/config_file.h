// The settings file Bd_Config.ini beside the program: its name, the
// existence test made at start and the content written when it is missing.
#pragma once

#include <string>
#include <string_view>

namespace qc {

inline constexpr std::string_view kConfigFileName = "Bd_Config.ini";

// runDirectory + "/" + kConfigFileName (a trailing "/" is not doubled).
std::string ConfigFilePath(std::string_view runDirectory);

// True when `path` names an existing entry that is not a directory.
bool ConfigFileExists(std::string_view path);

// The default settings, byte for byte (CRLF lines, no byte-order mark).
std::string_view DefaultConfigContent();

// Writes DefaultConfigContent() to `path`, atomically, readable by its
// owner only (it will hold the token). False on failure, with the reason
// in `whyNot`.
bool WriteDefaultConfigFile(std::string_view path, std::string* whyNot = nullptr);

}  // namespace qc
