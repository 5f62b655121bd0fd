#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sonnavet {

// Fills a stream's buffer: `frames` interleaved stereo frames at the output's
// sample rate. Called on the stream's own thread. `delayNs`: how long after
// this call the first of these frames will be heard, where the sound server
// tells (the sound queued before them plus the device's latency; negative
// when their time has already passed and the server will skip them); empty
// when the output cannot tell.
class AudioCallback {
public:
    virtual ~AudioCallback() = default;
    virtual void Fill(float* stereo, int frames, std::optional<std::int64_t> delayNs) = 0;
};

// An audio output stream of 32-bit float stereo. Start and Stop are called
// from one thread (the engine's), never from the callback.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // What plays the sound, for messages ("pulseaudio", "alsa", a file name).
    virtual std::string Name() const = 0;
    virtual int SampleRate() const = 0;

    // Starts a stream that calls `callback` until Stop. False when no stream
    // could start.
    virtual bool Start(AudioCallback& callback) = 0;
    // Ends the stream; no callback runs after it returns.
    virtual void Stop() = 0;
    // Whether the running stream broke (its sound server went away). It then
    // stays silent until it is stopped and started again.
    virtual bool Lost() const = 0;
    // After a loss, before the next Start: connects to the sound system afresh.
    virtual void Reconnect() {}
};

}  // namespace sonnavet
