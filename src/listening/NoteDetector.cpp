#include "listening/NoteDetector.h"

#include <algorithm>
#include <cmath>

#ifdef NOTE_DETECTOR_TRACE
#include <cstdio>
#define TRACE(...) std::fprintf(stderr, __VA_ARGS__)
#else
#define TRACE(...) (void)0
#endif

namespace sonnavet {

namespace {

constexpr int kHopsPerWindow = 8;            // YIN's window: 2048 samples at 44.1 kHz, two periods of E2
constexpr double kHopSeconds = 0.0058;       // ~256 samples at 44.1 kHz
constexpr int kOnsetHopsPerWindow = 4;
// YIN in the time domain judges how periodic the sound is (its confidence),
// but on a plucked string in a room it often locks onto a period two or three
// times too long; YIN on a weighted spectrum rarely does, but gives no
// confidence. Each hop is measured with both.
constexpr const char* kPeriodicityMethod = "yinfast";
constexpr const char* kPitchMethod = "yinfft";
constexpr const char* kOnsetMethod = "specflux";
constexpr double kHistorySeconds = 1.5;
constexpr double kRecentSeconds = 0.5;
constexpr std::size_t kAnchors = 64;

constexpr double kMinLevelDb = -75;          // quieter than this is never a note
constexpr double kFloorMarginDb = 10;        // a note stands this far over the noise floor
constexpr double kFloorFallShare = 0.3;      // the floor follows quieter sound at once...
constexpr double kFloorRiseDbPerSecond = 3;  // ...and louder sound slowly
constexpr double kMinConfidence = 0.5;

constexpr double kGuitarLowMidi = 37;        // below E2 (drop tunings, flat strings)
constexpr double kGuitarHighMidi = 90;       // above E6
constexpr double kVoiceLowMidi = 36;
constexpr double kVoiceHighMidi = 86;

constexpr int kSettleHops = 3;
constexpr int kVoiceSettleHops = 6;
constexpr double kSteadySemitones = 0.35;
constexpr double kVoiceSteadySemitones = 0.6;
constexpr double kCandidateMs = 250;         // an onset without a steady pitch by then was no note
constexpr double kReleaseMs = 80;            // unvoiced this long ends the held note
constexpr int kChangeHops = 5;               // a new pitch without an onset must hold this long

// Attacks: the envelope in 1 ms steps around an onset.
constexpr double kEnvelopeStepMs = 1;
constexpr double kAttackSearchMs = 25;       // the attack's peak lies this close to aubio's onset
constexpr double kAttackBaseMs = 50;         // the level before an attack: the quietest of this stretch
constexpr double kAttackShare = 0.1;         // the attack begins at a tenth of its peak (-20 dB)
constexpr double kAttackStandsOut = 0.7;     // an attack's peak rises this far over the level before it

// Clicks (the count-in's woodblock) die within a few tens of milliseconds; a
// plucked string, even muted, keeps most of its level that long.
constexpr double kClickCheckFromMs = 20;
constexpr double kClickCheckToMs = 32;
constexpr double kClickDecayDb = 14;
constexpr double kClickNearMs = 35;           // a sound this close to an expected click began with it
constexpr double kClickPitchSemitones = 2;    // and this close to the clicks' pitch is the click (a
                                              // woodblock's resonances wander as it rings in a room)
constexpr double kClickDiesFromMs = 60;       // a click has died away (even in a reverberant room)...
constexpr double kClickDiesMs = 90;           // ...in this stretch after its attack...
constexpr double kClickDiesDb = 10;           // ...by this much

// The same pitch again: the level after the attack must rise over the level
// before it, or rise a little without the spike of a click.
constexpr double kReattackRiseDb = 4;
constexpr double kReattackSmallRiseDb = 1;
constexpr double kReattackSpikeDb = 6;

constexpr int kMaxSubharmonic = 5;
constexpr double kSubharmonicSemitones = 0.5;

double ToDb(double meanSquare)
{
    return 10 * std::log10(meanSquare + 1e-20);
}

double FrequencyToMidi(double hz)
{
    return 69 + 12 * std::log2(hz / 440);
}

// The time-domain reading, unless the spectral one finds it a whole number
// of periods too long (an octave, a twelfth, two octaves... below).
double CombinedPitch(double periodicityHz, double spectralHz)
{
    if (periodicityHz <= 0) return spectralHz > 0 ? FrequencyToMidi(spectralHz) : 0;
    const double time = FrequencyToMidi(periodicityHz);
    if (spectralHz <= 0) return time;
    const double spectral = FrequencyToMidi(spectralHz);
    for (int multiple = 2; multiple <= kMaxSubharmonic; ++multiple)
        if (std::fabs(spectral - time - 12 * std::log2(multiple)) < kSubharmonicSemitones) return spectral;
    return time;
}

}  // namespace

class NoteDetector::Analysis {
public:
    explicit Analysis(const Aubio& aubio) : a(aubio) {}
    ~Analysis()
    {
        if (pitch) a.delPitch(pitch);
    if (periodicity) a.delPitch(periodicity);
        if (onset) a.delOnset(onset);
        for (fvec_t* v : {input, pitchOut, periodicityOut, onsetOut})
            if (v) a.delFvec(v);
    }
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    const Aubio& a;
    aubio_pitch_t* pitch = nullptr;
    aubio_pitch_t* periodicity = nullptr;
    aubio_onset_t* onset = nullptr;
    fvec_t* input = nullptr;
    fvec_t* pitchOut = nullptr;
    fvec_t* periodicityOut = nullptr;
    fvec_t* onsetOut = nullptr;
};

std::unique_ptr<NoteDetector> NoteDetector::Create(int sampleRate, std::string* whyNot)
{
    return Create(sampleRate, whyNot, Aubio::kLibraryName);
}

std::unique_ptr<NoteDetector> NoteDetector::Create(int sampleRate, std::string* whyNot, const std::string& aubioLibrary)
{
    if (sampleRate < 8000 || sampleRate > 384000) {
        if (whyNot) *whyNot = "Cannot listen at " + std::to_string(sampleRate) + " Hz.";
        return nullptr;
    }
    auto aubio = Aubio::Load(aubioLibrary, whyNot);
    if (!aubio) return nullptr;
    std::unique_ptr<NoteDetector> detector(new NoteDetector(std::move(aubio), sampleRate));
    if (!detector->Start(whyNot)) return nullptr;
    return detector;
}

NoteDetector::NoteDetector(std::shared_ptr<const Aubio> aubio, int sampleRate)
    : aubio(std::move(aubio)), sampleRate(sampleRate)
{
    // A power of two near kHopSeconds keeps aubio's FFTs fast.
    hopSize = 64;
    while (hopSize * 2 <= kHopSeconds * sampleRate * 1.5) hopSize *= 2;
    windowSize = hopSize * kHopsPerWindow;
    hopSamples.resize(static_cast<std::size_t>(hopSize));
    recent.resize(static_cast<std::size_t>(kRecentSeconds * sampleRate));
    anchors.resize(kAnchors);
    hops.resize(static_cast<std::size_t>(kHistorySeconds * sampleRate / hopSize) + 1);
}

NoteDetector::~NoteDetector() = default;

bool NoteDetector::Start(std::string* whyNot)
{
    analysis = std::make_unique<Analysis>(*aubio);
    Analysis& an = *analysis;
    const auto hop = static_cast<uint_t>(hopSize);
    const auto rate = static_cast<uint_t>(sampleRate);
    an.input = aubio->newFvec(hop);
    an.pitchOut = aubio->newFvec(1);
    an.periodicityOut = aubio->newFvec(1);
    an.onsetOut = aubio->newFvec(1);
    an.pitch = aubio->newPitch(kPitchMethod, static_cast<uint_t>(windowSize), hop, rate);
    an.periodicity = aubio->newPitch(kPeriodicityMethod, static_cast<uint_t>(windowSize), hop, rate);
    an.onset = aubio->newOnset(kOnsetMethod, hop * kOnsetHopsPerWindow, hop, rate);
    if (!an.input || !an.pitchOut || !an.periodicityOut || !an.onsetOut || !an.pitch || !an.periodicity || !an.onset) {
        if (whyNot) *whyNot = "aubio could not set up its pitch and onset detection.";
        return false;
    }
    for (aubio_pitch_t* p : {an.pitch, an.periodicity}) {
        aubio->pitchSetUnit(p, "Hz");
        aubio->pitchSetSilence(p, -120);
    }
    aubio->onsetSetSilence(an.onset, -90);
    return true;
}

void NoteDetector::SetSound(Sound value)
{
    sound = value;
}

void NoteDetector::ExpectClicks(std::vector<std::int64_t> clickNs)
{
    std::sort(clickNs.begin(), clickNs.end());
    clicks = std::move(clickNs);
}

bool NoteDetector::NearClick(std::int64_t onset) const
{
    const std::int64_t ns = FrameToNs(onset);
    const auto near = static_cast<std::int64_t>(kClickNearMs * 1e6);
    auto it = std::lower_bound(clicks.begin(), clicks.end(), ns - near);
    return it != clicks.end() && *it <= ns + near;
}

std::optional<double> NoteDetector::ClickPitch() const
{
    const int n = std::min(clickPitchCount, kClickSamples);
    if (n < 2) return std::nullopt;
    double sorted[kClickSamples];
    std::copy(clickPitches, clickPitches + n, sorted);
    std::sort(sorted, sorted + n);
    return sorted[n / 2];
}

void NoteDetector::Process(const float* mono, int frames, std::int64_t firstFrameNs, std::vector<HeardNote>& notes)
{
    if (frames <= 0) return;
    anchors[anchorNext] = {framesIn + hopFill, firstFrameNs};
    anchorNext = (anchorNext + 1) % anchors.size();
    anchorCount = std::min(anchorCount + 1, anchors.size());
    for (int i = 0; i < frames; ++i) {
        const float s = std::isfinite(mono[i]) ? mono[i] : 0.0f;
        hopSamples[static_cast<std::size_t>(hopFill++)] = s;
        recent[recentNext] = s;
        recentNext = (recentNext + 1) % recent.size();
        if (hopFill == hopSize) {
            framesIn += hopSize;
            hopFill = 0;
            AnalyseHop(notes);
        }
    }
}

std::int64_t NoteDetector::FrameToNs(std::int64_t frame) const
{
    // The latest stamp at or before the frame; the oldest one kept otherwise.
    const Anchor* best = nullptr;
    for (std::size_t i = 0; i < anchorCount; ++i) {
        const Anchor& a = anchors[(anchorNext + anchors.size() - 1 - i) % anchors.size()];
        best = &a;
        if (a.frame <= frame) break;
    }
    if (!best) return 0;
    return best->ns + (frame - best->frame) * 1'000'000'000 / sampleRate;
}

const NoteDetector::Hop& NoteDetector::Back(int age) const
{
    return hops[(hopNext + hops.size() - 1 - static_cast<std::size_t>(age)) % hops.size()];
}

void NoteDetector::AnalyseHop(std::vector<HeardNote>& notes)
{
    Analysis& an = *analysis;
    double energy = 0;
    for (int i = 0; i < hopSize; ++i) {
        const float s = hopSamples[static_cast<std::size_t>(i)];
        an.input->data[i] = s;
        energy += static_cast<double>(s) * s;
    }
    aubio->pitchDo(an.pitch, an.input, an.pitchOut);
    aubio->pitchDo(an.periodicity, an.input, an.periodicityOut);
    aubio->onsetDo(an.onset, an.input, an.onsetOut);

    Hop hop;
    hop.end = framesIn;
    hop.levelDb = ToDb(energy / hopSize);
    hop.midi = CombinedPitch(an.periodicityOut->data[0], an.pitchOut->data[0]);
    hop.confidence = aubio->pitchGetConfidence(an.periodicity);
    double windowEnergy = energy;
    for (int age = 0; age < kHopsPerWindow - 1 && age < static_cast<int>(hopCount); ++age)
        windowEnergy += std::pow(10.0, Back(age).levelDb / 10) * hopSize;
    hop.windowDb = ToDb(windowEnergy / windowSize);

    TRACE("%9.1f lv %6.1f win %6.1f midi %6.2f c %4.2f floor %6.1f\n", hop.end * 1000.0 / sampleRate, hop.levelDb,
          hop.windowDb, hop.midi, hop.confidence, floorDb);
    hops[hopNext] = hop;
    hopNext = (hopNext + 1) % hops.size();
    hopCount = std::min(hopCount + 1, hops.size());

    if (!floorSet) {
        floorDb = hop.levelDb;
        floorSet = true;
    } else if (hop.levelDb < floorDb) {
        floorDb += kFloorFallShare * (hop.levelDb - floorDb);
    } else {
        floorDb += kFloorRiseDbPerSecond * hopSize / sampleRate;
    }

    if (an.onsetOut->data[0] > 0) {
        // aubio counts frames in 32 bits; rebuild the full count from ours.
        const auto last = static_cast<std::uint32_t>(aubio->onsetGetLast(an.onset));
        const std::int64_t back = static_cast<std::uint32_t>(static_cast<std::uint32_t>(framesIn) - last);
        const std::int64_t reported = framesIn - back;
        const auto near = static_cast<std::int64_t>(kAttackSearchMs * sampleRate / 1000);
        const std::int64_t onset = AttackStart(reported - near, reported + near).value_or(reported);
        TRACE("   onset reported %.1f refined %.1f\n", reported * 1000.0 / sampleRate, onset * 1000.0 / sampleRate);
        if (!candidate || onset - candidate->onset > windowSize / 2) candidate = Candidate{onset, NearClick(onset)};
    }
    UpdateNotes(notes);
}

std::optional<std::int64_t> NoteDetector::AttackStart(std::int64_t from, std::int64_t to) const
{
    const int step = std::max(1, static_cast<int>(kEnvelopeStepMs * sampleRate / 1000));
    const int before = static_cast<int>(kAttackBaseMs / kEnvelopeStepMs);   // room for the level before the attack
    const std::int64_t first = from - static_cast<std::int64_t>(before) * step;
    const std::int64_t newest = framesIn + hopFill;
    const std::int64_t oldest = newest - static_cast<std::int64_t>(recent.size());
    to = std::min(to, newest - step);
    if (first < oldest || to <= from) return std::nullopt;

    // Peak of each step, from `first` on.
    constexpr int kMaxSteps = 256;
    float envelope[kMaxSteps] = {};
    const int steps = std::min<int>(kMaxSteps, static_cast<int>((to - first) / step) + 1);
    if (steps <= before) return std::nullopt;
    for (int k = 0; k < steps; ++k) {
        float peak = 0;
        for (int i = 0; i < step; ++i) {
            const std::int64_t frame = first + static_cast<std::int64_t>(k) * step + i;
            const auto back = static_cast<std::size_t>(newest - frame);
            peak = std::max(peak, std::fabs(recent[(recentNext + recent.size() - back) % recent.size()]));
        }
        envelope[k] = peak;
    }
    int top = before;
    for (int k = before; k < steps; ++k)
        if (envelope[k] > envelope[top]) top = k;
    // The level before the attack: the quietest stretch ahead of the peak.
    constexpr int kStretch = 4;
    float base = envelope[top];
    for (int k = std::max(0, top - before); k + kStretch <= top; ++k) {
        float stretch = 0;
        for (int j = 0; j < kStretch; ++j) stretch = std::max(stretch, envelope[k + j]);
        base = std::min(base, stretch);
    }
    const float threshold = std::max(static_cast<float>(kAttackShare) * envelope[top], 2 * base);
    if (threshold >= static_cast<float>(kAttackStandsOut) * envelope[top]) return std::nullopt;
    int k = top;
    while (k > 0 && envelope[k - 1] >= threshold) --k;
    return first + static_cast<std::int64_t>(k) * step;
}

bool NoteDetector::Voiced(const Hop& hop, bool gated) const
{
    const bool guitar = sound == Sound::Guitar;
    const double low = guitar ? kGuitarLowMidi : kVoiceLowMidi;
    const double high = guitar ? kGuitarHighMidi : kVoiceHighMidi;
    const double gate = std::max(kMinLevelDb, floorDb + kFloorMarginDb);
    return hop.midi >= low && hop.midi <= high && hop.confidence >= kMinConfidence && (!gated || hop.windowDb >= gate);
}

std::optional<double> NoteDetector::SteadyPitch(int count, std::int64_t notBefore, bool gated) const
{
    if (static_cast<int>(hopCount) < count) return std::nullopt;
    double values[16];
    count = std::min(count, 16);
    for (int age = 0; age < count; ++age) {
        const Hop& h = Back(age);
        if (h.end < notBefore || !Voiced(h, gated)) return std::nullopt;
        values[age] = h.midi;
    }
    std::sort(values, values + count);
    const double median = values[count / 2];
    const double tolerance = sound == Sound::Guitar ? kSteadySemitones : kVoiceSteadySemitones;
    for (int i = 0; i < count; ++i)
        if (std::fabs(values[i] - median) > tolerance) return std::nullopt;
    return median;
}

double NoteDetector::LevelBetween(std::int64_t from, std::int64_t to, bool loudest) const
{
    // Hops ending in (from, to]: the loudest, or the mean level in dB.
    double result = loudest ? -200 : 0;
    int n = 0;
    for (int age = 0; age < static_cast<int>(hopCount); ++age) {
        const Hop& h = Back(age);
        if (h.end <= from) break;
        if (h.end > to) continue;
        if (loudest) result = std::max(result, h.levelDb);
        else result += h.levelDb;
        ++n;
    }
    if (!loudest) return n ? result / n : -200;
    return result;
}

bool NoteDetector::Sustains(std::int64_t onset) const
{
    const auto ms = [&](double m) { return onset + static_cast<std::int64_t>(m * sampleRate / 1000); };
    const double peak = LevelBetween(onset, ms(kClickCheckFromMs), true);
    const double later = LevelBetween(ms(kClickCheckFromMs), ms(kClickCheckToMs), false);
    TRACE("   sustains at %.1f: peak %.1f later %.1f\n", onset * 1000.0 / sampleRate, peak, later);
    return peak - later <= kClickDecayDb;
}

bool NoteDetector::Reattack(std::int64_t onset) const
{
    const auto ms = [&](double m) { return onset + static_cast<std::int64_t>(m * sampleRate / 1000); };
    const double before = LevelBetween(ms(-30), ms(-5), false);
    const double attack = LevelBetween(onset, ms(kClickCheckFromMs), true);
    const double after = LevelBetween(ms(25), ms(50), false);
    const double rise = after - before;
    const double spike = attack - after;
    TRACE("   reattack at %.1f: rise %.1f spike %.1f\n", onset * 1000.0 / sampleRate, rise, spike);
    return rise >= kReattackRiseDb || (rise >= kReattackSmallRiseDb && spike <= kReattackSpikeDb);
}

void NoteDetector::Emit(std::int64_t onset, double midi, std::vector<HeardNote>& notes)
{
    HeardNote note;
    note.onsetNs = FrameToNs(onset);
    note.midi = static_cast<int>(std::lround(midi));
    note.cents = (midi - note.midi) * 100;
    note.frequency = 440 * std::pow(2.0, (midi - 69) / 12);
    notes.push_back(note);
    TRACE("   NOTE %d at %.1f\n", note.midi, onset * 1000.0 / sampleRate);
    held = Held{midi, onset, Back(0).end};
}

void NoteDetector::UpdateNotes(std::vector<HeardNote>& notes)
{
    const std::int64_t now = Back(0).end;
    const auto frames = [&](double ms) { return static_cast<std::int64_t>(ms * sampleRate / 1000); };

    // The held note lasts while its pitch sounds.
    if (held) {
        const Hop& h = Back(0);
        if (Voiced(h) && std::fabs(h.midi - held->midi) < 0.5) held->lastVoiced = now;
        else if (now - held->lastVoiced > frames(kReleaseMs)) held.reset();
    }

    if (candidate) UpdateCandidate(notes);
    if (!candidate) TryNewPitch(notes);
}

void NoteDetector::UpdateCandidate(std::vector<HeardNote>& notes)
{
    const std::int64_t now = Back(0).end;
    const std::int64_t onset = candidate->onset;
    const auto frames = [&](double ms) { return static_cast<std::int64_t>(ms * sampleRate / 1000); };
    const int settleHops = sound == Sound::Guitar ? kSettleHops : kVoiceSettleHops;
    if (now - onset > frames(kCandidateMs)) {
        TRACE("   candidate %.1f timed out\n", onset * 1000.0 / sampleRate);
        rejected = onset;
        candidate.reset();
        return;
    }
    const auto samePitch = [&](double pitch) { return held && std::lround(pitch) == std::lround(held->midi); };
    const bool judged = now - onset >= frames(kClickDiesMs);

    // The clicks' pitch, from clicks heard alone: a steady pitch, however
    // quiet, of a sound that died away.
    if (candidate->click && !candidate->sampled && judged) {
        const auto raw = SteadyPitch(settleHops, onset + windowSize, false);
        if (raw && !samePitch(*raw) && Dies(onset)) {
            clickPitches[clickPitchCount++ % kClickSamples] = *raw;
            candidate->sampled = true;
            TRACE("   click pitch sample %.2f\n", *raw);
        }
    }

    const auto pitch = SteadyPitch(settleHops, onset + windowSize);
    if (!pitch) return;
    const bool same = samePitch(*pitch);
    if (candidate->click && !same) {
        // A sound that began with a click is a note only with a pitch of its
        // own; a note played with the click may still come through as the
        // click dies. Until the clicks' pitch is known, a sound that dies
        // away is taken for the click.
        if (const auto clickPitch = ClickPitch()) {
            if (std::fabs(*pitch - *clickPitch) <= kClickPitchSemitones) return;
        } else if (!judged || Dies(onset)) {
            return;
        }
    } else if (!candidate->click && !Sustains(onset)) {
        rejected = onset;
        candidate.reset();
        return;
    }
    if (!same || Reattack(onset)) Emit(onset, *pitch, notes);
    else rejected = onset;
    candidate.reset();
}

bool NoteDetector::Dies(std::int64_t onset) const
{
    const auto ms = [&](double m) { return onset + static_cast<std::int64_t>(m * sampleRate / 1000); };
    const double peak = LevelBetween(onset, ms(kClickCheckFromMs), true);
    const double later = LevelBetween(ms(kClickDiesFromMs), ms(kClickDiesMs), false);
    return peak - later > kClickDiesDb;
}

void NoteDetector::TryNewPitch(std::vector<HeardNote>& notes)
{
    // A new pitch that holds without an onset: legato, or an onset aubio missed.
    auto pitch = SteadyPitch(kChangeHops, held ? held->onset + windowSize : 0);
    if (!pitch || (held && std::lround(*pitch) == std::lround(held->midi))) return;
    // It began within the window YIN first heard it in. With an attack of its
    // own it is judged as a note from that attack on; without one it is a
    // change of the held note's pitch (legato), at about the middle of that window.
    const std::int64_t firstHeard = Back(kChangeHops - 1).end;
    const auto attack = AttackStart(firstHeard - windowSize, firstHeard);
    if (attack) {
        if (!rejected || std::llabs(*attack - *rejected) > windowSize / 4) candidate = Candidate{*attack, NearClick(*attack)};
    } else if (held) {
        Emit(firstHeard - windowSize / 2, *pitch, notes);
    }
}

std::optional<NoteDetector::Pitch> NoteDetector::CurrentPitch() const
{
    auto pitch = SteadyPitch(sound == Sound::Guitar ? kSettleHops : kVoiceSettleHops, 0);
    if (!pitch) return std::nullopt;
    return Pitch{440 * std::pow(2.0, (*pitch - 69) / 12), Back(0).windowDb};
}

}  // namespace sonnavet
