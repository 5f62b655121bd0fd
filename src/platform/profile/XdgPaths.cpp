/*
 * Picks a base-directory path by the XDG rules and, as the last resort, reads the home folder from
 * the password database. ChooseXdgPath takes that lookup as a callback, so it runs only when
 * neither the variable nor the home value is absolute.
 */
#include "platform/profile/XdgPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace sonnavet {

std::string ChooseXdgPath(const char* xdgValue, const char* home, const std::function<std::string()>& passwdHome,
                          const char* underHome, const char* inside)
{
    const auto absolute = [](const char* path) { return path != nullptr && path[0] == '/'; };
    const auto join = [](std::string base, const std::string& suffix) {
        while (!base.empty() && base.back() == '/') base.pop_back();
        return base + suffix;
    };
    if (absolute(xdgValue)) return join(xdgValue, inside);
    const std::string below = std::string(underHome) + inside;
    if (absolute(home)) return join(home, below);
    // An empty callback skips the lookup, and a relative or empty result counts as no home at all.
    const std::string fromPasswd = passwdHome ? passwdHome() : std::string();
    if (absolute(fromPasswd.c_str())) return join(fromPasswd, below);
    return std::string();
}

std::string PasswdHome()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, and a 16384-byte buffer is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A failed call, no entry for the user or a null home field all give an empty string.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_dir == nullptr)
        return std::string();
    return std::string(result->pw_dir);
}

}  // namespace sonnavet
