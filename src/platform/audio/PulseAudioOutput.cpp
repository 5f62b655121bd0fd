/*
 * Plays stereo float sound through a libpulse playback stream, asking an AudioCallback for frames
 * whenever the server wants more. Connect joins the server and proves a stream opens by starting
 * one on silence and stopping it again. Start builds a fresh stream under the loop's lock, asks
 * for a 60 ms target with no prebuffering, and waits until the server has it ready. Write runs on
 * the loop's thread: it fills the server's buffer in place and tells the callback when the first
 * frame of each chunk will be heard, counting frames written so that those times stay continuous.
 * Stop, the destructor and a failed Start all end in DropStream.
 */
#include "platform/audio/PulseAudioOutput.h"

#include <algorithm>

#include "platform/MessageClock.h"

namespace sonnavet {

namespace {

constexpr char kStreamName[] = "Notes and metronome clicks";
constexpr char kMediaRole[] = "music";
constexpr int kChannels = 2;
constexpr std::int64_t kNsPerUs = 1000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

}  // namespace

PulseAudioOutput::PulseAudioOutput(int rate) : sampleRate(rate)
{
    // Native-endian float, two channels interleaved: the same layout the callback fills, so its
    // floats go to the server as they are.
    sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    sampleFormat.rate = static_cast<std::uint32_t>(rate);
    sampleFormat.channels = kChannels;
}

PulseAudioOutput::~PulseAudioOutput()
{
    Stop();
}

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::Connect(int sampleRate, std::string* whyNot)
{
    // Plain new, since the constructor is private.
    std::unique_ptr<PulseAudioOutput> output(new PulseAudioOutput(sampleRate));
    if (!output->server.Connect(whyNot)) return nullptr;
    // A stream that opens proves the output; the engine starts its own.
    struct Silence : AudioCallback {
        void Fill(float* stereo, int frames, std::optional<std::int64_t>) override
        {
            std::fill(stereo, stereo + kChannels * frames, 0.0f);
        }
    } silence;
    // The stream holds a pointer to the local `silence`, so it must be stopped before this
    // function returns.
    if (!output->Start(silence)) {
        *whyNot = output->startError;
        return nullptr;
    }
    output->Stop();
    return output;
}

bool PulseAudioOutput::Start(AudioCallback& cb)
{
    // Stop takes the loop's lock itself, so it runs before the lock below is taken; a second Start
    // thus replaces the first stream.
    Stop();
    startError.clear();
    if (!server.Ready()) {
        startError = "not connected to the sound server";
        return false;
    }
    const PulseContext::Lock lock(server);
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream = server.NewStream(kStreamName, kMediaRole, sampleFormat, map, &startError);
    if (!stream) return false;
    callback = &cb;
    framesWritten = 0;
    timing.Reset();
    streamFailed.store(false);
    underflows.store(0);
    // The loop's thread can run these only once the lock is let go, which first happens while
    // waiting inside WaitUntilReady; so write requests may come in before Start returns, and the
    // state above is set first.
    pa_stream_set_state_callback(stream, &PulseAudioOutput::StateChanged, this);
    pa_stream_set_write_callback(stream, &PulseAudioOutput::WriteRequested, this);
    pa_stream_set_underflow_callback(stream, &PulseAudioOutput::Underflowed, this);

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // At 44.1 kHz, 60 ms is 2646 frames of 8 bytes, so tlength is 21168 bytes; minreq likewise
    // comes to 441 frames, or 3528 bytes.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetNs / kNsPerUs, &sampleFormat));
    // Playing on at once after running dry keeps later sound on its time.
    attr.prebuf = 0;
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestNs / kNsPerUs, &sampleFormat));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // With ADJUST_LATENCY the target counts the server's own latency, as kTargetNs says;
    // AUTO_TIMING_UPDATE has libpulse keep the stream's timing information refreshed.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) != 0 ||
        !server.WaitUntilReady(stream, "the sound output", &startError)) {
        // Still under the lock, so the half-made stream is released before any callback of it can
        // run.
        DropStream();
        return false;
    }
    return true;
}

void PulseAudioOutput::Stop()
{
    const PulseContext::Lock lock(server);
    DropStream();
}

void PulseAudioOutput::DropStream()
{
    PulseContext::ReleaseStream(stream);
    callback = nullptr;
    // A dropped stream's failure no longer counts; a broken connection still does, through
    // server.Failed().
    streamFailed.store(false);
}

bool PulseAudioOutput::Lost() const
{
    return streamFailed.load() || server.Failed();
}

void PulseAudioOutput::Reconnect()
{
    Stop();
    std::string whyNot;
    server.Connect(&whyNot);   // when it fails, so does the next Start
}

std::int64_t PulseAudioOutput::GrantedTargetNs() const
{
    const PulseContext::Lock lock(server);
    const pa_buffer_attr* attr = stream ? pa_stream_get_buffer_attr(stream) : nullptr;
    // The granted tlength in bytes turned back into time: 21168 bytes at 44.1 kHz stereo float is
    // 60000 us, 60000000 ns; 0 with no stream.
    return attr ? static_cast<std::int64_t>(pa_bytes_to_usec(attr->tlength, &sampleFormat)) * kNsPerUs : 0;
}

std::int64_t PulseAudioOutput::GrantedRequestNs() const
{
    const PulseContext::Lock lock(server);
    const pa_buffer_attr* attr = stream ? pa_stream_get_buffer_attr(stream) : nullptr;
    return attr ? static_cast<std::int64_t>(pa_bytes_to_usec(attr->minreq, &sampleFormat)) * kNsPerUs : 0;
}

void PulseAudioOutput::StateChanged(pa_stream* s, void* userdata)
{
    auto* self = static_cast<PulseAudioOutput*>(userdata);
    // Signalling on every change wakes WaitUntilReady both when the stream becomes ready and when
    // it fails.
    if (pa_stream_get_state(s) == PA_STREAM_FAILED) self->streamFailed.store(true);
    self->server.Signal();
}

void PulseAudioOutput::WriteRequested(pa_stream*, std::size_t bytes, void* userdata)
{
    static_cast<PulseAudioOutput*>(userdata)->Write(bytes);
}

void PulseAudioOutput::Underflowed(pa_stream*, void* userdata)
{
    // Atomic, so Underflows() can read the count from another thread.
    ++static_cast<PulseAudioOutput*>(userdata)->underflows;
}

std::optional<std::int64_t> PulseAudioOutput::DelayOfNextFrameNs()
{
    // From the server's last reading the frames go on at the stream's rate;
    // the next frame to write may lie in the past, after the server ran dry
    // and played on. (libpulse's own interpolated stream time wanders by tens
    // of milliseconds for a while after the machine stalled, so it is not
    // used.)
    const std::int64_t now = MessageClock::MonotonicNs();
    const auto reading = timing.Read(stream, now);
    if (!reading) return std::nullopt;
    // Frames after the reading's frame follow at the sample rate. With the reading at frame 1000
    // and 1441 frames written, the next frame lies 441 frames, 10 ms, after the reading's time;
    // less now gives the delay, negative when that time has passed.
    return reading->ns + (framesWritten - reading->frame) * kNsPerSecond / sampleRate - now;
}

void PulseAudioOutput::Write(std::size_t bytes)
{
    const std::size_t frameBytes = pa_frame_size(&sampleFormat);
    // Loops because the server may hand over less buffer than it asked for; once callback is null
    // after Stop, nothing more is written.
    while (callback && bytes >= frameBytes) {
        void* data = nullptr;
        std::size_t chunk = bytes;
        if (pa_stream_begin_write(stream, &data, &chunk) < 0 || !data) return;
        // Kept within what was asked and cut to whole frames: 3530 bytes become 3528, 441 frames
        // of 8 bytes.
        chunk = std::min(chunk, bytes) / frameBytes * frameBytes;
        if (chunk == 0) {
            // Gives back the buffer that pa_stream_begin_write took.
            pa_stream_cancel_write(stream);
            return;
        }
        const int frames = static_cast<int>(chunk / frameBytes);
        // Asked before framesWritten moves on, so the delay is that of this chunk's first frame.
        callback->Fill(static_cast<float*>(data), frames, DelayOfNextFrameNs());
        if (pa_stream_write(stream, data, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        framesWritten += frames;
        bytes -= chunk;
    }
}

}  // namespace sonnavet
