#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sonnavet::test {

// A private PulseAudio server with one null sink "out", on a socket of its own
// in a fresh folder: a sound card that plays nowhere, whose monitor records
// exactly what was played to it. Nothing is shared with a desktop session.
// PULSE_SERVER is pointed at it while it exists, so a program that names no
// audio driver finds it.
class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Whether the server answers on its socket.
    bool Running() const;
    // Ends it at once, as a crash would (SIGKILL).
    void Kill();
    // Starts it again on the same socket.
    bool Start();
    const std::string& Address() const { return address; }
    const std::string& Folder() const { return folder; }

private:
    std::string folder;
    std::string socket;
    std::string address;
    pid_t pid = -1;
};

// Records the sink's monitor (parec), 16-bit mono at 44.1 kHz, from the moment
// it is started to Stop.
class MonitorRecording {
public:
    static constexpr int kRate = 44100;

    MonitorRecording(const PulseServer& server, const std::string& name);
    // On the server at `address` (as PULSE_SERVER gives it), into `path`.
    MonitorRecording(const std::string& address, std::string path);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // Waits until the recording runs; false if it does not start.
    bool WaitUntilRecording();
    // Ends the recording and returns it, scaled to -1..1.
    std::vector<float> Stop();

private:
    std::string path;
    pid_t pid = -1;
};

// Runs `argv` (found on PATH) with `environment` added; its output goes to
// `outputPath` when one is given. Returns the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outputPath = "");

}  // namespace sonnavet::test
