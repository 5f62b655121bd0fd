#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/SoundInput.h"

namespace sonnavet::test {

// Keeps what a capture stream delivers: every block's stamp and its frames.
class CaptureRecorder : public CaptureSink {
public:
    struct Block {
        std::int64_t firstFrameNs;
        std::vector<float> frames;
    };

    void Captured(const float* mono, int frames, std::int64_t firstFrameNs) override
    {
        std::lock_guard lock(mutex);
        blocks.push_back({firstFrameNs, std::vector<float>(mono, mono + frames)});
    }

    std::vector<Block> Blocks()
    {
        std::lock_guard lock(mutex);
        return blocks;
    }
    std::size_t Frames()
    {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const Block& b : blocks) n += b.frames.size();
        return n;
    }

private:
    std::mutex mutex;
    std::vector<Block> blocks;
};

// One captured frame and when it reached the microphone.
struct StampedFrame {
    std::int64_t ns;
    float value;
};

// The frames of `blocks`, each stamped with its block's stamp plus its place
// in the block at `rate`.
inline std::vector<StampedFrame> StampedFrames(const std::vector<CaptureRecorder::Block>& blocks, int rate)
{
    std::vector<StampedFrame> frames;
    for (const auto& b : blocks)
        for (std::size_t i = 0; i < b.frames.size(); ++i)
            frames.push_back({b.firstFrameNs + static_cast<std::int64_t>(i) * 1'000'000'000 / rate, b.frames[i]});
    return frames;
}

}  // namespace sonnavet::test
