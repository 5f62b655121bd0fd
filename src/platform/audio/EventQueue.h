#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sonnavet {

// A MIDI short message and the time it is to sound, in nanoseconds on the
// monotonic clock.
struct TimedMessage {
    std::int64_t dueNs = 0;
    std::uint32_t message = 0;
};

// The messages on their way from the user-interface thread to the thread that
// renders the sound: one writer, one reader, no locks, so neither ever waits
// for the other. The reader is whichever thread owns the synthesizer at the
// moment (the stream's callback, or the engine's own thread while no stream
// runs); handing it over happens through the stream's start and stop.
class EventQueue {
public:
    static constexpr std::size_t kCapacity = 16384;

    // Writer. False when the queue is full: the message is lost, and the reader
    // hears of it through TakeOverflow.
    bool Push(const TimedMessage& m)
    {
        const std::size_t tail = writeIndex.load(std::memory_order_relaxed);
        if (tail - readIndex.load(std::memory_order_acquire) == kCapacity) {
            overflow.store(true, std::memory_order_relaxed);
            return false;
        }
        ring[tail % kCapacity] = m;
        writeIndex.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Reader.
    const TimedMessage* Front() const
    {
        const std::size_t head = readIndex.load(std::memory_order_relaxed);
        if (head == writeIndex.load(std::memory_order_acquire)) return nullptr;
        return &ring[head % kCapacity];
    }
    void Pop() { readIndex.store(readIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    bool Empty() const { return readIndex.load(std::memory_order_acquire) == writeIndex.load(std::memory_order_acquire); }

    // Whether a message was lost since the last call.
    bool TakeOverflow() { return overflow.exchange(false, std::memory_order_relaxed); }

private:
    std::array<TimedMessage, kCapacity> ring{};
    std::atomic<std::size_t> readIndex{0};
    std::atomic<std::size_t> writeIndex{0};
    std::atomic<bool> overflow{false};
};

}  // namespace sonnavet
