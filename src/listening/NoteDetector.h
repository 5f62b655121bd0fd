#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "listening/HeardNote.h"

namespace sonnavet {

// Turns the microphone's sound into notes as it arrives. aubio measures every
// hop of about 6 ms: where sounds begin (spectral-flux onsets) and their pitch
// (YIN in the time domain and on the spectrum); this class decides which
// sounds are notes the player played and reports each once, as soon as its
// pitch has settled: its onset (where the attack reached a tenth of its peak,
// on the clock of the blocks' stamps), nearest note and cents.
//
// A sound is a note when a steady pitch follows its attack. It is not when it
// dies like a click, when it is a bump in the tail of a louder sound, when it
// began with an expected click at the clicks' pitch, or when it is the held
// note's own pitch (or an octave of it) without the held string sounding anew:
// a click over a held note stays one note, a note played again is two. A new
// pitch without an onset aubio saw (legato, a soft attack, a note YIN heard
// only once the last one faded) is a note from where it began.
//
// Not thread-safe: one thread feeds it and asks for the pitch. Allocates
// nothing while it listens, but the notes it appends.
class NoteDetector {
public:
    enum class Sound { Guitar, Voice };

    struct Pitch {
        double frequency = 0;   // Hz
        double levelDb = 0;     // RMS of the pitch window, dB full scale
    };

    // Null with the reason when aubio cannot set up or the rate is not 8 to 384 kHz.
    static std::unique_ptr<NoteDetector> Create(int sampleRate, std::string* whyNot);

    ~NoteDetector();
    NoteDetector(const NoteDetector&) = delete;
    NoteDetector& operator=(const NoteDetector&) = delete;

    // Guitar (the default) or a singing voice: vibrato, soft starts that may
    // swell in without an onset, the same note again only after a breath.
    void SetSound(Sound sound);

    // The program's own count-in clicks: when each reaches the microphone, on
    // the monotonic clock, within a few tens of milliseconds. Give all of them,
    // the count-in's too: the detector learns the clicks' pitch from those
    // heard alone, and takes no sound that starts with a click and has that
    // pitch for a note. Without them only clicks that die away fast (a dry
    // room) are told from notes.
    void ExpectClicks(std::vector<std::int64_t> clickNs);

    // Takes the next `frames` samples, in order, the first of them sounding
    // at `firstFrameNs` on the monotonic clock, and appends each note whose
    // pitch has now settled.
    void Process(const float* mono, int frames, std::int64_t firstFrameNs, std::vector<HeardNote>& notes);

    // The pitch sounding now, steady over the last few tens of milliseconds
    // (a tuner shows the nearest string); nothing in silence, noise or while a
    // pitch is still settling.
    std::optional<Pitch> CurrentPitch() const;

private:
    // What one hop (a few milliseconds) of sound measured.
    struct Hop {
        std::int64_t end = 0;       // the frame after the hop's last
        double levelDb = -200;      // RMS of the hop
        double windowDb = -200;     // RMS of the pitch window ending with the hop
        double pairDb = -200;       // RMS of the hop and the one before: at least a period of E2
        double brightDb = -200;     // RMS of the hop's sample-to-sample differences: its highs
        double midi = 0;            // YIN's pitch as a fractional MIDI note; 0 when none
        double confidence = 0;
    };
    // A sound that began (an onset) and has not yet shown a steady pitch.
    struct Candidate {
        std::int64_t reported = 0;   // where aubio put the onset
        std::int64_t onset = 0;      // the attack's start, once found
        bool refined = false;        // onset found (the attack may lie after the report)
        bool click = false;          // began with one of the expected clicks
        // The pitches it rang at, taken for the clicks' once it died like one.
        static constexpr int kMaxPitches = 4;
        double pitches[kMaxPitches] = {};
        int pitchCount = 0;
        double lastSampled = 0;
        bool sampled = false;
    };
    // The note sounding now.
    struct Held {
        double midi = 0;
        std::int64_t onset = 0;
        std::int64_t lastVoiced = 0;
        double peakDb = -200;   // its attack's level
    };
    class Analysis;

    explicit NoteDetector(int sampleRate);
    bool Start(std::string* whyNot);

    void AnalyseHop(std::vector<HeardNote>& notes);
    void UpdateNotes(std::vector<HeardNote>& notes);
    bool Voiced(const Hop& hop, bool gated = true) const;
    // Whether the last `count` hops' time-domain readings are mostly sure.
    bool Sure(int count) const;
    // The loudest hop of the attack that began at `onset`.
    double AttackPeak(std::int64_t onset) const;
    // Where the attack whose peak lies in [from, to] begins: the first moment
    // its envelope reaches a tenth of that peak. Nothing when no attack stands
    // out of the sound before it.
    std::optional<std::int64_t> AttackStart(std::int64_t from, std::int64_t to) const;
    // Whether the sound that began at `onset` could be a note: not a click.
    bool Sustains(std::int64_t onset) const;
    // Whether the attack at `onset` is only a bump in the tail of a louder sound.
    bool InTail(std::int64_t onset) const;
    // Whether a sound at the held note's pitch beginning at `onset` is the
    // note played again rather than something over it (a click).
    bool Reattack(std::int64_t onset, bool click) const;
    bool NearClick(std::int64_t onset) const;
    // Whether the clicks ring at this pitch; nothing until a click was heard alone.
    std::optional<bool> IsClickPitch(double pitch) const;
    // Whether the sound that began at `onset` has died away like a click by now.
    bool Dies(std::int64_t onset) const;
    // Whether `pitch` is a whole number of octaves (or a twelfth...) from the held note's.
    bool Related(double pitch) const;
    // The start of the first hop in (from, to] whose highs rise sharply: a pick.
    std::optional<std::int64_t> BrighterFrom(std::int64_t from, std::int64_t to) const;
    void UpdateCandidate(std::vector<HeardNote>& notes);
    void TryNewPitch(std::vector<HeardNote>& notes);
    // A voice's note that swells in after a dip: the onset where the level rose from the dip.
    std::optional<std::int64_t> Swell(const Hop& hop);
    // The last `count` hops: all voiced and within the tolerance of their median; that median.
    // `gated`: only hops loud enough over the noise floor count.
    std::optional<double> SteadyPitch(int count, std::int64_t notBefore, bool gated = true) const;
    const Hop& Back(int age) const;
    // Over the hops ending in (from, to]: the loudest or mean hop level, the
    // quietest pair level (which a low string's period cannot fool), the
    // brightest or mean highs. -200 when there are none.
    enum class Measure { Loudest, Quietest, Mean, Brightest, MeanBright };
    double LevelBetween(std::int64_t from, std::int64_t to, Measure measure) const;
    void Emit(std::int64_t onset, double midi, std::vector<HeardNote>& notes);
    std::int64_t FrameToNs(std::int64_t frame) const;

    std::unique_ptr<Analysis> analysis;
    int sampleRate;
    int hopSize;
    int windowSize;
    Sound sound = Sound::Guitar;

    std::vector<float> hopSamples;
    float lastSample = 0;
    std::vector<float> recent;     // ring of the latest samples, for attack times
    std::size_t recentNext = 0;
    int hopFill = 0;
    std::int64_t framesIn = 0;     // samples analysed so far, in whole hops

    struct Anchor {
        std::int64_t frame = 0;
        std::int64_t ns = 0;
    };
    std::vector<Anchor> anchors;   // ring of recent block stamps
    std::size_t anchorNext = 0;
    std::size_t anchorCount = 0;

    std::vector<Hop> hops;         // ring of recent hops
    std::size_t hopNext = 0;
    std::size_t hopCount = 0;

    // A voice's level between notes: the quietest since the loudest, for
    // notes that swell in too softly for aubio's onsets.
    double swellPeakDb = -200;
    double valleyDb = -200;
    std::int64_t valleyEnd = 0;

    double floorDb = 0;
    bool floorSet = false;
    std::optional<Candidate> candidate;
    // The last candidate found to be no note (a click, a noise, the held note
    // sounding on): its attack is not judged again, but a new pitch that
    // settles soon after it, with no attack of its own, began there.
    struct Rejected {
        std::int64_t onset = 0;
        bool click = false;
        bool unsettled = false;   // no steady pitch in time, or died away: perhaps a pitch that settles late
        double peakDb = -200;     // its attack's level
    };
    std::optional<Rejected> rejected;

    std::vector<std::int64_t> clicks;          // expected, sorted
    static constexpr int kClickSamples = 16;
    double clickPitches[kClickSamples] = {};   // ring of pitches heard in clicks
    int clickPitchCount = 0;
    std::optional<Held> held;
    std::optional<Held> released;   // the last note, once it stopped sounding
};

}  // namespace sonnavet
