#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace sonnavet {

// A connection to the desktop's sound server through libpulse (PulseAudio, or
// PipeWire through its PulseAudio service), on a main loop thread of its own.
// Streams are made and run on that thread; everything that touches them from
// another thread holds the loop's lock (Lock). With no stream the thread
// sleeps until the server says something, which it does not unasked.
class PulseContext {
public:
    // How long connecting may take before it counts as failed.
    static constexpr int kConnectTimeoutMs = 5000;
    // How long a stream may take to open.
    static constexpr int kStreamTimeoutMs = 5000;

    PulseContext();
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Connects afresh (dropping an earlier connection); false with the reason
    // in `whyNot` when no server answers. Never starts a server.
    bool Connect(std::string* whyNot);
    // Whether the connection is up; false after the server went away.
    bool Ready() const { return ready.load(); }
    // Whether a connection that was up broke.
    bool Failed() const { return failed.load(); }

    pa_context* Context() const { return context; }
    // A time the server stamped (on the wall clock) on the monotonic clock.
    static std::int64_t MonotonicNs(const timeval& serverTime);
    // The text of libpulse's last error on this connection.
    std::string LastError() const;

    // Wakes WaitFor, from a callback on the loop's thread.
    void Signal() { pa_threaded_mainloop_signal(loop, 0); }
    // Waits, with the lock held and a connection made, until `done` holds
    // (true) or `timeoutMs` have passed (false); the callbacks that change
    // what `done` reads must Signal.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs);

    // Streams of this connection, with the lock held. A new stream with the
    // program's name and the given media role ("music", "production"); null
    // with the reason in `whyNot`.
    pa_stream* NewStream(const char* name, const char* mediaRole, const pa_sample_spec& sampleFormat,
                         const pa_channel_map& map, std::string* whyNot);
    // Waits until a stream that is connecting is ready: false with the reason
    // in `whyNot` (naming `what`) when it failed or took longer than a few seconds.
    bool WaitUntilReady(pa_stream* stream, const std::string& what, std::string* whyNot);
    // Disconnects and lets go of a stream; no callback of it runs afterwards.
    static void ReleaseStream(pa_stream*& stream);

    class Lock {
    public:
        explicit Lock(const PulseContext& c) : loop(c.loop) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop;
    };

private:
    // PulseAudio's own threads run at real-time priority 5 where they may.
    static constexpr int kRealtimePriority = 4;
    static constexpr int kNiceness = -11;

    static void RaisePriority(pa_mainloop_api* api, void* unused);
    static void StateChanged(pa_context* c, void* self);
    void Disconnect();

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::atomic<bool> ready{false};
    std::atomic<bool> failed{false};
};

}  // namespace sonnavet
