/*
 * Starts and ends the child processes used for sound tests: a private pulseaudio server and a
 * parec recorder of its sink's monitor. Spawn merges the given variables into the inherited
 * environment and redirects the child's standard streams. PulseServer writes a startup script into
 * a fresh temporary folder, points PULSE_SERVER at its socket, and Start waits until that socket
 * accepts connections. MonitorRecording has parec write raw samples to a file; Stop interrupts it
 * and converts the file to floats.
 */
#include "tests/support/PulseServer.h"

#include "tests/support/PollUntil.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace sonnavet::test {

namespace {

void EndChild(pid_t pid, int signal)
{
    // A pid of zero or below means no child: kill would otherwise signal a whole process group or
    // every process.
    if (pid <= 0) return;
    kill(pid, signal);
    int status = 0;
    // waitpid is retried while a signal interrupts it, so the child is always reaped.
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outputPath)
{
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // A given variable wins over an inherited one of the same name, e.g. HOME=/tmp/x replaces
        // the parent's HOME.
        for (const std::string& mine : environment) replaced = replaced || mine.rfind(name + "=", 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    std::vector<char*> args, envp;
    // posix_spawnp takes non-const char pointers; the strings stay alive until the call returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard input is empty and error output discarded; the output file is created or truncated
    // with owner-only access.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.empty() ? "/dev/null" : outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, args.front(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number rather than setting errno; any nonzero result gives -1.
    return result == 0 ? pid : -1;
}

PulseServer::PulseServer()
{
    char pattern[] = "/tmp/sonnavet-pulse-XXXXXX";
    // mkdtemp fills in the X's of the pattern in place; when it fails the folder is left empty.
    folder = mkdtemp(pattern) ? pattern : "";
    socket = folder + "/native";
    address = "unix:" + socket;
    // The script makes a null sink named out, serves the native protocol on the private socket
    // without authentication, and sets out as the default sink.
    std::ofstream(folder + "/default.pa") << "load-module module-null-sink sink_name=out\n"
                                          << "load-module module-native-protocol-unix socket=" << socket
                                          << " auth-anonymous=1\n"
                                          << "set-default-sink out\n";
    // Overwrites any PULSE_SERVER already set.
    setenv("PULSE_SERVER", address.c_str(), 1);
    Start();
}

PulseServer::~PulseServer()
{
    // The server is ended and waited for before its folder, socket and log are removed.
    EndChild(pid, SIGTERM);
    unsetenv("PULSE_SERVER");
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

bool PulseServer::Running() const
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // The zeroed address keeps the last byte a terminator even when the path is cut.
    std::strncpy(where.sun_path, socket.c_str(), sizeof(where.sun_path) - 1);
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0;
    close(fd);
    return answered;
}

bool PulseServer::Start()
{
    // Its own home and runtime folder: no cookie, pid file or socket of a
    // desktop session is touched, and several servers can run side by side.
    pid = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                 "-F", folder + "/default.pa", "--log-target=file:" + folder + "/pulse.log"},
                {"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder, "XDG_CONFIG_HOME=" + folder});
    // Waits up to ten seconds for the socket to accept a connection.
    return pid > 0 && PollUntil([this] { return Running(); }, 10);
}

void PulseServer::Kill()
{
    EndChild(pid, SIGKILL);
    // Clearing the pid keeps the destructor from signalling a reaped process; Start sets a new
    // one.
    pid = -1;
}

MonitorRecording::MonitorRecording(const PulseServer& server, const std::string& name)
    : MonitorRecording(server.Address(), server.Folder() + "/" + name + ".raw")
{
}

MonitorRecording::MonitorRecording(const std::string& address, std::string p) : path(std::move(p))
{
    // A short latency keeps the null sink rendering in small blocks, so a new
    // stream is heard at once.
    pid = Spawn({"parec", "--server=" + address, "--device=out.monitor", "--format=s16le",
                 "--rate=" + std::to_string(kRate), "--channels=1", "--raw", "--latency-msec=10"},
                {}, path);
}

MonitorRecording::~MonitorRecording()
{
    // SIGINT lets parec end on its own before the file is removed.
    EndChild(pid, SIGINT);
    std::remove(path.c_str());
}

bool MonitorRecording::WaitUntilRecording()
{
    return pid > 0 && PollUntil([this] {
               struct stat s{};
               // The recording counts as running once the file holds at least one byte.
               return stat(path.c_str(), &s) == 0 && s.st_size > 0;
           }, 10);
}

std::vector<float> MonitorRecording::Stop()
{
    EndChild(pid, SIGINT);
    // Clearing the pid keeps the destructor from signalling again; it still removes the file.
    pid = -1;
    std::ifstream file(path, std::ios::binary);
    std::vector<float> samples;
    char bytes[2];
    // A trailing odd byte is ignored.
    while (file.read(bytes, 2)) {
        // Little-endian: bytes 0x00 0x80 give -32768, scaled to -1.0; 0xFF 0x7F give 32767, just
        // below 1.0.
        const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[0]) |
                                                     static_cast<std::uint8_t>(bytes[1]) << 8);
        samples.push_back(static_cast<float>(value) / 32768.0f);
    }
    return samples;
}

}  // namespace sonnavet::test
