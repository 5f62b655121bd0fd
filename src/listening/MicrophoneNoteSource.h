#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "listening/NoteSource.h"
#include "platform/SoundInput.h"

namespace sonnavet {

class NoteDetector;

// The player heard through a capture stream: the stream's thread hands the
// sound to a thread of its own that finds the notes, and what it hears is
// posted to the user-interface thread. The stream is open only while
// listening is on. If it breaks (the sound server went away) it is opened
// again once a second until it works.
class MicrophoneNoteSource : public NoteSource, private CaptureSink {
public:
    using OpenInput = std::function<std::unique_ptr<AudioInput>(std::string* whyNot)>;
    // Runs a task on the user-interface thread, later; callable from any thread.
    using PostToUi = std::function<void(std::function<void()>)>;

    MicrophoneNoteSource(OpenInput openInput, PostToUi post);
    ~MicrophoneNoteSource() override;
    MicrophoneNoteSource(const MicrophoneNoteSource&) = delete;
    MicrophoneNoteSource& operator=(const MicrophoneNoteSource&) = delete;

    bool Start(HeardFunction heard, std::string* whyNot) override;
    void Stop() override;
    void BeginTake(std::int64_t firstStepNs, const std::vector<std::int64_t>& clickNs) override;
    void SetSinging(bool singing) override { this->singing.store(singing); }

private:
    // How much sound may wait for the detector before the oldest is dropped.
    static constexpr std::int64_t kMaxQueuedNs = 2'000'000'000;
    // Reports go out at least this often while sound comes in.
    static constexpr std::int64_t kReportEveryNs = 20'000'000;

    struct Block {
        std::vector<float> frames;
        std::int64_t firstFrameNs = 0;
    };
    // The report's receiver; posted reports find it gone after Stop.
    struct Receiver {
        HeardFunction heard;
    };

    void Captured(const float* mono, int frames, std::int64_t firstFrameNs) override;
    void Run();
    void Report(Hearing hearing);
    void ReopenIfLost();

    OpenInput openInput;
    PostToUi post;
    std::mutex inputMutex;   // the input changes on the worker while BeginTakeAt may use it
    std::unique_ptr<AudioInput> input;
    bool broken = false;   // the input went away and is not back yet; worker only
    std::unique_ptr<NoteDetector> detector;
    std::shared_ptr<Receiver> receiver;
    std::atomic<bool> singing{false};
    int sampleRate = 0;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Block> blocks;
    std::int64_t queuedFrames = 0;
    bool quitting = false;
    std::optional<std::vector<std::int64_t>> clicks;   // for the detector, from the next block on
    std::thread worker;
};

}  // namespace sonnavet
