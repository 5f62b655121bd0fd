#include "bench/corpus/TakeRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bench/corpus/Room.h"
#include "midi/MidiConstants.h"
#include "platform/MidiOut.h"
#include "training/MelodyGenerator.h"

namespace sonnavet::corpus {

namespace {

constexpr int kChannel = 1;
constexpr int kSynthBlock = 64;           // FluidSynth takes messages between blocks of this size
constexpr double kReleaseMs = 600;        // rendered after the note-off
constexpr double kTailMs = 700;           // silence and decay after the bar
constexpr int kClickVelocity = 80;        // volume 100, the count-in 20 softer
constexpr double kAudibleShare = 0.1;     // a sound begins where it first reaches -20 dB of its peak
constexpr double kDampLowMs = 10;          // time constant of the sound after the note-off
constexpr double kDampHighMs = 60;
constexpr int kGuitarHarmonics = 31;
constexpr int kHarmonicsShift = 24;       // its harmonics sound two octaves over the key

int Frames(double ms)
{
    return static_cast<int>(std::lround(ms * TakeRenderer::kSampleRate / 1000));
}

std::vector<float> Mono(const std::vector<float>& stereo)
{
    std::vector<float> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return mono;
}

float Peak(const std::vector<float>& samples)
{
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

// A sung note's pitch over time, in cents from the note: a scoop up into it,
// the singer's own offset and slow drift, and vibrato that sets in after a while.
struct SungPitch {
    explicit SungPitch(std::mt19937& random)
    {
        auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
        offset = uniform(-18, 18);
        scoop = uniform(0, 1) < 0.7 ? uniform(-90, -30) : 0;
        scoopMs = uniform(15, 35);
        driftCents = uniform(3, 10);
        driftHz = uniform(0.3, 0.9);
        driftPhase = uniform(0, 2 * std::numbers::pi);
        vibratoHz = uniform(4.5, 6.5);
        vibratoCents = uniform(15, 40);
        vibratoDelayMs = uniform(120, 220);
    }

    double At(double ms) const
    {
        const double t = ms / 1000;
        double cents = offset + scoop * std::exp(-ms / scoopMs) + driftCents * std::sin(2 * std::numbers::pi * driftHz * t + driftPhase);
        if (ms > vibratoDelayMs) {
            const double fade = std::min(1.0, (ms - vibratoDelayMs) / 150);
            cents += fade * vibratoCents * std::sin(2 * std::numbers::pi * vibratoHz * (ms - vibratoDelayMs) / 1000);
        }
        return cents;
    }

    double offset, scoop, scoopMs, driftCents, driftHz, driftPhase, vibratoHz, vibratoCents, vibratoDelayMs;
};

// Reads `in` at a varying speed so that its pitch follows `pitch` (cubic interpolation).
std::vector<float> Bend(const std::vector<float>& in, const SungPitch& pitch)
{
    std::vector<float> out;
    out.reserve(in.size());
    double position = 1;
    for (std::size_t i = 0;; ++i) {
        const auto at = static_cast<std::size_t>(position);
        if (at + 2 >= in.size()) break;
        const double f = position - static_cast<double>(at);
        const double y0 = in[at - 1], y1 = in[at], y2 = in[at + 1], y3 = in[at + 2];
        out.push_back(static_cast<float>(
            y1 + 0.5 * f * (y2 - y0 + f * (2 * y0 - 5 * y1 + 4 * y2 - y3 + f * (3 * (y1 - y2) + y3 - y0)))));
        position += std::pow(2.0, pitch.At(1000.0 * static_cast<double>(i) / TakeRenderer::kSampleRate) / 1200);
    }
    return out;
}

void AddAt(std::vector<float>& mix, const std::vector<float>& sound, long offset, float gain)
{
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const long at = offset + static_cast<long>(i);
        if (at >= 0 && at < static_cast<long>(mix.size())) mix[static_cast<std::size_t>(at)] += gain * sound[i];
    }
}

}  // namespace

std::unique_ptr<TakeRenderer> TakeRenderer::Create(const std::string& soundFontPath)
{
    auto synth = OfflineSynth::Create(soundFontPath);
    if (!synth) return nullptr;
    return std::unique_ptr<TakeRenderer>(new TakeRenderer(std::move(synth)));
}

TakeRenderer::Sound TakeRenderer::RenderSound(int program, int key, int velocity, double holdMs, double dampMs)
{
    auto byte = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 127)); };
    synth->ShortMsg(PackShortMsg(kProgramChange + kChannel, byte(program), 0));
    synth->ShortMsg(PackShortMsg(kNoteOn + kChannel, byte(key), byte(velocity)));
    const int hold = std::max(1, Frames(holdMs) / kSynthBlock) * kSynthBlock;
    std::vector<float> samples = Mono(synth->Render(hold));
    synth->ShortMsg(PackShortMsg(kNoteOff + kChannel, byte(key), 0));
    std::vector<float> release = Mono(synth->Render(Frames(kReleaseMs) / kSynthBlock * kSynthBlock));
    if (dampMs > 0)
        for (std::size_t i = 0; i < release.size(); ++i)
            release[i] *= static_cast<float>(std::exp(-1000.0 * static_cast<double>(i) / kSampleRate / dampMs));
    samples.insert(samples.end(), release.begin(), release.end());
    // Silence before the next sound, on a block boundary.
    synth->ShortMsg(PackShortMsg(kControlChange + kChannel, kAllSoundOff, 0));
    synth->Render(2 * kSynthBlock);

    Sound sound;
    const float threshold = kAudibleShare * Peak(samples);
    while (sound.start < samples.size() && std::fabs(samples[sound.start]) < threshold) ++sound.start;
    sound.samples = std::move(samples);
    return sound;
}

std::vector<float> TakeRenderer::Render(const TakePlan& plan, bool room, unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const TakeTruth& truth = plan.truth;
    const std::size_t frames = static_cast<std::size_t>(Frames(plan.barEndMs + 1.5 * truth.sixteenthMs + kTailMs));

    std::vector<float> player(frames, 0.0f);
    const bool harmonics = truth.program == kGuitarHarmonics;
    // Some players damp each string as they leave it, some let notes ring into the next.
    const double dampMs = truth.sung ? 0 : uniform(kDampLowMs, kDampHighMs);
    for (const PlayedSound& s : plan.sounds) {
        Sound sound = RenderSound(truth.program, s.midi - (harmonics ? kHarmonicsShift : 0), s.velocity, s.durationMs, dampMs);
        if (truth.sung) {
            const SungPitch pitch(random);
            sound.samples = Bend(sound.samples, pitch);
            sound.start = static_cast<std::size_t>(static_cast<double>(sound.start) *
                                                   std::pow(2.0, -pitch.At(0) / 1200));
        }
        AddAt(player, sound.samples, Frames(s.onsetMs) - static_cast<long>(sound.start), 1.0f);
    }

    // The clicks reach the microphone from a small speaker a metre or two away.
    Sound click = RenderSound(kWoodblockProgram, kClickNote, kClickVelocity, 200, 0);
    HighPass(click.samples, kSampleRate, 150);
    const double speakerDelayMs = uniform(2, 8);
    std::vector<float> clicks(frames, 0.0f);
    for (double ms : plan.clickMs) AddAt(clicks, click.samples, Frames(ms + speakerDelayMs) - static_cast<long>(click.start), 1.0f);
    const float clickGain = Peak(player) / std::max(1e-9f, Peak(click.samples)) *
                            static_cast<float>(std::pow(10.0, uniform(-12, 0) / 20));

    const std::size_t barBegin = plan.sounds.empty() ? 0 : static_cast<std::size_t>(Frames(plan.sounds.front().onsetMs));
    const std::size_t barEnd = static_cast<std::size_t>(Frames(plan.barEndMs));
    std::vector<float> mix(frames);
    if (room) {
        const auto response = RoomResponse(kSampleRate, uniform(0.25, 0.7), uniform(0, 8), uniform(4, 12), random);
        player = Convolve(player, response);
        clicks = Convolve(clicks, response);
        const double noiseRms = Rms(player, barBegin, barEnd) / 10;   // 20 dB under the player
        const std::vector<float> noise = RoomNoise(frames, kSampleRate, random);
        for (std::size_t i = 0; i < frames; ++i) mix[i] = player[i] + clickGain * clicks[i] + static_cast<float>(noiseRms) * noise[i];
    } else {
        for (std::size_t i = 0; i < frames; ++i) mix[i] = player[i] + clickGain * clicks[i];
    }

    // Microphones and inputs are set anywhere from quiet to nearly full.
    const float gain = static_cast<float>(std::pow(10.0, uniform(-26, -3) / 20)) / std::max(1e-9f, Peak(mix));
    for (auto& s : mix) s *= gain;
    return mix;
}

}  // namespace sonnavet::corpus
