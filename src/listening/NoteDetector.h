#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "listening/Aubio.h"
#include "listening/HeardNote.h"

namespace sonnavet {

// Turns the microphone's sound into notes as it arrives: aubio finds where
// sounds begin (onsets) and their pitch (YIN); this class decides which of
// them are notes the player played, and reports each note once, as soon as
// its pitch has settled.
//
// What it does not take for notes: the count-in clicks (short sounds that die
// within a few tens of milliseconds), noise, a click sounding over a held note
// (one note, not two). A note played again at the same pitch is a new note
// when the string (or voice) sounds anew.
class NoteDetector {
public:
    enum class Sound { Guitar, Voice };

    struct Pitch {
        double frequency = 0;   // Hz
        double levelDb = 0;     // RMS of the pitch window, dB full scale
    };

    // Null with the reason when aubio cannot be loaded or does not accept the rate.
    static std::unique_ptr<NoteDetector> Create(int sampleRate, std::string* whyNot);
    // The same with aubio looked up under another file name (tests use a missing one).
    static std::unique_ptr<NoteDetector> Create(int sampleRate, std::string* whyNot, const std::string& aubioLibrary);

    ~NoteDetector();
    NoteDetector(const NoteDetector&) = delete;
    NoteDetector& operator=(const NoteDetector&) = delete;

    // Guitar (the default) or a singing voice: wider pitch wobble, softer starts.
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

    // The pitch sounding now, steady over the last few tens of milliseconds;
    // nothing in silence, noise or while a pitch is still settling.
    std::optional<Pitch> CurrentPitch() const;

private:
    // What one hop (a few milliseconds) of sound measured.
    struct Hop {
        std::int64_t end = 0;       // the frame after the hop's last
        double levelDb = -200;      // RMS of the hop
        double windowDb = -200;     // RMS of the pitch window ending with the hop
        double midi = 0;            // YIN's pitch as a fractional MIDI note; 0 when none
        double confidence = 0;
    };
    // A sound that began (an onset) and has not yet shown a steady pitch.
    struct Candidate {
        std::int64_t onset = 0;   // refined to the attack's start
        bool click = false;       // began with one of the expected clicks
        bool sampled = false;     // its pitch was taken as the clicks' pitch
    };
    // The note sounding now.
    struct Held {
        double midi = 0;
        std::int64_t onset = 0;
        std::int64_t lastVoiced = 0;
    };
    class Analysis;

    NoteDetector(std::shared_ptr<const Aubio> aubio, int sampleRate);
    bool Start(std::string* whyNot);

    void AnalyseHop(std::vector<HeardNote>& notes);
    void UpdateNotes(std::vector<HeardNote>& notes);
    bool Voiced(const Hop& hop, bool gated = true) const;
    // Where the attack whose peak lies in [from, to] begins: the first moment
    // its envelope reaches a tenth of that peak. Nothing when no attack stands
    // out of the sound before it.
    std::optional<std::int64_t> AttackStart(std::int64_t from, std::int64_t to) const;
    // Whether the sound that began at `onset` could be a note: not a click.
    bool Sustains(std::int64_t onset) const;
    // Whether a sound at the held note's pitch beginning at `onset` is the
    // note played again rather than something over it (a click).
    bool Reattack(std::int64_t onset) const;
    bool NearClick(std::int64_t onset) const;
    std::optional<double> ClickPitch() const;
    // Whether the sound that began at `onset` has died away like a click by now.
    bool Dies(std::int64_t onset) const;
    void UpdateCandidate(std::vector<HeardNote>& notes);
    void TryNewPitch(std::vector<HeardNote>& notes);
    // The last `count` hops: all voiced and within the tolerance of their median; that median.
    // `gated`: only hops loud enough over the noise floor count.
    std::optional<double> SteadyPitch(int count, std::int64_t notBefore, bool gated = true) const;
    const Hop& Back(int age) const;
    double LevelBetween(std::int64_t from, std::int64_t to, bool loudest) const;
    void Emit(std::int64_t onset, double midi, std::vector<HeardNote>& notes);
    std::int64_t FrameToNs(std::int64_t frame) const;

    std::shared_ptr<const Aubio> aubio;
    std::unique_ptr<Analysis> analysis;
    int sampleRate;
    int hopSize;
    int windowSize;
    Sound sound = Sound::Guitar;

    std::vector<float> hopSamples;
    std::vector<float> recent;     // ring of the latest samples, for attack times
    std::size_t recentNext = 0;
    int hopFill = 0;
    std::int64_t framesIn = 0;   // samples taken so far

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

    double floorDb = 0;
    bool floorSet = false;
    std::optional<Candidate> candidate;
    std::optional<std::int64_t> rejected;   // the last candidate's onset found to be no note

    std::vector<std::int64_t> clicks;       // expected, sorted
    static constexpr int kClickSamples = 8;
    double clickPitches[kClickSamples] = {};   // ring of pitches heard at clicks
    int clickPitchCount = 0;
    std::optional<Held> held;
};

}  // namespace sonnavet
