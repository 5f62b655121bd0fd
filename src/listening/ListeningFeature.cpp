/*
 * Connects the microphone listener to the training steps. When a Play or Sing Alone step begins,
 * it turns the sequencer's melody and count-in tracks into expected times on the hearing clock and
 * collects the notes heard. Once the end of the step has been heard, it judges the take, keeps
 * verdict discs for Paint, and passes the take to the record service. Outside training, the
 * pitches heard become tuner text. Every entry point but Load, Toggle and Shutdown does nothing
 * until enabled is set, which happens only after the hearing service starts; take holds at most
 * one attempt at a time.
 */
#include "listening/ListeningFeature.h"

#include <cmath>
#include <cstdio>

#include "midi/CMidiSequencer.h"
#include "platform/PaintContext.h"
#include "platform/Profile.h"
#include "training/MelodyGenerator.h"
#include "training/TrainingSession.h"

namespace sonnavet {

namespace {

// Indices into sequencer.tracks: the count-in clicks and the melody.
constexpr int kCountInTrack = 0;
constexpr int kMelodyTrack = 1;
constexpr int kDiscDiameter = 20;
constexpr int kRingDiameter = 28;
constexpr int kRingWidth = 3;
constexpr Color kRightColor{40, 210, 40};
constexpr Color kEarlyLateColor{255, 170, 0};
constexpr Color kWrongColor{225, 30, 30};
constexpr Color kMissedColor{150, 150, 150};
// A take whose sound never arrives (the input stalled) is judged this long
// after its end should have been heard, with what there is.
constexpr std::int64_t kStalledTakeNs = 1'500'000'000;
// The tuner's line goes after this long without a steady pitch.
constexpr std::int64_t kTunerSilenceNs = 2'000'000'000;

// Open-string MIDI numbers of standard tuning, from low to high, paired by index with
// kStringNames.
constexpr std::array<int, 6> kOpenStrings{40, 45, 50, 55, 59, 64};
constexpr const char* kStringNames[] = {"Low E", "A", "D", "G", "B", "High E"};

Color VerdictColor(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Right: return kRightColor;
    case Verdict::Early:
    case Verdict::Late: return kEarlyLateColor;
    case Verdict::Wrong: return kWrongColor;
    case Verdict::Missed: break;
    }
    return kMissedColor;
}

bool IsJudgedStep(int phase) { return phase == Play || phase == SingAlone; }

// Equal temperament: MIDI 69 gives 440 Hz and MIDI 81 gives 880 Hz.
double MidiFrequency(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

}  // namespace

// Picks the open string with the smallest absolute distance in cents. For example, 110 Hz is
// exactly MIDI 45, giving "A string: 110.0 Hz, 0 cents". Only positive values get a "+", because
// negative ones carry their own minus.
std::string TunerText(double frequency)
{
    std::size_t nearest = 0;
    double best = 1e9;
    for (std::size_t i = 0; i < kOpenStrings.size(); ++i) {
        const double cents = 1200.0 * std::log2(frequency / MidiFrequency(kOpenStrings[i]));
        if (std::abs(cents) < std::abs(best)) {
            best = cents;
            nearest = i;
        }
    }
    const long cents = std::lround(best);
    char text[96];
    std::snprintf(text, sizeof text, "%s string: %.1f Hz, %s%ld cents", kStringNames[nearest], frequency,
                  cents > 0 ? "+" : "", cents);
    return text;
}

ListeningFeature::~ListeningFeature() { Shutdown(); }

void ListeningFeature::Load(Profile& profile, const std::string& fileName)
{
    // The menu item is unchecked first and checked only when SwitchOn succeeds. A saved 1 with no
    // microphone therefore leaves it unchecked after SwitchOn's message.
    const bool wanted = profile.GetPrivateProfileInt(kListenSection, kListenEnabledKey, 0, fileName) == 1;
    host.CheckListenItem(false);
    if (wanted && SwitchOn()) host.CheckListenItem(true);
}

void ListeningFeature::Save(Profile& profile, const std::string& fileName) const
{
    // A default value lets the code tell a missing key apart. The key is written when listening is
    // on or the key already exists, so a profile that never had listening turned on gets no new
    // entry.
    constexpr char kAbsent[] = "\x01";
    const bool present =
        profile.GetPrivateProfileString(kListenSection, kListenEnabledKey, kAbsent, 8, fileName) != kAbsent;
    if (enabled || present) profile.WritePrivateProfileString(kListenSection, kListenEnabledKey, enabled ? "1" : "0", fileName);
}

void ListeningFeature::Toggle()
{
    if (enabled) {
        SwitchOff();
    } else if (!SwitchOn()) {
        host.CheckListenItem(false);
        return;
    }
    host.CheckListenItem(enabled);
}

bool ListeningFeature::SwitchOn()
{
    // Kept as the reason when there are no services; Start may overwrite it with its own reason.
    std::string whyNot = "this program was started without a sound input";
    if (services && services->hearing.Start([this](const Hearing& h) { Heard(h); }, &whyNot)) {
        enabled = true;
        return true;
    }
    host.ShowMessage("No microphone could be opened, so the program cannot listen to you: " + whyNot +
                     ".\n\nTraining goes on without listening.");
    return false;
}

void ListeningFeature::SwitchOff()
{
    if (!enabled) return;
    services->hearing.Stop();
    enabled = false;
    take.reset();
    ClearVerdicts();
    SetTuner({});
}

// Unlike SwitchOff, this makes no calls to the host, so the destructor never repaints or touches
// the menu.
void ListeningFeature::Shutdown()
{
    if (enabled) services->hearing.Stop();
    enabled = false;
    take.reset();
}

void ListeningFeature::StepBegun(int phase, const CMidiSequencer& sequencer, int fretPosition)
{
    if (!enabled) return;
    // Every step start, judged or not, clears the last verdicts, the tuner and any take still
    // open.
    ClearVerdicts();
    SetTuner({});
    take.reset();
    if (!IsJudgedStep(phase)) return;

    // The tick timer starts at the current stamp; the message of step p is
    // sent one interval after the start of that step and heard a latency later.
    const std::int64_t interval = std::int64_t{SixteenthMs(sequencer.tempo)} * 1'000'000;
    // Worked example: if SixteenthMs gives 125, the interval is 125,000,000 ns and the first step
    // is heard at stamp + 125 ms + latency. A note at tick 8 is then expected 1000 ms after that.
    const std::int64_t firstStepHeard = services->stampNs() + interval + services->heardLatencyNs();
    Attempt t;
    t.phase = phase;
    t.tempo = sequencer.tempo;
    t.fretPosition = fretPosition;
    t.startNs = firstStepHeard;
    t.options.mode = phase == SingAlone ? JudgeMode::SingAlone : JudgeMode::Play;
    t.options.sixteenthNs = interval;
    for (const SequencerEvent& e : sequencer.tracks[kMelodyTrack]) {
        // A negative tick ends the events in use, so scanning stops there.
        if (e.tick < 0) break;
        if ((e.status & 0xF0) == kNoteOn) {
            t.expected.push_back({e.data1, firstStepHeard + e.tick * interval});
            // Starts are stored relative to kMelodyStart. The length stays 0 until a matching
            // note-off fills it in.
            t.melody.push_back({e.data1, e.tick - kMelodyStart, 0});
        } else if ((e.status & 0xF0) == kNoteOff) {
            // Each still-open note of the same pitch is closed at this note-off.
            for (MelodyNote& n : t.melody)
                if (n.midi == e.data1 && n.length == 0) n.length = e.tick - kMelodyStart - n.start;
        }
    }
    // A melody with no notes opens no take.
    if (t.expected.empty()) return;
    std::vector<std::int64_t> clicks;
    for (const SequencerEvent& e : sequencer.tracks[kCountInTrack]) {
        if (e.tick < 0) break;
        if ((e.status & 0xF0) == kNoteOn) clicks.push_back(firstStepHeard + e.tick * interval);
    }
    services->hearing.SetSinging(phase == SingAlone);
    // The listener is given the take's start and the count-in click times.
    services->hearing.BeginTake(firstStepHeard, clicks);
    take = std::move(t);
}

void ListeningFeature::SequenceEnded(int phase)
{
    // A take is judged at most once, and only when the sequence that ended belongs to the take's
    // own step.
    if (!enabled || !take || take->phase != phase || take->judgeAtNs >= 0) return;
    take->judgeAtNs = services->stampNs() + services->heardLatencyNs();
    // When the heard audio has not reached the end yet, Heard or SecondTick judges the take later.
    if (heardUntilNs >= take->judgeAtNs) Judge();
}

void ListeningFeature::TrainingStopped()
{
    if (!enabled) return;
    take.reset();
    ClearVerdicts();
}

void ListeningFeature::ReportHistoryProblem()
{
    if (!services->takeProblem) return;
    const std::string problem = services->takeProblem();
    if (!problem.empty()) host.ShowMessage(problem + "\n\nTraining goes on; your takes are not kept in the history.");
}

void ListeningFeature::SecondTick()
{
    if (!enabled) return;
    ReportHistoryProblem();
    if (!take || take->judgeAtNs < 0) return;
    // Stalled input: the take is judged with whatever notes have arrived, 1.5 s after its end was
    // due to be heard.
    if (services->stampNs() >= take->judgeAtNs + kStalledTakeNs) Judge();
}

void ListeningFeature::Heard(const Hearing& hearing)
{
    if (!enabled) return;
    // Taking the maximum keeps the heard-until time from going backwards.
    heardUntilNs = std::max(heardUntilNs, hearing.heardUntilNs);
    if (take) {
        // Notes from one sixteenth before the first step count, so an early first note is still
        // judged.
        const std::int64_t from = take->startNs - take->options.sixteenthNs;
        for (const HeardNote& note : hearing.notes)
            if (note.onsetNs >= from) take->heard.push_back(note);
        if (take->judgeAtNs >= 0 && heardUntilNs >= take->judgeAtNs) Judge();
    }

    // No tuner text is shown during training.
    if (host.TrainingRuns()) {
        SetTuner({});
    } else if (hearing.pitchHz > 0) {
        lastPitchNs = hearing.heardUntilNs;
        SetTuner(TunerText(hearing.pitchHz));
    } else if (!tunerText.empty() && hearing.heardUntilNs - lastPitchNs >= kTunerSilenceNs) {
        SetTuner({});
    }
}

void ListeningFeature::Judge()
{
    // The take is emptied first, so later Heard or SecondTick calls find no take and cannot judge
    // it again.
    Attempt t = std::move(*take);
    take.reset();
    lastTakeEndNs = t.judgeAtNs;
    const StepJudgement judgement = JudgeStep(t.expected, t.heard, t.options);

    const bool stretchDown = host.StretchDown();
    discs.clear();
    for (const JudgedNote& note : judgement.notes) {
        const auto expectedPlace = PlaceNote(t.fretPosition, note.expected.midi, stretchDown);
        // Notes that cannot be placed at this fret position get no disc.
        if (!expectedPlace) continue;
        Disc disc{*expectedPlace, note.verdict, std::nullopt};
        // A wrong note is drawn where it was played, with a ring at the expected place. If the
        // played note cannot be placed, the disc stays at the expected place.
        if (note.verdict == Verdict::Wrong && note.played) {
            if (const auto playedPlace = PlaceNote(t.fretPosition, note.played->midi, stretchDown)) {
                disc.place = *playedPlace;
                disc.ring = *expectedPlace;
            }
        }
        discs.push_back(disc);
    }

    Take record;
    record.takenAt = services->now();
    record.step = t.options.mode;
    record.tempo = t.tempo;
    record.melody = t.melody;
    record.judgement = judgement;
    // Recording is optional; the take is kept in lastTake either way.
    if (services->record) services->record(record);
    lastTake = std::move(record);

    host.ShowStatusText(SummaryText(judgement));
    ReportHistoryProblem();
}

void ListeningFeature::ClearVerdicts()
{
    // A repaint is asked for only when discs were on show.
    if (discs.empty()) return;
    discs.clear();
    host.RepaintAll();
}

void ListeningFeature::SetTuner(std::string text)
{
    // A repaint happens only when the tuner text changes.
    if (text == tunerText) return;
    tunerText = std::move(text);
    host.RepaintAll();
}

void ListeningFeature::Paint(PaintContext& dc, int x0, int y0, const std::array<std::int32_t, kFrets>& fretX,
                             const std::array<std::int32_t, kStrings>& stringY) const
{
    // Each disc is drawn at its fret and string coordinates, offset by the fretboard's origin.
    for (const Disc& disc : discs) {
        dc.DrawDisc(x0 + fretX[disc.place.fret], y0 + stringY[disc.place.string], kDiscDiameter,
                    VerdictColor(disc.verdict));
        if (disc.ring)
            dc.DrawRing(x0 + fretX[disc.ring->fret], y0 + stringY[disc.ring->string], kRingDiameter, kRingWidth,
                        kWrongColor);
    }
}

}  // namespace sonnavet
