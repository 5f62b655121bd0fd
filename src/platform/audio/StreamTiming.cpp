#include "platform/audio/StreamTiming.h"

#include "platform/audio/PulseContext.h"

namespace sonnavet {

namespace {

constexpr std::int64_t kNsPerUs = 1000;

}  // namespace

void StreamTiming::Reset()
{
    trusted.reset();
    lastStamp = {};
    lastRequestNs = 0;
    pending = false;
}

std::optional<StreamTiming::Reading> StreamTiming::Read(pa_stream* stream, std::int64_t nowNs)
{
    if (!pending && nowNs - lastRequestNs >= kRefreshNs) {
        if (pa_operation* o = pa_stream_update_timing_info(stream, &StreamTiming::Updated, this)) {
            pending = true;
            lastRequestNs = nowNs;
            pa_operation_unref(o);
        }
    }
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (!info || (info->timestamp.tv_sec == lastStamp.tv_sec && info->timestamp.tv_usec == lastStamp.tv_usec))
        return trusted;
    lastStamp = info->timestamp;
    const pa_sample_spec* sampleFormat = pa_stream_get_sample_spec(stream);
    const std::int64_t frameBytes = static_cast<std::int64_t>(pa_frame_size(sampleFormat));
    const std::int64_t stampNs = PulseContext::MonotonicNs(info->timestamp);
    if (info->transport_usec > kMaxTransportUs) return trusted;
    if (direction == PA_STREAM_PLAYBACK) {
        // The frame at the read index has left the buffer and is heard after
        // the sink's latency. Until the sink takes from the stream the read
        // index stands still and says nothing.
        if (info->playing && !info->read_index_corrupt)
            trusted = Reading{info->read_index / frameBytes, stampNs + static_cast<std::int64_t>(info->sink_usec) * kNsPerUs};
    } else if (!info->write_index_corrupt) {
        // The frame at the write index is the next to come in; the source
        // took it in its latency ago. A sink's monitor takes in sound before
        // the sink plays it, by the sink's latency (0 for a microphone).
        trusted = Reading{info->write_index / frameBytes,
                          stampNs - static_cast<std::int64_t>(info->source_usec) * kNsPerUs +
                              static_cast<std::int64_t>(info->sink_usec) * kNsPerUs};
    }
    return trusted;
}

void StreamTiming::Updated(pa_stream*, int, void* self)
{
    static_cast<StreamTiming*>(self)->pending = false;
}

}  // namespace sonnavet
