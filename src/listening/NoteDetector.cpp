#include "listening/NoteDetector.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>

namespace sonnavet {

namespace {

// What aubio measures, every hop of about 6 ms.
constexpr int kHopsPerWindow = 8;            // YIN's window: 2048 samples at 44.1 kHz, two periods of E2
constexpr double kHopSeconds = 0.0058;
constexpr int kOnsetHopsPerWindow = 4;
// YIN in the time domain judges how periodic the sound is (its confidence),
// but on a plucked string in a room it often locks onto a period two or three
// times too long; YIN on a weighted spectrum rarely does, but gives no
// confidence. Each hop is measured with both.
constexpr const char* kPeriodicityMethod = "yinfast";
constexpr const char* kPitchMethod = "yinfft";
constexpr const char* kOnsetMethod = "specflux";
constexpr double kAgreeSemitones = 1;
constexpr double kSurePeriodicity = 0.9;
constexpr int kMaxSubharmonic = 5;           // octave, twelfth, two octaves, ...
constexpr double kSubharmonicSemitones = 0.5;

// What is kept: hops for a second and a half, samples for half a second.
constexpr double kHistorySeconds = 1.5;
constexpr double kRecentSeconds = 0.5;
constexpr std::size_t kAnchors = 64;

// A pitch counts where it is steady, periodic enough, in range and over the noise.
constexpr double kMinLevelDb = -75;          // quieter than this is never a note
constexpr double kFloorMarginDb = 10;        // a note stands this far over the noise floor
constexpr double kFloorFallShare = 0.3;      // the floor follows quieter sound at once...
constexpr double kFloorRiseDbPerSecond = 3;  // ...and louder sound slowly
constexpr double kMinConfidence = 0.5;
constexpr double kGuitarLowMidi = 37;        // below E2 (drop tunings, flat strings)
constexpr double kGuitarHighMidi = 90;       // above E6
constexpr double kVoiceLowMidi = 36;
constexpr double kVoiceHighMidi = 86;
constexpr int kSettleHops = 3;               // a sure pitch settles over this many hops...
constexpr int kUnsureSettleHops = 6;         // ...an unsure one over this many
constexpr int kSureWindowShare = 3;          // quarters of YIN's window after the onset for a sure pitch
constexpr int kVoiceSettleHops = 6;
constexpr double kSteadySemitones = 0.35;
constexpr double kVoiceSteadySemitones = 0.6;   // vibrato
constexpr double kSameSemitones = 0.7;       // closer to the held note than this is its pitch
constexpr double kHeldFollowShare = 0.1;     // a string's pitch drifts as it rings
constexpr double kReleaseMs = 80;            // unheard this long, the held note has ended

// Onsets and their attacks, found in the envelope in 1 ms steps.
constexpr double kNewOnsetMs = 60;           // an onset this soon after a pending one is part of it
constexpr double kAfterClickOnsetMs = 40;    // (after a click, this soon)
constexpr double kCandidateMs = 250;         // an onset without a steady pitch by then was no note
constexpr double kEnvelopeStepMs = 1;
constexpr int kEnvelopeSpanSteps = 6;        // each step takes the peak of the last few
constexpr double kAttackBeforeMs = 25;       // the attack's peak lies this near aubio's onset
constexpr double kAttackAfterMs = 45;
constexpr double kAttackBaseMs = 50;         // the level before an attack: the quietest of this stretch
constexpr double kAttackShare = 0.1;         // the attack begins at a tenth of its peak (-20 dB)
constexpr double kAttackNearPeak = 0.85;     // an attack's own peak comes this near the loudest around it
constexpr double kAttackStandsOut = 0.7;     // an attack's peak rises this far over the level before it
constexpr int kBrightBaseHops = 4;           // a pick's highs stand out over the last few hops...
constexpr double kBrightAttackDb = 6;        // ...by this much

// A new pitch without an onset of its own.
constexpr int kChangeHops = 5;               // it must hold this long...
constexpr int kLegatoHops = 8;               // ...and without an attack of its own this long,
constexpr double kLegatoSemitones = 0.8;     // this far from the last note
constexpr double kLegatoGapMs = 150;         // the last note may have stopped this long before
constexpr double kMixedMs = 40;              // YIN may hear the old and the new note as one this long
constexpr double kRelatedWaitMs = 60;        // an octave from the held note: wait this long for the new one alone
constexpr double kLateSettleMs = 300;        // a pitch that settles this long after an onset began there...
constexpr double kLateSettleBelowPeakDb = 12;   // ...if it is about as loud as that onset's attack

// Clicks (the count-in's woodblock) die within a few tens of milliseconds; a
// plucked string, even muted, keeps most of its level that long.
constexpr double kClickCheckFromMs = 20;
constexpr double kClickCheckToMs = 32;
constexpr double kClickDecayDb = 14;
constexpr double kTailMs = 100;              // a bump in a louder sound's tail this soon after it...
constexpr double kUnderTailDb = 12;          // ...and this far under it is no attack
constexpr double kSwellInMs = 60;            // a soft attack (a voice, a swelling harmonic) is loud by then
constexpr double kClickNearMs = 35;          // a sound this close to an expected click began with it
constexpr double kClickPitchSemitones = 1;   // and this close to a pitch heard in clicks is the click
constexpr double kClickDiesFromMs = 60;      // a click has died away (even in a reverberant room)...
constexpr double kClickDiesMs = 90;          // ...in this stretch after its attack...
constexpr double kClickDiesDb = 10;          // ...by this much

// The same pitch again: the level after the attack must rise over the level
// before it, or rise a little without the spike of a click, or (away from
// clicks) the highs must come back.
constexpr double kReattackRiseDb = 3;
constexpr double kReattackSmallRiseDb = 2;
constexpr double kReattackSpikeDb = 4;
constexpr double kReattackBrighterDb = 4;
constexpr double kReattackBelowPeakDb = 20;  // a string plucked again is about as loud as at first
constexpr double kReattackDisturbed = 0.15;  // the drop of YIN's confidence
// A click's highs die with it; a pick's outlast it, so at a click the highs
// are compared once the click has gone.
constexpr double kPickHighsFromMs = 30;
constexpr double kPickHighsToMs = 60;
constexpr double kReattackBrighterAfterClickDb = 5;
constexpr double kVoiceReattackRiseDb = 8;   // a voice sings a note again after a breath

// A voice's notes may swell in too softly for aubio's onsets.
constexpr double kSwellDipDb = 10;           // a voice dips this far between notes...
constexpr double kSwellRiseDb = 8;           // ...and the next note rises this far from the dip
constexpr double kVoiceAttackMs = 150;       // a voice's own attack rises and falls back this long

double ToDb(double meanSquare)
{
    return 10 * std::log10(meanSquare + 1e-20);
}

double FrequencyToMidi(double hz)
{
    return 69 + 12 * std::log2(hz / 440);
}

// Whether two pitches are an octave, a twelfth, two octaves... apart.
bool Harmonically(double a, double b)
{
    const double apart = std::fabs(a - b);
    for (int multiple = 2; multiple <= kMaxSubharmonic; ++multiple)
        if (std::fabs(apart - 12 * std::log2(multiple)) < kSameSemitones) return true;
    return false;
}

// The time-domain reading when it is sure of itself; otherwise the spectral
// one when the two agree (it is the steadier) or when it finds the
// time-domain one a whole number of periods too long (an octave, a twelfth,
// two octaves... below); the time-domain reading otherwise. The spectral
// reading weighs low frequencies down, so on a low string whose second
// harmonic is strong it may hear the octave.
double CombinedPitch(double periodicityHz, double periodicityConfidence, double spectralHz)
{
    if (periodicityHz <= 0) return spectralHz > 0 ? FrequencyToMidi(spectralHz) : 0;
    const double time = FrequencyToMidi(periodicityHz);
    if (spectralHz <= 0 || periodicityConfidence >= kSurePeriodicity) return time;
    const double spectral = FrequencyToMidi(spectralHz);
    if (std::fabs(spectral - time) < kAgreeSemitones) return spectral;
    for (int multiple = 2; multiple <= kMaxSubharmonic; ++multiple)
        if (std::fabs(spectral - time - 12 * std::log2(multiple)) < kSubharmonicSemitones) return spectral;
    return time;
}

}  // namespace

// aubio prints its warnings and errors to stderr; the detector checks what
// the calls return instead.
static void QuietAubioLog()
{
    static const bool quiet = [] {
        for (sint_t level : {AUBIO_LOG_ERR, AUBIO_LOG_WRN, AUBIO_LOG_INF, AUBIO_LOG_MSG, AUBIO_LOG_DBG})
            aubio_log_set_level_function(level, [](sint_t, const char_t*, void*) {}, nullptr);
        return true;
    }();
    (void)quiet;
}

class NoteDetector::Analysis {
public:
    Analysis() = default;
    ~Analysis()
    {
        if (pitch) del_aubio_pitch(pitch);
        if (periodicity) del_aubio_pitch(periodicity);
        if (onset) del_aubio_onset(onset);
        for (fvec_t* v : {input, pitchOut, periodicityOut, onsetOut})
            if (v) del_fvec(v);
    }
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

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
    if (sampleRate < 8000 || sampleRate > 384000) {
        if (whyNot) *whyNot = "Cannot listen at " + std::to_string(sampleRate) + " Hz.";
        return nullptr;
    }
    QuietAubioLog();
    std::unique_ptr<NoteDetector> detector(new NoteDetector(sampleRate));
    if (!detector->Start(whyNot)) return nullptr;
    return detector;
}

NoteDetector::NoteDetector(int sampleRate) : sampleRate(sampleRate)
{
    // A power of two near kHopSeconds (256 at 44.1 and 48 kHz) keeps aubio's FFTs fast.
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
    analysis = std::make_unique<Analysis>();
    Analysis& an = *analysis;
    const auto hop = static_cast<uint_t>(hopSize);
    const auto rate = static_cast<uint_t>(sampleRate);
    an.input = new_fvec(hop);
    an.pitchOut = new_fvec(1);
    an.periodicityOut = new_fvec(1);
    an.onsetOut = new_fvec(1);
    an.pitch = new_aubio_pitch(kPitchMethod, static_cast<uint_t>(windowSize), hop, rate);
    an.periodicity = new_aubio_pitch(kPeriodicityMethod, static_cast<uint_t>(windowSize), hop, rate);
    an.onset = new_aubio_onset(kOnsetMethod, hop * kOnsetHopsPerWindow, hop, rate);
    if (!an.input || !an.pitchOut || !an.periodicityOut || !an.onsetOut || !an.pitch || !an.periodicity || !an.onset) {
        if (whyNot) *whyNot = "aubio could not set up its pitch and onset detection.";
        return false;
    }
    for (aubio_pitch_t* p : {an.pitch, an.periodicity}) {
        aubio_pitch_set_unit(p, "Hz");
        aubio_pitch_set_silence(p, -120);
    }
    aubio_onset_set_silence(an.onset, -90);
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

std::optional<bool> NoteDetector::IsClickPitch(double pitch) const
{
    // A woodblock rings at a few pitches that wander as it dies in a room.
    const int n = std::min(clickPitchCount, kClickSamples);
    if (n == 0) return std::nullopt;
    return std::any_of(clickPitches, clickPitches + n,
                       [&](double p) { return std::fabs(p - pitch) <= kClickPitchSemitones; });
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
    double energy = 0, brightEnergy = 0;
    for (int i = 0; i < hopSize; ++i) {
        const float s = hopSamples[static_cast<std::size_t>(i)];
        an.input->data[i] = s;
        energy += static_cast<double>(s) * s;
        const double difference = s - lastSample;
        brightEnergy += difference * difference;
        lastSample = s;
    }
    aubio_pitch_do(an.pitch, an.input, an.pitchOut);
    aubio_pitch_do(an.periodicity, an.input, an.periodicityOut);
    aubio_onset_do(an.onset, an.input, an.onsetOut);

    Hop hop;
    hop.end = framesIn;
    hop.levelDb = ToDb(energy / hopSize);
    hop.brightDb = ToDb(brightEnergy / hopSize);
    hop.confidence = aubio_pitch_get_confidence(an.periodicity);
    hop.midi = CombinedPitch(an.periodicityOut->data[0], hop.confidence, an.pitchOut->data[0]);
    double windowEnergy = energy;
    for (int age = 0; age < kHopsPerWindow - 1 && age < static_cast<int>(hopCount); ++age)
        windowEnergy += std::pow(10.0, Back(age).levelDb / 10) * hopSize;
    hop.windowDb = ToDb(windowEnergy / windowSize);
    hop.pairDb = ToDb((energy + (hopCount ? std::pow(10.0, Back(0).levelDb / 10) * hopSize : 0)) / (2 * hopSize));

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

    const auto frames = [&](double ms) { return static_cast<std::int64_t>(ms * sampleRate / 1000); };
    if (const auto swell = Swell(hop); swell && (!candidate || *swell - candidate->reported > frames(kNewOnsetMs))) {
        candidate = Candidate{};
        candidate->reported = candidate->onset = *swell;
    }
    if (an.onsetOut->data[0] > 0) {
        // aubio counts frames in 32 bits; rebuild the full count from ours.
        const auto last = static_cast<std::uint32_t>(aubio_onset_get_last(an.onset));
        const std::int64_t back = static_cast<std::uint32_t>(static_cast<std::uint32_t>(framesIn) - last);
        const std::int64_t reported = framesIn - back;
        // One attack may set off aubio twice; a second note within a few
        // tens of milliseconds of the first is none a player would play.
        // A click is short: an attack after it has passed is a note's own.
        const double mergeMs = candidate && candidate->click ? kAfterClickOnsetMs : kNewOnsetMs;
        // An expected click does not cut short a note still settling before it.
        const bool clickOverNote = sound == Sound::Guitar && candidate && !candidate->click && NearClick(reported);
        if (!candidate || (!clickOverNote && reported - std::max(candidate->reported, candidate->onset) > frames(mergeMs))) {
            candidate = Candidate{};
            candidate->reported = candidate->onset = reported;
        }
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
    // Each step takes the peak of the last few: a low note's waveform crosses
    // zero for longer than one step.
    for (int k = steps - 1; k >= 0; --k)
        for (int j = 1; j < kEnvelopeSpanSteps && j <= k; ++j) envelope[k] = std::max(envelope[k], envelope[k - j]);
    // The attack: the first step that comes near the loudest.
    int loudest = before;
    for (int k = before; k < steps; ++k)
        if (envelope[k] > envelope[loudest]) loudest = k;
    int top = before;
    while (envelope[top] < static_cast<float>(kAttackNearPeak) * envelope[loudest]) ++top;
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

std::optional<std::int64_t> NoteDetector::Swell(const Hop& hop)
{
    if (sound != Sound::Voice) return std::nullopt;
    if (hop.pairDb > swellPeakDb) {
        swellPeakDb = hop.pairDb;
        valleyDb = hop.pairDb;
        valleyEnd = hop.end;
    }
    if (hop.pairDb < valleyDb) {
        valleyDb = hop.pairDb;
        valleyEnd = hop.end;
    }
    const double gate = std::max(kMinLevelDb, floorDb + kFloorMarginDb);
    // A voice's own attack rises and falls back before it steadies: no dip counts until then.
    const bool settled = !held || valleyEnd >= held->onset + static_cast<std::int64_t>(kVoiceAttackMs * sampleRate / 1000);
    if (settled && valleyDb <= swellPeakDb - kSwellDipDb && hop.pairDb >= valleyDb + kSwellRiseDb && hop.pairDb >= gate) {
        const std::int64_t onset = valleyEnd - hopSize / 2;
        swellPeakDb = valleyDb = hop.pairDb;
        valleyEnd = hop.end;
        return onset;
    }
    return std::nullopt;
}

double NoteDetector::AttackPeak(std::int64_t onset) const
{
    return LevelBetween(onset, onset + static_cast<std::int64_t>(kClickCheckFromMs * sampleRate / 1000), Measure::Loudest);
}

bool NoteDetector::Sure(int count) const
{
    double confidences[16];
    count = std::min({count, 16, static_cast<int>(hopCount)});
    for (int age = 0; age < count; ++age) confidences[age] = Back(age).confidence;
    std::sort(confidences, confidences + count);
    return count > 0 && confidences[count / 2] >= kSurePeriodicity;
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

double NoteDetector::LevelBetween(std::int64_t from, std::int64_t to, Measure measure) const
{
    // Over the hops ending in (from, to].
    double loudest = -200, quietest = 0, sum = 0, brightest = -200, brightSum = 0;
    int n = 0;
    for (int age = 0; age < static_cast<int>(hopCount); ++age) {
        const Hop& h = Back(age);
        if (h.end <= from) break;
        if (h.end > to) continue;
        loudest = std::max(loudest, h.levelDb);
        quietest = n ? std::min(quietest, h.pairDb) : h.pairDb;
        sum += h.levelDb;
        brightest = std::max(brightest, h.brightDb);
        brightSum += h.brightDb;
        ++n;
    }
    if (!n) return -200;
    switch (measure) {
    case Measure::Loudest: return loudest;
    case Measure::Quietest: return quietest;
    case Measure::Brightest: return brightest;
    case Measure::MeanBright: return brightSum / n;
    case Measure::Mean: break;
    }
    return sum / n;
}

bool NoteDetector::Sustains(std::int64_t onset) const
{
    const auto ms = [&](double m) { return onset + static_cast<std::int64_t>(m * sampleRate / 1000); };
    const double peak = LevelBetween(onset, ms(kClickCheckFromMs), Measure::Loudest);
    const double later = LevelBetween(ms(kClickCheckFromMs), ms(kClickCheckToMs), Measure::Mean);
    return peak - later <= kClickDecayDb && !InTail(onset);
}

bool NoteDetector::InTail(std::int64_t onset) const
{
    // A bump in the tail of a louder sound that just died is no attack.
    const auto ms = [&](double m) { return onset + static_cast<std::int64_t>(m * sampleRate / 1000); };
    return LevelBetween(onset, ms(kSwellInMs), Measure::Loudest) < LevelBetween(ms(-kTailMs), ms(-5), Measure::Loudest) - kUnderTailDb;
}

bool NoteDetector::Reattack(std::int64_t onset, bool click) const
{
    const auto ms = [&](double m) { return onset + static_cast<std::int64_t>(m * sampleRate / 1000); };
    const double after = LevelBetween(ms(25), ms(50), Measure::Mean);
    // Over the quietest moment just before (a string damped before it is
    // plucked again), or over the level before with no spike (a click's).
    const double rise = after - LevelBetween(ms(-30), onset, Measure::Quietest);
    const double meanRise = after - LevelBetween(ms(-30), ms(-5), Measure::Mean);
    const double spike = LevelBetween(onset, ms(kClickCheckFromMs), Measure::Loudest) - after;
    // A pick or a finger brings back the highs a ringing string has lost.
    const double brighter = LevelBetween(onset, ms(kClickCheckFromMs), Measure::Brightest) -
                            LevelBetween(ms(-30), ms(-5), Measure::MeanBright);
    // A string plucked again restarts its vibration: for a moment the waveform
    // repeats itself less well. A click disturbs it too, so, like the highs,
    // this counts only where the clicks' times are known and none sounded.
    double confidenceBefore = 1, confidenceAfter = 1;
    for (int age = 0; age < static_cast<int>(hopCount); ++age) {
        const Hop& h = Back(age);
        if (h.end <= ms(-30)) break;
        if (h.end <= ms(-5)) confidenceBefore = std::min(confidenceBefore, h.confidence);
        else if (h.end > onset && h.end <= onset + windowSize + ms(30) - onset && held &&
                 std::fabs(h.midi - held->midi) < kSameSemitones)   // not the next note coming in
            confidenceAfter = std::min(confidenceAfter, h.confidence);
    }
    const double disturbed = confidenceBefore - confidenceAfter;
    const double brighterAfterClick = LevelBetween(ms(kPickHighsFromMs), ms(kPickHighsToMs), Measure::MeanBright) -
                                      LevelBetween(ms(-30), ms(-5), Measure::MeanBright);
    // A string plucked again sounds about as loud as it did at first.
    if (held && after < held->peakDb - kReattackBelowPeakDb) return false;
    // A voice's level wavers as it sings; it sings a note again after a breath.
    if (sound == Sound::Voice) return rise >= kVoiceReattackRiseDb;
    return rise >= kReattackRiseDb || (meanRise >= kReattackSmallRiseDb && spike <= kReattackSpikeDb) ||
           (!click && !clicks.empty() && (brighter >= kReattackBrighterDb || disturbed >= kReattackDisturbed)) ||
           (click && brighterAfterClick >= kReattackBrighterAfterClickDb);
}

void NoteDetector::Emit(std::int64_t onset, double midi, std::vector<HeardNote>& notes)
{
    HeardNote note;
    note.onsetNs = FrameToNs(onset);
    note.midi = static_cast<int>(std::lround(midi));
    note.cents = (midi - note.midi) * 100;
    note.frequency = 440 * std::pow(2.0, (midi - 69) / 12);
    notes.push_back(note);
    swellPeakDb = valleyDb = -200;   // the new note's dip is measured from its own level
    held = Held{midi, onset, Back(0).end, AttackPeak(onset)};
    released.reset();
}

void NoteDetector::UpdateNotes(std::vector<HeardNote>& notes)
{
    const std::int64_t now = Back(0).end;
    const auto frames = [&](double ms) { return static_cast<std::int64_t>(ms * sampleRate / 1000); };

    // The held note lasts while its pitch sounds.
    if (held) {
        const Hop& h = Back(0);
        if (Voiced(h) && std::fabs(h.midi - held->midi) < kSameSemitones) {
            held->lastVoiced = now;
            held->midi += kHeldFollowShare * (h.midi - held->midi);   // a string's pitch drifts as it rings
        } else if (Voiced(h) && Related(h.midi)) {
            held->lastVoiced = now;   // the same string, heard an octave off for a while
        } else if (now - held->lastVoiced > frames(kReleaseMs)) {
            released = held;
            held.reset();
        }
    }

    if (candidate) UpdateCandidate(notes);
    if (!candidate) TryNewPitch(notes);
}

void NoteDetector::UpdateCandidate(std::vector<HeardNote>& notes)
{
    const std::int64_t now = Back(0).end;
    const auto frames = [&](double ms) { return static_cast<std::int64_t>(ms * sampleRate / 1000); };
    const int settleHops = sound == Sound::Guitar ? kSettleHops : kVoiceSettleHops;
    if (!candidate->refined) {
        // aubio may report an onset a little before the attack (as a string
        // is damped) or after it: the attack is the strongest near the report.
        const std::int64_t reported = candidate->reported;
        if (now < reported + frames(kAttackAfterMs)) return;
        candidate->onset = AttackStart(reported - frames(kAttackBeforeMs), reported + frames(kAttackAfterMs)).value_or(reported);
        candidate->click = NearClick(candidate->onset);
        candidate->refined = true;
        if (held && std::llabs(candidate->onset - held->onset) < windowSize / 2) {
            candidate.reset();   // the attack of the note already heard
            return;
        }
    }
    const std::int64_t onset = candidate->onset;
    if (now - onset > frames(kCandidateMs)) {
        rejected = Rejected{onset, candidate->click, true, AttackPeak(onset)};
        candidate.reset();
        return;
    }
    const auto samePitch = [&](double pitch) { return held && std::fabs(pitch - held->midi) < kSameSemitones; };
    const bool judged = now - onset >= frames(kClickDiesMs);

    // The clicks' pitch, from clicks heard alone: a steady pitch, however
    // quiet, of a sound that died away.
    if (candidate->click) {
        Candidate& c = *candidate;
        const auto raw = SteadyPitch(settleHops, onset + windowSize, false);
        if (raw && !samePitch(*raw) && c.pitchCount < Candidate::kMaxPitches &&
            std::none_of(c.pitches, c.pitches + c.pitchCount, [&](double p) { return std::fabs(p - *raw) < kSameSemitones; }) &&
            std::fabs(*raw - c.lastSampled) >= kSameSemitones)
            c.lastSampled = c.pitches[c.pitchCount++] = *raw;
        if (judged && !c.sampled && c.pitchCount > 0 && Dies(onset)) c.sampled = true;
        if (c.sampled) {
            for (int i = 0; i < c.pitchCount; ++i) clickPitches[clickPitchCount++ % kClickSamples] = c.pitches[i];
            c.pitchCount = 0;
            return;   // a click, whatever it still rings at
        }
    }

    // A pitch the time-domain reading is sure of settles at once; an unsure
    // one (a low string whose octave sounds first, a reverberant room) must
    // hold a little longer.
    // A sure pitch may settle once most of YIN's window follows the onset.
    auto pitch = SteadyPitch(settleHops, onset + windowSize * kSureWindowShare / 4);
    if (pitch && !Sure(settleHops)) pitch = SteadyPitch(kUnsureSettleHops, onset + windowSize);
    if (!pitch) return;
    // An octave or a twelfth under (or over) the held note may be the held
    // note and the new one heard as one: wait a little for the new one alone.
    // If it stays, it is judged like the held note's own pitch.
    const bool related = Related(*pitch);
    if (related && now < onset + windowSize + frames(kRelatedWaitMs)) return;
    const bool same = samePitch(*pitch) || related;
    if (candidate->click && !same) {
        // A sound that began with a click is a note only with a pitch of its
        // own; a note played with the click may still come through as the
        // click dies. Until the clicks' pitch is known, a sound that dies
        // away is taken for the click.
        if (const auto clicky = IsClickPitch(*pitch)) {
            if (*clicky) return;
        } else if (!judged || Dies(onset)) {
            return;
        }
    } else if (!candidate->click && !Sustains(onset)) {
        rejected = Rejected{onset, candidate->click, true, AttackPeak(onset)};
        candidate.reset();
        return;
    }
    if (same && candidate->click && now < onset + frames(kPickHighsToMs)) return;   // until the click has gone
    if (!same || Reattack(onset, candidate->click)) Emit(onset, *pitch, notes);
    else rejected = Rejected{onset, candidate->click, false, AttackPeak(onset)};
    candidate.reset();
}

std::optional<std::int64_t> NoteDetector::BrighterFrom(std::int64_t from, std::int64_t to) const
{
    // The first hop whose highs rise well over those of the hops before it.
    std::optional<std::int64_t> found;
    for (int age = 0; age + kBrightBaseHops < static_cast<int>(hopCount); ++age) {
        const Hop& h = Back(age);
        if (h.end <= from) break;
        if (h.end > to) continue;
        double base = 0;
        for (int k = 1; k <= kBrightBaseHops; ++k) base += Back(age + k).brightDb;
        base /= kBrightBaseHops;
        if (h.brightDb - base >= kBrightAttackDb && h.levelDb >= std::max(kMinLevelDb, floorDb + kFloorMarginDb))
            found = h.end - hopSize;
    }
    return found;
}

bool NoteDetector::Related(double pitch) const
{
    return held && Harmonically(pitch, held->midi);
}

bool NoteDetector::Dies(std::int64_t onset) const
{
    const auto ms = [&](double m) { return onset + static_cast<std::int64_t>(m * sampleRate / 1000); };
    const double peak = LevelBetween(onset, ms(kClickCheckFromMs), Measure::Loudest);
    const double later = LevelBetween(ms(kClickDiesFromMs), ms(kClickDiesMs), Measure::Mean);
    return peak - later > kClickDiesDb;
}

void NoteDetector::TryNewPitch(std::vector<HeardNote>& notes)
{
    // A new pitch that holds without an onset of its own being judged: legato,
    // an onset aubio missed, or a sound whose pitch settled late.
    auto pitch = SteadyPitch(kChangeHops, held ? held->onset + windowSize : 0);
    if (!pitch || (held && std::fabs(*pitch - held->midi) < kSameSemitones)) return;
    // It began within the window YIN first heard it in. With an attack there
    // it is judged as a note from that attack on.
    const auto frames = [&](double ms) { return static_cast<std::int64_t>(ms * sampleRate / 1000); };
    const std::int64_t firstHeard = Back(kChangeHops - 1).end;
    // (YIN may hear the old note and the new one as one for a while first.)
    const auto attack = AttackStart(firstHeard - windowSize - frames(kMixedMs), firstHeard);
    if (attack && held && std::llabs(*attack - held->onset) < windowSize / 2) {
        // The held note itself, its pitch heard better now: no new note.
        held->midi = *pitch;
        return;
    }
    if (attack && (!rejected || std::llabs(*attack - rejected->onset) > windowSize / 4)) {
        candidate = Candidate{*attack, *attack, true, NearClick(*attack)};
        return;
    }
    // Without one, it began with the last sound found to be no note, if that
    // was recent, no click, and its attack about as loud as this pitch (not
    // the tail of a sound that died)...
    if (rejected && rejected->unsettled && !rejected->click && rejected->onset >= firstHeard - frames(kLateSettleMs) &&
        rejected->onset < firstHeard && (!held || rejected->onset > held->onset) && !Related(*pitch) && !InTail(rejected->onset) &&
        Back(0).windowDb >= rejected->peakDb - kLateSettleBelowPeakDb) {
        Emit(rejected->onset, *pitch, notes);
        rejected.reset();
        return;
    }
    // ...or where the sound grew brighter (a pick on a string) without growing louder...
    if (const auto brighter = BrighterFrom(firstHeard - frames(kLateSettleMs), firstHeard)) {
        if ((!held || *brighter > held->onset + windowSize / 2) &&
            (!rejected || std::llabs(*brighter - rejected->onset) > windowSize / 4)) {
            candidate = Candidate{*brighter, *brighter, true, NearClick(*brighter)};
            return;
        }
    }
    // ...or else it is the last note's pitch changing (legato): YIN stopped
    // hearing that note once the new one filled about half its window.
    const Held* last = held ? &*held : nullptr;
    if (!last && released && Back(0).end - released->lastVoiced <= frames(kLegatoGapMs)) last = &*released;
    // (An octave or a twelfth from it is that note heard differently.)
    if (last && std::fabs(*pitch - last->midi) >= kLegatoSemitones && !Harmonically(*pitch, last->midi)) {
        if (const auto legato = SteadyPitch(kLegatoHops, last->onset + windowSize)) {
            const std::int64_t onset = std::max(last->lastVoiced + hopSize - windowSize / 2, last->onset + windowSize / 2);
            Emit(onset, *legato, notes);
        }
    }
}

std::optional<NoteDetector::Pitch> NoteDetector::CurrentPitch() const
{
    auto pitch = SteadyPitch(sound == Sound::Guitar ? kSettleHops : kVoiceSettleHops, 0);
    if (!pitch) return std::nullopt;
    return Pitch{440 * std::pow(2.0, (*pitch - 69) / 12), Back(0).windowDb};
}

}  // namespace sonnavet
