/*
 * Maps stream frame numbers to monotonic nanoseconds in integer arithmetic. Lay sets the anchor so
 * that a frame falls at a time. Guess does the same, but the first Follow replaces it. Follow
 * nudges the anchor toward the smoothed readings in fixed steps, or lays it afresh after a lasting
 * jump.
 */
#include "platform/audio/FrameClock.h"

#include <cstdlib>

namespace sonnavet {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

}  // namespace

void FrameClock::Guess(std::int64_t frame, std::int64_t ns)
{
    Lay(frame, ns);
    guessed = true;
}

void FrameClock::Lay(std::int64_t frame, std::int64_t ns)
{
    anchored = true;
    guessed = false;
    // At 48000 Hz, frame 48000 laid at 5 s gives anchorNs 4 s.
    anchorNs = ns - frame * kNsPerSecond / rate;
    offsetNs = 0;
    lastStepFrame = frame;
    jumpSinceFrame = -1;
}

bool FrameClock::Follow(std::int64_t frame, std::int64_t ns)
{
    if (!anchored || guessed) {
        Lay(frame, ns);
        return false;
    }
    const std::int64_t difference = ns - TimeOf(frame);
    if (std::llabs(difference) > kJumpNs) {
        if (jumpSinceFrame < 0) jumpSinceFrame = frame;
        // At 48000 Hz the clock is laid afresh only once readings have stayed far off for 14400
        // frames past the first far one.
        if ((frame - jumpSinceFrame) * kNsPerSecond / rate < kJumpHeldNs) return false;
        Lay(frame, ns);
        return true;
    }
    jumpSinceFrame = -1;
    // Integer division moves the average 1/128 of the gap, so a gap under 128 ns leaves it
    // unchanged.
    offsetNs += (difference - offsetNs) / kSmoothing;
    constexpr std::int64_t kPerMillion = 1'000'000;
    // At 48000 Hz: 5e5 * 1e6 / 250 = 2e9, then * 48000 / 1e9 = 96000 frames, which is two seconds
    // between steps.
    const std::int64_t framesPerStep = kStepNs * kPerMillion / kMaxDriftPpm * rate / kNsPerSecond;
    if (std::llabs(offsetNs) >= kStepNs && frame - lastStepFrame >= framesPerStep) {
        const std::int64_t step = offsetNs > 0 ? kStepNs : -kStepNs;
        anchorNs += step;
        offsetNs -= step;
        lastStepFrame = frame;
        ++steps;
    }
    return false;
}

std::int64_t FrameClock::TimeOf(std::int64_t frame) const
{
    return anchorNs + frame * kNsPerSecond / rate;
}

std::int64_t FrameClock::FramesIn(std::int64_t ns) const
{
    return ns * rate / kNsPerSecond;
}

}  // namespace sonnavet
