// Where a program keeps its settings and daily logs when no directory is
// given: beside the program, as it always was, unless the program is
// installed (a system directory such as /usr/bin, or one the user may not
// write); then the user's data directory, the same for the window and the
// console program, so that either sees what the other wrote.
#pragma once

#include <string>

namespace qc {

// $XDG_DATA_HOME/quillcast, else $HOME/.local/share/quillcast; empty when
// neither variable is set.
std::string UserDataDirectory(const char* xdgDataHome, const char* home);

// The run directory for a program in `programDirectory`: that directory,
// or the user's data directory (made when missing) for an installed
// program. The program's directory when the data directory cannot be had.
std::string DefaultRunDirectory(const std::string& programDirectory, const char* xdgDataHome, const char* home);

// The same with the process's own environment.
std::string DefaultRunDirectory(const std::string& programDirectory);

}  // namespace qc
