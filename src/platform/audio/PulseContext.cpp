/*
 * Keeps one libpulse connection on a threaded main loop that starts with the object and whose
 * thread raises its own priority once. Connect, under the loop's lock, drops any earlier context,
 * makes a new one labelled with the program's name and id, and waits until it is ready, has failed
 * or has run out of time. WaitFor sleeps on the loop, letting the lock go, until a callback calls
 * Signal or a timer it set fires; the stream helpers use it to wait for streams to open. The
 * `ready` and `failed` flags are atomic so other threads read them without the lock, and
 * StateChanged turns a ready connection that goes bad into a failed one.
 */
#include "platform/audio/PulseContext.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>

#ifndef SONNAVET_APP_ID
#error "the build defines SONNAVET_APP_ID"
#endif

namespace sonnavet {

namespace {

constexpr char kAppName[] = "The Sonnavet";

// Frees a property list on every way out of the function that made it.
struct ProplistDeleter {
    void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};

// Wakes the waiting thread when a timed wait runs out.
void TimerFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* loop)
{
    // Wakes pa_threaded_mainloop_wait in WaitFor, which then checks its deadline.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

PulseContext::PulseContext() : loop(pa_threaded_mainloop_new())
{
    // A loop that will not start is freed, and the null loop makes Connect report it.
    if (loop && pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
    if (loop) {
        const Lock lock(*this);
        // Run once on the loop's own thread, so that pthread_self in RaisePriority names that
        // thread; the lock is held because the loop's API is used from this thread.
        pa_mainloop_api_once(pa_threaded_mainloop_get_api(loop), &PulseContext::RaisePriority, nullptr);
    }
}

void PulseContext::RaisePriority(pa_mainloop_api*, void*)
{
    // The loop's thread fills and reads the streams: when the user interface
    // is busy drawing (on a machine with two cores) it must not wait behind
    // it, or the server runs dry. Real-time scheduling just below the
    // server's own, where the system allows it, else a higher priority.
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return;
    // The thread id rather than the process makes this reach the loop's thread alone on Linux; the
    // result is not checked, so the thread may keep its usual priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNiceness);
}

PulseContext::~PulseContext()
{
    if (!loop) return;
    {
        const Lock lock(*this);
        // The loop is stopped only after the lock is let go, since stopping waits for its thread.
        Disconnect();
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

void PulseContext::Disconnect()
{
    ready.store(false);
    if (!context) return;
    // The callback goes first, so a disconnect asked for here never reaches StateChanged as a
    // failure.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

bool PulseContext::Connect(std::string* whyNot)
{
    if (!loop) {
        *whyNot = "libpulse could not start its main loop";
        return false;
    }
    const Lock lock(*this);
    Disconnect();
    // A new connection starts unbroken; Failed is raised again only by a break after this one is
    // up.
    failed.store(false);
    const std::unique_ptr<pa_proplist, ProplistDeleter> properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, kAppName);
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ID, SONNAVET_APP_ID);
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ICON_NAME, SONNAVET_APP_ID);
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), kAppName, properties.get());
    if (!context) {
        *whyNot = "libpulse could not make a connection";
        return false;
    }
    pa_context_set_state_callback(context, &PulseContext::StateChanged, this);
    // Without a server the desktop has none (the output falls back to ALSA):
    // none is started for us.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *whyNot = LastError();
        Disconnect();
        return false;
    }
    const bool settled = WaitFor(
        [this] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        kConnectTimeoutMs);
    if (!settled || pa_context_get_state(context) != PA_CONTEXT_READY) {
        *whyNot = settled ? LastError() : "the sound server did not answer";
        Disconnect();
        return false;
    }
    // Set only now, so StateChanged counts as a failure only a break of a connection that was up.
    ready.store(true);
    return true;
}

std::int64_t PulseContext::MonotonicNs(const timeval& serverTime)
{
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    constexpr std::int64_t kNsPerUs = 1000;
    timespec wall{}, monotonic{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    // The server stamps wall-clock time; the wall clock less the monotonic clock now is the offset
    // to take away. With the wall clock at 1000.5 s and monotonic at 20.0 s the offset is 980.5 s,
    // so a stamp of 1000.49 s becomes 19.99 s.
    const std::int64_t offset = (std::int64_t{wall.tv_sec} - monotonic.tv_sec) * kNsPerSecond +
                                (wall.tv_nsec - monotonic.tv_nsec);
    return std::int64_t{serverTime.tv_sec} * kNsPerSecond + std::int64_t{serverTime.tv_usec} * kNsPerUs - offset;
}

std::string PulseContext::LastError() const
{
    return context ? pa_strerror(pa_context_errno(context)) : "not connected";
}

bool PulseContext::WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    // `done` is checked first: when it already holds, no wait happens, and with no time left the
    // answer is false.
    while (!done()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const auto leftUs = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        pa_time_event* timer =
            pa_context_rttime_new(context, pa_rtclock_now() + static_cast<pa_usec_t>(leftUs) + 1, TimerFired, loop);
        // Lets the lock go while asleep; any wake, relevant or not, leads back to the checks
        // above.
        pa_threaded_mainloop_wait(loop);
        // Freed each round, fired or not, and a fresh one is set for the time that is left.
        if (timer) api->time_free(timer);
    }
    return true;
}

pa_stream* PulseContext::NewStream(const char* name, const char* mediaRole, const pa_sample_spec& sampleFormat,
                                   const pa_channel_map& map, std::string* whyNot)
{
    const std::unique_ptr<pa_proplist, ProplistDeleter> properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_MEDIA_ROLE, mediaRole);
    pa_stream* stream = pa_stream_new_with_proplist(context, name, &sampleFormat, &map, properties.get());
    if (!stream && whyNot) *whyNot = LastError();
    return stream;
}

bool PulseContext::WaitUntilReady(pa_stream* stream, const std::string& what, std::string* whyNot)
{
    const bool settled = WaitFor(
        [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        kStreamTimeoutMs);
    if (settled && pa_stream_get_state(stream) == PA_STREAM_READY) return true;
    // Either "<what>: <libpulse error>" when the stream failed, or a timeout message naming
    // `what`.
    if (whyNot) *whyNot = settled ? what + ": " + LastError() : "the sound server did not open " + what;
    return false;
}

void PulseContext::ReleaseStream(pa_stream*& stream)
{
    if (!stream) return;
    // Callbacks are cleared before the disconnect, so none reaches an owner that is letting go of
    // the stream.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    // The caller's pointer is nulled, so a second release does nothing.
    stream = nullptr;
}

void PulseContext::StateChanged(pa_context* c, void* userdata)
{
    auto* self = static_cast<PulseContext*>(userdata);
    const pa_context_state_t state = pa_context_get_state(c);
    if (!PA_CONTEXT_IS_GOOD(state)) {
        // exchange makes only a connection that was ready count as failed, and only once.
        if (self->ready.exchange(false)) self->failed.store(true);
    }
    self->Signal();
}

}  // namespace sonnavet
