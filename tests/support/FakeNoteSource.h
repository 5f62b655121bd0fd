#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "listening/ListeningFeature.h"
#include "listening/NoteSource.h"
#include "platform/MessageClock.h"

namespace sonnavet::test {

// A note source the test plays the player through: what it delivers reaches
// the program at once, on the test's (the user interface's) thread.
class FakeNoteSource : public NoteSource {
public:
    bool Start(HeardFunction h, std::string* whyNot) override
    {
        ++starts;
        if (!failure.empty()) {
            *whyNot = failure;
            return false;
        }
        heard = std::move(h);
        return true;
    }
    void Stop() override
    {
        ++stops;
        heard = nullptr;
    }
    void BeginTake(std::int64_t firstStepNs, const std::vector<std::int64_t>& clickNs) override
    {
        takeStarts.push_back(firstStepNs);
        clicks = clickNs;
    }
    void SetSinging(bool s) override { singing = s; }

    bool Listening() const { return heard != nullptr; }
    // Delivers a report, as the detector's thread would post it.
    void Deliver(const Hearing& hearing)
    {
        if (heard) heard(hearing);
    }

    std::string failure;   // Start fails with this reason when set
    HeardFunction heard;
    int starts = 0;
    int stops = 0;
    bool singing = false;
    std::vector<std::int64_t> takeStarts;
    std::vector<std::int64_t> clicks;   // of the last take
};

// Listening services on the test face: the window system's message clock, a
// fixed latency, and a history that keeps what it is given.
struct FakeListening {
    static constexpr std::int64_t kLatencyNs = 100'000'000;

    explicit FakeListening(const MessageClock& clock)
        : services{source, [&clock] { return clock.Stamp(); }, [] { return kLatencyNs; },
                   [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000)); },
                   [this](const Take& take) { history.push_back(take); },
                   [this] { return std::exchange(problem, std::string()); }}
    {
    }

    FakeNoteSource source;
    std::vector<Take> history;
    std::string problem;   // the history's next complaint
    ListeningServices services;
};

}  // namespace sonnavet::test
