#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "listening/NoteSource.h"
#include "listening/StepJudge.h"
#include "listening/Take.h"
#include "training/Fretboard.h"

namespace sonnavet {

class CMidiSequencer;
class PaintContext;
class Profile;

inline constexpr char kListenSection[] = "listen";
inline constexpr char kListenEnabledKey[] = "enabled";

// What listening needs from outside the program's logic. Without them (a
// face that has no microphone) switching listening on says so and fails.
struct ListeningServices {
    NoteSource& hearing;
    // The time the message being handled is meant for (a timer's ideal time),
    // on the clock the heard notes are stamped on.
    std::function<std::int64_t()> stampNs;
    // How long after its stamp a MIDI message is heard.
    std::function<std::int64_t()> heardLatencyNs;
    // Calendar time, for the history.
    std::function<std::chrono::system_clock::time_point()> now;
    // Keeps a judged take in the practice history; must not block.
    std::function<void(const Take&)> record;
    // Why the history stopped keeping takes, once: empty when all is well.
    std::function<std::string()> takeProblem;
};

// What listening asks of the main window.
class ListeningHost {
public:
    virtual ~ListeningHost() = default;
    // Sets the status text and repaints.
    virtual void ShowStatusText(const std::string& text) = 0;
    virtual void RepaintAll() = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void CheckListenItem(bool checked) = 0;
    virtual bool StretchDown() const = 0;
    virtual bool TrainingRuns() const = 0;
};

// "Listen to Me": hears the player in the Play and Sing Alone steps, judges
// every melody note when the step's sequence ends, shows the verdicts on the
// fretboard and in the status text until the next step begins, keeps them in
// the practice history, and while no training runs works as a tuner. Off, it
// does nothing at all: every entry point returns at once.
class ListeningFeature {
public:
    explicit ListeningFeature(ListeningHost& host) : host(host) {}
    ~ListeningFeature();
    ListeningFeature(const ListeningFeature&) = delete;
    ListeningFeature& operator=(const ListeningFeature&) = delete;

    void SetServices(ListeningServices* services) { this->services = services; }

    bool Enabled() const { return enabled; }
    // Reads [listen] and switches listening on when it was on; ticks the item.
    void Load(Profile& profile, const std::string& fileName);
    // Writes [listen] when listening is on or the section has the key already,
    // so a file of a player who never used it holds only [zelk].
    void Save(Profile& profile, const std::string& fileName) const;
    // The menu item: on when off, off when on.
    void Toggle();
    // Stops listening for good (the window is ending).
    void Shutdown();

    // A step has begun in `phase`; its tick timer counts from the current stamp.
    void StepBegun(int phase, const CMidiSequencer& sequencer, int fretPosition);
    // The sequence of the step in `phase` has ended, at the current stamp.
    void SequenceEnded(int phase);
    // Training stopped: the verdicts go, a pending take is dropped.
    void TrainingStopped();
    // Once a second: judges a take whose sound never came (the input stalled).
    void SecondTick();

    // Draws the verdicts over the fretboard picture whose top left is (x0, y0).
    void Paint(PaintContext& dc, int x0, int y0, const std::array<std::int32_t, kFrets>& fretX,
               const std::array<std::int32_t, kStrings>& stringY) const;
    // The tuner's line while a string sounds and no training runs, else null.
    const std::string* StatusOverride() const { return tunerText.empty() ? nullptr : &tunerText; }

    // A report of the note source, on the user-interface thread.
    void Heard(const Hearing& hearing);

    // The last judged take, for tests and benchmarks.
    const std::optional<Take>& LastTake() const { return lastTake; }
    // When the end of the last judged take's sequence was heard, on the monotonic clock.
    std::int64_t LastTakeEndNs() const { return lastTakeEndNs; }

private:
    struct Attempt {
        int phase = 0;
        std::vector<ExpectedNote> expected;
        std::vector<MelodyNote> melody;
        JudgeOptions options;
        int tempo = 0;
        int fretPosition = 0;
        std::int64_t startNs = 0;        // the first click is heard
        std::int64_t judgeAtNs = -1;     // the sequence's end is heard; -1 while it plays
        std::vector<HeardNote> heard;
    };
    struct Disc {
        FretPlace place;
        Verdict verdict;
        std::optional<FretPlace> ring;   // where a wrong note should have been
    };

    bool SwitchOn();
    void SwitchOff();
    void Judge();
    void ReportHistoryProblem();
    void ClearVerdicts();
    void SetTuner(std::string text);

    ListeningHost& host;
    ListeningServices* services = nullptr;
    bool enabled = false;
    std::optional<Attempt> take;
    std::vector<Disc> discs;
    std::optional<Take> lastTake;
    std::int64_t lastTakeEndNs = 0;
    std::string tunerText;
    std::int64_t lastPitchNs = 0;
    std::int64_t heardUntilNs = 0;
};

// The tuner's line for a pitch: the nearest open string, the frequency and the
// distance from the string in cents, e.g. "A string: 110.4 Hz, +6 cents".
std::string TunerText(double frequency);

}  // namespace sonnavet
