#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sonnavet {

// Receives captured sound: mono frames at the input's sample rate, in order,
// on the input's own thread. It must return quickly (hand the frames on).
class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // `firstFrameNs`: when frames[0] reached the microphone, on the monotonic
    // clock that MIDI messages are stamped on.
    virtual void Captured(const float* mono, int frames, std::int64_t firstFrameNs) = 0;
};

// A capture stream: the microphone, or a recording played as one.
class AudioInput {
public:
    virtual ~AudioInput() = default;

    // What is heard from, for messages (a source name, a file name).
    virtual std::string Name() const = 0;
    virtual int SampleRate() const = 0;

    // Starts delivering to `sink` until Stop. False when no stream could start.
    virtual bool Start(CaptureSink& sink) = 0;
    // Ends the stream; no call of the sink runs after it returns.
    virtual void Stop() = 0;
    // Whether the running stream broke (its sound server went away).
    virtual bool Lost() const = 0;
    // A recording played as the microphone starts again from its beginning at
    // `ns` on the monotonic clock (when the first count-in click of a judged
    // step is heard) and then runs in real time. A microphone ignores it.
    virtual void BeginTakeAt(std::int64_t ns) { (void)ns; }
};

}  // namespace sonnavet
