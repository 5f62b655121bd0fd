/*
 * Stamps MIDI messages with a time: Delivery pushes and pops ideal times on a stack so Stamp
 * returns the innermost timer message's ideal time. TimerSchedule keeps each timer's next due time
 * on that clock, starting timers from the stamp and handing out ideal times through Take.
 */
#include "platform/MessageClock.h"

#include <algorithm>
#include <ctime>

namespace sonnavet {

MessageClock::MessageClock(NowFunction nowNs) : now(std::move(nowNs)) {}

MessageClock::Delivery::Delivery(MessageClock& c, std::int64_t idealNs) : clock(c)
{
    // Pushed here and popped in the destructor, so a nested delivery restores the outer ideal time
    // when it ends.
    clock.ideals.push_back(idealNs);
}

MessageClock::Delivery::~Delivery() { clock.ideals.pop_back(); }

std::int64_t MessageClock::MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void TimerSchedule::Set(int id, unsigned intervalMs)
{
    // An interval of 0 becomes 10 ms, while the requested value is still kept for IntervalMs.
    const std::int64_t interval = static_cast<std::int64_t>(std::max(intervalMs, kMinimumIntervalMs)) * 1000000;
    const Timer timer{{id, clock.Stamp() + interval}, interval, intervalMs};
    const auto it = Find(id);
    if (it == timers.end()) timers.push_back(timer);
    else *it = timer;
}

void TimerSchedule::Kill(int id)
{
    std::erase_if(timers, [id](const Timer& t) { return t.due.id == id; });
}

std::vector<TimerSchedule::Timer>::iterator TimerSchedule::Find(int id)
{
    return std::find_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.due.id == id; });
}

bool TimerSchedule::IsSet(int id) const
{
    return std::any_of(timers.begin(), timers.end(), [id](const Timer& t) { return t.due.id == id; });
}

unsigned TimerSchedule::IntervalMs(int id) const
{
    for (const Timer& t : timers)
        if (t.due.id == id) return t.intervalMs;
    return 0;
}

const TimerSchedule::Due* TimerSchedule::Next() const
{
    const Timer* first = nullptr;
    for (const Timer& t : timers) {
        if (!first || t.due.dueNs < first->due.dueNs || (t.due.dueNs == first->due.dueNs && t.due.id < first->due.id))
            first = &t;
    }
    if (!first) return nullptr;
    // The result points at a member that the next call overwrites.
    next = first->due;
    return &next;
}

std::int64_t TimerSchedule::Take(int id)
{
    const auto it = Find(id);
    if (it == timers.end()) return clock.Now();
    const std::int64_t now = clock.Now();
    // With a 125 ms interval, a timer 300 ms late keeps its due time and delivers missed messages
    // one per call; one 2 s late restarts from now.
    if (now - it->due.dueNs > std::max(it->intervalNs, kCatchUpNs)) it->due.dueNs = now;
    const std::int64_t ideal = it->due.dueNs;
    it->due.dueNs += it->intervalNs;
    return ideal;
}

}  // namespace sonnavet
