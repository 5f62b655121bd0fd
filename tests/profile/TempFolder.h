#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sonnavet::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the
// object goes away, even when a test left parts of it read-only.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole content of a file, or nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path);
// The permission bits of a path (not following a symlink at the end).
unsigned PermissionBits(const std::string& path);

// File permissions bind every user but root, and the tests may run as root. The
// helpers below run a piece of a test as an ordinary user: the current one, or
// "nobody" when the tests run as root.
struct UserIds {
    uid_t uid;
    gid_t gid;
};
UserIds UnprivilegedUser();
// Makes that user the owner of the path (nothing to do when not root).
void GiveToUnprivilegedUser(const std::string& path);
// Runs body in a forked child as that user and returns what body returned;
// nullopt when the child could not drop root or did not finish. The child's
// gtest assertions are not seen: let body return what the test checks.
std::optional<std::string> RunAsUnprivilegedUser(const std::function<std::string()>& body);

}  // namespace sonnavet::test
