/*
 * Gives tests a scratch folder, small file helpers and a way to run code as an ordinary user.
 * TempFolder creates a unique folder with mkdtemp and deletes it with all its contents when
 * destroyed, first restoring owner permissions so read-only subfolders cannot block removal.
 * RunAsUnprivilegedUser forks a child, drops root in it, runs the body and sends the body's string
 * back to the parent through a pipe.
 */
#include "TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonnavet::test {

TempFolder::TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path: "rel/dir" or an empty value falls back to
    // /tmp.
    std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/profile-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code overloads keep the destructor from throwing, and a failed walk still tries
    // the removal.
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Symlinked folders are skipped, so permissions outside the tree are not changed.
        if (it->is_directory(error) && !it->is_symlink(error)) fs::permissions(it->path(), fs::perms::owner_all, error);
    }
    fs::permissions(path_, fs::perms::owner_all, error);
    fs::remove_all(path_, error);
}

std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned PermissionBits(const std::string& path)
{
    struct stat st {};
    // Any real result is masked to 07777, so this value marks a failed lstat.
    if (::lstat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
    return static_cast<unsigned>(st.st_mode & 07777);
}

UserIds UnprivilegedUser()
{
    if (::geteuid() != 0) return {::geteuid(), ::getegid()};
    const passwd* nobody = ::getpwnam("nobody");
    // 65534 is used when the passwd database has no "nobody" entry.
    return nobody != nullptr ? UserIds{nobody->pw_uid, nobody->pw_gid} : UserIds{65534, 65534};
}

void GiveToUnprivilegedUser(const std::string& path)
{
    if (::geteuid() != 0) return;
    const UserIds user = UnprivilegedUser();
    if (::lchown(path.c_str(), user.uid, user.gid) != 0) throw std::runtime_error("cannot chown " + path);
}

std::optional<std::string> RunAsUnprivilegedUser(const std::function<std::string()>& body)
{
    const UserIds user = UnprivilegedUser();
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        // Supplementary groups and the gid must be changed first, because once the uid changes the
        // process may no longer change them.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)) {
            ::_exit(2);
        }
        if (::geteuid() == 0 || ::getuid() == 0) ::_exit(2);
        std::string result;
        try {
            result = body();
        } catch (...) {
            ::_exit(3);
        }
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t n = ::write(fds[1], result.data() + done, result.size() - done);
            // Exit codes 2, 3 and 4 all make the parent return nullopt.
            if (n <= 0) ::_exit(4);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);  // no exit handlers or leak checks of the parent's state
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    // The read returns 0 only after every write end is closed, which is why the parent closes its
    // copy first.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal or any non-zero exit discards whatever text was already read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

}  // namespace sonnavet::test
