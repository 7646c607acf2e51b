// The log, the status-bar texts and paths in the program folder.
#pragma once

#include <string>

namespace vorna {

// printf-style, line-buffered: a line reaches the host only at its line
// feed; a tab becomes one blank; lines are cut at 511 characters.
int logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Discards a line under construction (used between independent runs).
void resetLog();

// Text for part 0, 1 or 2 of the status bar.
int setStatusText(const std::string& text, int part);

// Finds the folder of the running executable (with its trailing '/').
void findProgramFolder();
// Sets the program folder directly (front ends with a --folder option, tests).
void setProgramFolder(const std::string& folder);
const std::string& programFolder();

// The path of name in the program folder; an empty name gives the folder.
std::string moduleFilePath(const std::string& name);

}  // namespace vorna
