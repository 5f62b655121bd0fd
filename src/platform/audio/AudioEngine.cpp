#include "platform/audio/AudioEngine.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>

#include "platform/MessageClock.h"

namespace sonnavet {

AudioEngine::AudioEngine(SynthSource& s, int sampleRate, std::int64_t latency, Prepare prepare,
                         std::function<void()> onFailure)
    : synth(s),
      renderer(s, queue, sampleRate),
      latencyNs(latency),
      thread([this, prepare = std::move(prepare), onFailure = std::move(onFailure)] { Run(prepare, onFailure); })
{
}

AudioEngine::~AudioEngine()
{
    {
        std::lock_guard lock(mutex);
        quitting = true;
    }
    wake.notify_all();
    thread.join();
}

void AudioEngine::Send(std::uint32_t message, std::int64_t stampNs)
{
    queue.Push({stampNs + latencyNs, message});
    if (!running.load()) Wake();
}

void AudioEngine::Wake()
{
    {
        std::lock_guard lock(mutex);
        wakeRequested = true;
    }
    wake.notify_one();
}

bool AudioEngine::WaitUntilPrepared()
{
    std::unique_lock lock(mutex);
    preparedChanged.wait(lock, [this] { return prepared; });
    return outputFound;
}

bool AudioEngine::Prepared()
{
    std::lock_guard lock(mutex);
    return prepared;
}

void AudioEngine::Fill(float* stereo, int frames, std::optional<std::int64_t> delayNs)
{
    renderer.Render(stereo, frames, MessageClock::MonotonicNs(), delayNs);
    silent.store(renderer.SilentNs() >= kIdleNs && queue.Empty());
}

bool AudioEngine::StartStream()
{
    renderer.Restart();
    silent.store(false);
    running.store(output->Start(*this));
    return running.load();
}

void AudioEngine::StopStream()
{
    output->Stop();
    running.store(false);
}

void AudioEngine::Run(const Prepare& prepare, const std::function<void()>& onFailure)
{
    output = prepare();
    if (output) {
        // The first stream starts at once: whatever was sent while preparing
        // plays, and the output is warm for the first note.
        StartStream();
    } else {
        onFailure();
    }
    {
        std::lock_guard lock(mutex);
        prepared = true;
        outputFound = output != nullptr;
    }
    preparedChanged.notify_all();
    if (!output) {
        SDL_TLSCleanup();
        return;
    }

    std::unique_lock lock(mutex);
    for (;;) {
        // While a stream runs, look at it a few times a second; while the output
        // is lost, try it once a second; otherwise sleep until a message comes.
        const bool timed = running.load() || lost;
        const auto period = std::chrono::nanoseconds(running.load() ? kLostCheckNs : kReconnectNs);
        const auto woken = [this] { return quitting || wakeRequested; };
        if (timed) wake.wait_for(lock, period, woken);
        else wake.wait(lock, woken);
        if (quitting) break;
        wakeRequested = false;
        lock.unlock();

        if (running.load()) {
            if (output->Lost()) {
                std::fprintf(stderr, "sonnavet: the audio output %s went away; reconnecting\n", output->Name().c_str());
                StopStream();
                lost = true;
            } else if (silent.load()) {
                StopStream();
            }
        }
        if (!running.load()) {
            if (lost) {
                output->Reconnect();
                if (StartStream()) {
                    lost = false;
                    std::fprintf(stderr, "sonnavet: the audio output %s is back\n", output->Name().c_str());
                } else {
                    // No stream: what has come due is applied silently.
                    renderer.Drain(MessageClock::MonotonicNs());
                }
            } else if (!queue.Empty()) {
                if (!StartStream()) lost = true;
            }
        }
        lock.lock();
    }
    lock.unlock();
    if (running.load()) StopStream();
    output.reset();
    // SDL keeps per-thread data (its error text) for threads it did not make.
    SDL_TLSCleanup();
}

}  // namespace sonnavet
