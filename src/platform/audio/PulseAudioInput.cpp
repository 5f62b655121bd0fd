/*
 * Captures mono 32-bit float sound from a PulseAudio source through a PulseContext connection and
 * passes each block to a CaptureSink, stamped on the monotonic clock. Start builds and connects a
 * record stream under the context's lock. libpulse then calls DataArrived, and Read drains every
 * readable fragment into Deliver. Deliver times blocks with a FrameClock, which is guessed from
 * arrival time until timing readings come and then follows them. Stop and DropStream release the
 * stream and clear the sink, after which Read delivers nothing more.
 */
#include "platform/audio/PulseAudioInput.h"

#include "platform/MessageClock.h"

namespace sonnavet {

namespace {

constexpr char kStreamName[] = "Listening to the guitar";
constexpr char kMediaRole[] = "production";
constexpr std::int64_t kNsPerUs = 1000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Takes nothing: Open only proves that the stream starts.
struct Discard : CaptureSink {
    void Captured(const float*, int, std::int64_t) override {}
};

}  // namespace

PulseAudioInput::PulseAudioInput(std::string s) : source(std::move(s))
{
    sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    sampleFormat.rate = kSampleRate;
    sampleFormat.channels = 1;
}

PulseAudioInput::~PulseAudioInput()
{
    Stop();
}

std::unique_ptr<PulseAudioInput> PulseAudioInput::Open(const std::string& source, std::string* whyNot)
{
    std::unique_ptr<PulseAudioInput> input(new PulseAudioInput(source));
    if (!input->server.Connect(whyNot)) return nullptr;
    Discard discard;
    // A stream that starts proves the source opens. It is stopped at once, and a later Start
    // builds a new one.
    if (!input->Start(discard)) {
        *whyNot = input->startError;
        return nullptr;
    }
    input->Stop();
    return input;
}

std::string PulseAudioInput::Name() const
{
    return source.empty() ? "the default sound source" : source;
}

bool PulseAudioInput::Start(CaptureSink& s)
{
    // Any running stream is dropped first, so two Starts in a row leave only one stream.
    Stop();
    startError.clear();
    // After the server went away, a new connection.
    if (!server.Ready() && !server.Connect(&startError)) return false;
    const PulseContext::Lock lock(server);
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    stream = server.NewStream(kStreamName, kMediaRole, sampleFormat, map, &startError);
    if (!stream) return false;
    sink = &s;
    clock.Restart();
    timing.Reset();
    framesRead = 0;
    // Cleared so that a failure of an earlier stream does not read as Lost for this one.
    streamFailed.store(false);
    pa_stream_set_state_callback(stream, &PulseAudioInput::StateChanged, this);
    pa_stream_set_read_callback(stream, &PulseAudioInput::DataArrived, this);

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // fragsize asks the server to deliver blocks of about kFragmentNs. The fields set to -1 leave
    // the server's defaults.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentNs / kNsPerUs, &sampleFormat));
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(stream, source.empty() ? nullptr : source.c_str(), &attr, flags) != 0 ||
        !server.WaitUntilReady(stream, Name(), &startError)) {
        DropStream();
        return false;
    }
    return true;
}

void PulseAudioInput::Stop()
{
    const PulseContext::Lock lock(server);
    DropStream();
}

void PulseAudioInput::DropStream()
{
    PulseContext::ReleaseStream(stream);
    sink = nullptr;
    streamFailed.store(false);
}

bool PulseAudioInput::Lost() const
{
    return streamFailed.load() || server.Failed();
}

void PulseAudioInput::StateChanged(pa_stream* s, void* userdata)
{
    auto* self = static_cast<PulseAudioInput*>(userdata);
    // Every state change signals the context; only FAILED marks the input as Lost.
    if (pa_stream_get_state(s) == PA_STREAM_FAILED) self->streamFailed.store(true);
    self->server.Signal();
}

void PulseAudioInput::DataArrived(pa_stream*, std::size_t, void* userdata)
{
    static_cast<PulseAudioInput*>(userdata)->Read();
}

void PulseAudioInput::Read()
{
    while (sink) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // One float per frame, because the stream's format is mono.
        const int frames = static_cast<int>(bytes / sizeof(float));
        const std::int64_t now = MessageClock::MonotonicNs();
        if (data) {
            Deliver(static_cast<const float*>(data), frames, now);
        } else {
            // A hole: sound the server lost. Silence keeps the timeline whole.
            silence.assign(static_cast<std::size_t>(frames), 0.0f);
            Deliver(silence.data(), frames, now);
        }
        // Releases the fragment just handled. The loop ends when peek fails or has nothing left.
        pa_stream_drop(stream);
    }
}

void PulseAudioInput::Deliver(const float* mono, int frames, std::int64_t readNs)
{
    if (const auto reading = timing.Read(stream, readNs)) {
        // Shifts the reading back to this block's first frame. A reading of frame 48480 at T, with
        // framesRead 48000 at 48000 Hz, gives T minus 10 ms.
        clock.Follow(framesRead, reading->ns - (reading->frame - framesRead) * kNsPerSecond / kSampleRate);
    } else if (!clock.Anchored()) {
        // Until the first reading: the block's last frame arrived just now.
        clock.Guess(framesRead, readNs - std::int64_t{frames} * kNsPerSecond / kSampleRate);
    }
    sink->Captured(mono, frames, clock.TimeOf(framesRead));
    // Advances the count so that the next block's first frame continues this block's timeline.
    framesRead += frames;
}

}  // namespace sonnavet
