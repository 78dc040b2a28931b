#pragma once
// Where per-user and machine-wide settings live. The user folder is
// $QOR_PREFERENCES_DIR when set (tests point it at a scratch folder so they
// never touch a real home), else $XDG_CONFIG_HOME, else ~/.config; the
// machine-wide one is the first folder of $XDG_CONFIG_DIRS, else /etc/xdg.
// Results end with '/'; empty when no folder can be named. Any thread.
#include <string>

namespace qor::platform {

inline constexpr const char* kPreferencesOverrideVariable = "QOR_PREFERENCES_DIR";

std::string userPreferencesFolder();
std::string localPreferencesFolder();

}  // namespace qor::platform
