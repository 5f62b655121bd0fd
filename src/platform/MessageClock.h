#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace sonnavet {

// The time each MIDI message is meant for, in nanoseconds on the monotonic
// clock. While a window timer's message is being handled it is that timer's
// ideal time (its start + n x its interval), so everything a tick sends lands on
// the beat however late the message was delivered; at any other moment (a
// button, a menu command) it is the time of the call.
class MessageClock {
public:
    using NowFunction = std::function<std::int64_t()>;

    explicit MessageClock(NowFunction nowNs);
    MessageClock(const MessageClock&) = delete;
    MessageClock& operator=(const MessageClock&) = delete;

    std::int64_t Now() const { return now(); }
    std::int64_t Stamp() const { return ideals.empty() ? now() : ideals.back(); }

    // Marks the handling of one timer message; deliveries nest when a handler
    // runs a modal loop in which other timers fire.
    class Delivery {
    public:
        Delivery(MessageClock& clock, std::int64_t idealNs);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        MessageClock& clock;
    };

    // The monotonic clock of this machine (CLOCK_MONOTONIC).
    static std::int64_t MonotonicNs();

private:
    NowFunction now;
    std::vector<std::int64_t> ideals;
};

// The window timers of one window on a MessageClock: when each is due and
// which ideal time its next message carries.
class TimerSchedule {
public:
    // Windows fires no timer more often than this; neither do we, so an
    // interval of 0 cannot spin the event loop.
    static constexpr unsigned kMinimumIntervalMs = 10;

    struct Due {
        int id;
        std::int64_t dueNs;
    };

    explicit TimerSchedule(MessageClock& clock) : clock(clock) {}

    // Starts or restarts a timer. It counts from the current stamp: a timer set
    // while another timer's message is handled starts from that message's ideal
    // time, so one late delivery does not shift what it starts.
    void Set(int id, unsigned intervalMs);
    void Kill(int id);
    bool IsSet(int id) const;
    // The interval the timer was set with, or 0 when it is not set.
    unsigned IntervalMs(int id) const;

    // The timer due first (ties: the lower identifier), if any is set.
    const Due* Next() const;

    // Takes the due message of timer `id` and returns its ideal time; the next
    // one is due one interval later. A timer that fell behind (the user
    // interface stalled) delivers the messages it missed at once, one at a time,
    // each with its own ideal time: the sound has a latency to spare, so the
    // beat goes on where it was. One that fell further behind than kCatchUpNs
    // (and a whole interval) restarts from now, so a long stall (a suspended
    // machine) does not end in a burst.
    static constexpr std::int64_t kCatchUpNs = 1'000'000'000;
    std::int64_t Take(int id);

private:
    struct Timer {
        Due due;
        std::int64_t intervalNs;
        unsigned intervalMs;
    };
    std::vector<Timer>::iterator Find(int id);
    MessageClock& clock;
    std::vector<Timer> timers;
    mutable Due next{};
};

}  // namespace sonnavet
