#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <optional>

namespace sonnavet {

// The timing readings the sound server gives of one libpulse stream, kept
// only when fresh. A reading says where the stream's timeline stood when the
// server answered; when the machine stalled while the server answered, its
// stamp comes late and the reading lies by as much, so readings that took
// long to come are passed over. Fresh ones are asked for a few times a
// second (libpulse's own updates thin out to one in 1.5 s).
class StreamTiming {
public:
    static constexpr std::int64_t kRefreshNs = 100'000'000;
    // A reading that took longer than this to come is passed over.
    static constexpr std::uint64_t kMaxTransportUs = 5000;

    struct Reading {
        std::int64_t frame;   // a frame of the stream
        std::int64_t ns;      // when it is heard (playback) or reached the microphone (capture)
    };

    explicit StreamTiming(pa_stream_direction_t d) : direction(d) {}

    // A new stream.
    void Reset();
    // The last fresh reading of `stream`, if any; on the loop's thread.
    std::optional<Reading> Read(pa_stream* stream, std::int64_t nowNs);

private:
    static void Updated(pa_stream* s, int success, void* self);

    pa_stream_direction_t direction;
    std::optional<Reading> trusted;
    timeval lastStamp{};
    std::int64_t lastRequestNs = 0;
    bool pending = false;
};

}  // namespace sonnavet
