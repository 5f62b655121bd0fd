/*
 * Captured runs on the capture stream's thread and only queues copies of the sound under `mutex`.
 * The worker in Run takes the whole queue, feeds it to the detector outside the lock, and posts
 * Hearing reports through `post` to a receiver it reaches by weak pointer. Start opens the input
 * and detector before the worker starts, and Stop joins the worker before it releases the input.
 */
#include "listening/MicrophoneNoteSource.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "listening/NoteDetector.h"

namespace sonnavet {

MicrophoneNoteSource::MicrophoneNoteSource(OpenInput open, PostToUi p) : openInput(std::move(open)), post(std::move(p))
{
}

MicrophoneNoteSource::~MicrophoneNoteSource() { Stop(); }

bool MicrophoneNoteSource::Start(HeardFunction heard, std::string* whyNot)
{
    // Assigning a new thread to a still-joinable `worker` would call std::terminate, so any
    // earlier run is stopped first.
    Stop();
    std::string reason;
    input = openInput(&reason);
    if (input) {
        sampleRate = input->SampleRate();
        detector = NoteDetector::Create(sampleRate, &reason);
    }
    if (!input || !detector) {
        input.reset();
        detector.reset();
        if (whyNot) *whyNot = reason;
        return false;
    }
    // Each Start makes a new Receiver, so reports still queued from an earlier run find their weak
    // pointer expired.
    receiver = std::make_shared<Receiver>(Receiver{std::move(heard)});
    {
        std::lock_guard lock(mutex);
        // Stop left this true; without the reset the new worker would quit at once.
        quitting = false;
        blocks.clear();
        queuedFrames = 0;
    }
    // The worker and sampleRate must exist before the input starts delivering to Captured.
    worker = std::thread([this] { Run(); });
    if (!input->Start(*this)) {
        Stop();
        if (whyNot) *whyNot = "the sound input could not be started";
        return false;
    }
    return true;
}

void MicrophoneNoteSource::Stop()
{
    {
        std::lock_guard lock(mutex);
        quitting = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
    if (input) input->Stop();
    input.reset();
    detector.reset();
    // Reports already posted find nobody to tell.
    receiver.reset();
}

void MicrophoneNoteSource::BeginTake(std::int64_t firstStepNs, const std::vector<std::int64_t>& clickNs)
{
    {
        std::lock_guard lock(mutex);
        // If BeginTake is called again before the worker picks these up, the newer clicks replace
        // the older ones.
        clicks = clickNs;
    }
    std::lock_guard lock(inputMutex);
    if (input) input->BeginTakeAt(firstStepNs);
}

void MicrophoneNoteSource::Captured(const float* mono, int frames, std::int64_t firstFrameNs)
{
    if (frames <= 0) return;
    {
        std::lock_guard lock(mutex);
        blocks.push_back({std::vector<float>(mono, mono + frames), firstFrameNs});
        queuedFrames += frames;
        // A detector that cannot keep up loses the oldest sound, not the newest.
        while (queuedFrames * 1'000'000'000 / sampleRate > kMaxQueuedNs && blocks.size() > 1) {
            queuedFrames -= static_cast<std::int64_t>(blocks.front().frames.size());
            blocks.pop_front();
        }
    }
    wake.notify_one();
}

void MicrophoneNoteSource::Run()
{
    Hearing pending;
    std::int64_t lastReportNs = 0;
    auto lastLostCheck = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    for (;;) {
        // The timeout lets the once-a-second lost-input check run even while a broken input sends
        // nothing.
        wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return quitting || !blocks.empty(); });
        if (quitting) break;
        std::deque<Block> taken;
        taken.swap(blocks);
        queuedFrames = 0;
        auto newClicks = std::exchange(clicks, std::nullopt);
        lock.unlock();

        if (newClicks) detector->ExpectClicks(std::move(*newClicks));
        for (const Block& block : taken) {
            // Read per block, so a change of SetSinging applies from the next block on.
            detector->SetSound(singing.load() ? NoteDetector::Sound::Voice : NoteDetector::Sound::Guitar);
            detector->Process(block.frames.data(), static_cast<int>(block.frames.size()), block.firstFrameNs,
                              pending.notes);
            // E.g. 480 frames at 48000 Hz stamped T give T + 10 ms.
            pending.heardUntilNs = block.firstFrameNs +
                                   static_cast<std::int64_t>(block.frames.size()) * 1'000'000'000 / sampleRate;
        }
        // Reports go out when notes were found or at least 20 ms of sound has passed since the
        // last report.
        if (!taken.empty() && (!pending.notes.empty() || pending.heardUntilNs - lastReportNs >= kReportEveryNs)) {
            const auto pitch = detector->CurrentPitch();
            pending.pitchHz = pitch ? pitch->frequency : 0.0;
            lastReportNs = pending.heardUntilNs;
            Report(std::move(pending));
            pending = Hearing{};
        }
        if (std::chrono::steady_clock::now() - lastLostCheck >= std::chrono::seconds(1)) {
            lastLostCheck = std::chrono::steady_clock::now();
            ReopenIfLost();
        }
        lock.lock();
    }
}

void MicrophoneNoteSource::Report(Hearing hearing)
{
    post([weak = std::weak_ptr<Receiver>(receiver), hearing = std::move(hearing)] {
        if (const auto r = weak.lock()) r->heard(hearing);
    });
}

void MicrophoneNoteSource::ReopenIfLost()
{
    // Runs on the worker, which Stop joins before it touches the input.
    if (!broken) {
        if (!input->Lost()) return;
        std::fprintf(stderr, "sonnavet: the sound input %s went away; reopening\n", input->Name().c_str());
        input->Stop();
        broken = true;
    }
    std::string reason;
    auto again = openInput(&reason);
    // On failure or a changed sample rate the attempt is dropped and tried again a second later;
    // the queue arithmetic and detector use the old rate.
    if (!again || again->SampleRate() != sampleRate || !again->Start(*this)) return;
    {
        std::lock_guard lock(inputMutex);
        input = std::move(again);
    }
    broken = false;
    std::fprintf(stderr, "sonnavet: the sound input %s is back\n", input->Name().c_str());
}

}  // namespace sonnavet
