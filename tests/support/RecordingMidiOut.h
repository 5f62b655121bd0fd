#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/MessageClock.h"
#include "platform/MidiOut.h"

namespace sonnavet::test {

struct SentMessage {
    std::int64_t timeMs;
    std::uint32_t message;
    bool operator==(const SentMessage&) const = default;
};

// MIDI output device 0 that records every message with the virtual time at
// which it was sent and the time it was stamped for.
class RecordingMidiOut : public MidiOutSystem {
public:
    explicit RecordingMidiOut(const std::int64_t* clockMs = nullptr, const MessageClock* stamps = nullptr)
        : clock(clockMs), stamps(stamps)
    {
    }

    int Open(HMIDIOUT* handle, int deviceId) override
    {
        ++opens;
        if (openResult != kMmSysErrNoError) return openResult;
        if (deviceId != 0) return kMmSysErrBadDeviceId;
        *handle = &device;
        log.push_back("open");
        return kMmSysErrNoError;
    }
    void Close(HMIDIOUT handle) override
    {
        if (handle == &device) {
            ++closes;
            log.push_back("close");
        }
    }

    void SetFailureHandler(std::function<void()> handler) override { failureHandler = std::move(handler); }
    // The device fails after it opened, as one that starts in the background can.
    void FailLate()
    {
        if (failureHandler) failureHandler();
    }

    std::vector<std::uint32_t> Messages() const
    {
        std::vector<std::uint32_t> m;
        for (const auto& s : device.sent) m.push_back(s.message);
        return m;
    }

    struct Device : MidiOutDevice {
        explicit Device(RecordingMidiOut* o) : owner(o) {}
        RecordingMidiOut* owner;
        std::vector<SentMessage> sent;
        std::vector<SentMessage> stamped;   // the same messages with their stamps (ms)
        void ShortMsg(std::uint32_t message) override
        {
            sent.push_back({owner->clock ? *owner->clock : 0, message});
            if (owner->stamps) stamped.push_back({owner->stamps->Stamp() / 1000000, message});
            owner->log.push_back("msg");
        }
    };

    Device device{this};
    const std::int64_t* clock;
    const MessageClock* stamps;
    std::function<void()> failureHandler;
    int openResult = kMmSysErrNoError;
    int opens = 0;
    int closes = 0;
    std::vector<std::string> log;
};

}  // namespace sonnavet::test
