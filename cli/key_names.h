// Pocket-key names for the --key option.
#pragma once

#include <string>

namespace vorna::cli {

// The key code 0-95 whose label is name (ASCII letters compared without
// case), or -1 if no key has that label.
int pocketKeyCode(const std::string& name);

}  // namespace vorna::cli
