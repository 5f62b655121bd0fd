#pragma once

#include <functional>
#include <string>

namespace sonnavet {

// A place by the XDG base directory rules: `inside` under the folder that
// `xdgValue` (such as $XDG_CONFIG_HOME) names when it is absolute, else under
// `home` + `underHome` (such as "/.config"), the home folder taken from `home`
// when absolute, else from `passwdHome`. Empty when none of them is absolute.
// A base that ends in '/' does not double it.
std::string ChooseXdgPath(const char* xdgValue, const char* home, const std::function<std::string()>& passwdHome,
                          const char* underHome, const char* inside);

// The home folder of this user in the password database, or empty.
std::string PasswdHome();

}  // namespace sonnavet
