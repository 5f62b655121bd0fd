#pragma once

#include <cstdint>

namespace sonnavet {

// Lays a stream's frames on the monotonic clock: frame n at anchor + n / rate.
// The sound server says from time to time when a frame is (or was) heard.
// Those readings wander by a few milliseconds for a second or so after the
// machine stalled (libpulse's interpolation settling), while a sound card's
// crystal drifts against the system clock by up to a few hundred parts per
// million (tens of milliseconds an hour). So the frames follow the readings'
// average in small steps, no faster than a crystal drifts, and are laid
// afresh only when the readings stay far off for a while: the server started
// the stream's timeline anew. (A single reading far off, taken while the
// machine stalled, is passed over.)
class FrameClock {
public:
    // Readings this far from where the frames lie, for this long, are a new
    // timeline.
    static constexpr std::int64_t kJumpNs = 40'000'000;
    static constexpr std::int64_t kJumpHeldNs = 300'000'000;
    // The frames move when the readings' average is this far off.
    static constexpr std::int64_t kStepNs = 500'000;
    // The readings' average moves 1/kSmoothing of the way to each new one.
    static constexpr int kSmoothing = 128;
    // The fastest drift followed, in parts per million: one step per two
    // seconds of frames.
    static constexpr std::int64_t kMaxDriftPpm = 250;

    explicit FrameClock(int sampleRate) : rate(sampleRate) {}

    bool Anchored() const { return anchored; }
    // Whether the frames lie where they were guessed, no reading having come.
    bool Guessed() const { return anchored && guessed; }
    // Forgets the timeline; the next Lay, Guess or Follow anchors it.
    void Restart() { anchored = false; }
    // Lays `frame` at `ns`, and the others around it.
    void Lay(std::int64_t frame, std::int64_t ns);
    // Lays `frame` at `ns` until the first reading comes.
    void Guess(std::int64_t frame, std::int64_t ns);
    // `frame` was measured at `ns`: anchors a clock that is unanchored or
    // guessed, follows a small difference slowly, lays afresh on a jump that
    // holds. True when it was laid afresh.
    bool Follow(std::int64_t frame, std::int64_t ns);
    std::int64_t TimeOf(std::int64_t frame) const;
    // How many frames of `ns` nanoseconds, rounded down.
    std::int64_t FramesIn(std::int64_t ns) const;
    // How many times the frames moved by a step to follow the readings.
    std::int64_t Steps() const { return steps; }

private:
    int rate;
    bool anchored = false;
    bool guessed = false;
    std::int64_t anchorNs = 0;   // time of frame 0
    std::int64_t offsetNs = 0;   // smoothed difference of the readings from the frames' times
    std::int64_t lastStepFrame = 0;
    std::int64_t jumpSinceFrame = -1;   // first frame of readings far off, or -1
    std::int64_t steps = 0;
};

}  // namespace sonnavet
