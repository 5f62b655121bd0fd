/*
 * Captures mono float blocks through SDL's audio on SDL's own thread and hands each to a
 * CaptureSink with the time its first frame reached the microphone. Open brings SDL's audio up
 * with the given driver unless it already runs, in which case the driver must match, and proves
 * capture by starting a stream that discards its blocks. Callback stamps each block from a
 * FrameClock, moving the anchor only to an earlier time.
 */
#include "platform/audio/SdlAudioInput.h"

#include "platform/MessageClock.h"

namespace sonnavet {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

struct Discard : CaptureSink {
    void Captured(const float*, int, std::int64_t) override {}
};

}  // namespace

SdlAudioInput::SdlAudioInput(std::string d) : driver(std::move(d)) {}

SdlAudioInput::~SdlAudioInput()
{
    Stop();
    // Only the input that brought SDL's audio up takes it down, leaving an output that shares the
    // driver running.
    if (ownsDriver) SDL_AudioQuit();
}

std::unique_ptr<SdlAudioInput> SdlAudioInput::Open(const std::string& driver, std::string* whyNot)
{
    std::unique_ptr<SdlAudioInput> input(new SdlAudioInput(driver));
    const char* running = SDL_GetCurrentAudioDriver();
    if (!running) {
        if (SDL_AudioInit(driver.c_str()) != 0) {
            *whyNot = SDL_GetError();
            return nullptr;
        }
        input->ownsDriver = true;
    } else if (driver != running) {
        *whyNot = "SDL's audio already runs on " + std::string(running);
        return nullptr;
    }
    Discard discard;
    if (!input->Start(discard)) {
        *whyNot = SDL_GetError();
        return nullptr;
    }
    // Stopped before `discard` goes out of scope, since the stream points to it.
    input->Stop();
    return input;
}

bool SdlAudioInput::Start(CaptureSink& s)
{
    Stop();
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kFramesPerBlock;
    want.callback = &SdlAudioInput::Callback;
    want.userdata = this;
    sink = &s;
    // Restarted so that the first block of this stream lays the clock afresh.
    clock.Restart();
    framesRead = 0;
    // No changes allowed: SDL converts if the device differs.
    device = SDL_OpenAudioDevice(nullptr, 1, &want, nullptr, 0);
    if (device == 0) {
        sink = nullptr;
        return false;
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void SdlAudioInput::Stop()
{
    if (device == 0) return;
    SDL_CloseAudioDevice(device);   // waits for the stream's thread
    device = 0;
    sink = nullptr;
}

bool SdlAudioInput::Lost() const
{
    // Only an open device can be lost; a stopped input is not.
    return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
}

void SdlAudioInput::Callback(void* userdata, Uint8* stream, int length)
{
    auto* self = static_cast<SdlAudioInput*>(userdata);
    const int frames = length / static_cast<int>(sizeof(float));
    // Arrival less the block's length: 512 frames at 44.1 kHz are 11.6 ms, so the block began 11.6
    // ms before now.
    const std::int64_t arrivedNs = MessageClock::MonotonicNs() - std::int64_t{frames} * kNsPerSecond / kSampleRate;
    // The first block anchors the clock; later, only an arrival earlier than the clock's time
    // moves it.
    if (!self->clock.Anchored() || arrivedNs < self->clock.TimeOf(self->framesRead))
        self->clock.Lay(self->framesRead, arrivedNs);
    self->sink->Captured(reinterpret_cast<const float*>(stream), frames, self->clock.TimeOf(self->framesRead));
    self->framesRead += frames;
}

}  // namespace sonnavet
