/*
 * Runs the main training window. It binds the dialog's controls, loads settings, opens the MIDI
 * device through a sequencer it owns, and routes commands, notifications, timers and paints to
 * handlers. Two timers drive the work. kSecondTimer counts practice time, hands the phase state
 * and the options read from the controls to RunPhaseMachine together with the dialog itself, and
 * lets listening tick. kTickTimer advances the sequencer, whose played events mark notes on the
 * fretboard and, at the end of a sequence, advance the phase. Listening is told of each step
 * begun, each sequence ended and each stop, and settings are saved on Quit and on Close.
 */
#include "dialog/CZELKWinDlg.h"

#include <cstdlib>

#include "controls/PracticeTime.h"
#include "controls/TrainingControls.h"
#include "dialog/CAboutDlg.h"
#include "resources/ResourceIds.h"
#include "resources/Resources.h"
#include "training/MelodyGenerator.h"

namespace sonnavet {

namespace {

// Maps each tuning button's command id to the note that OnTuningButton plays; HandleCommand and
// EnableTrainingControls both walk this table.
struct TuningButton {
    int id;
    std::uint8_t note;
};
constexpr TuningButton kTuningButtons[] = {{IDC_TUNE_LOE, 40}, {IDC_TUNE_A, 45},  {IDC_TUNE_D, 50},
                                           {IDC_TUNE_G, 55},   {IDC_TUNE_B, 59},  {IDC_TUNE_HIE, 64}};

}  // namespace

// hIcon stays 0 when the window system has no main icon; OnInitDialog then sets no icon.
CZELKWinDlg::CZELKWinDlg(Platform& p) : CDialog(p, MainDialogTemplate())
{
    hIcon = platform.windows.HasIcon(IDR_MAINFRAME) ? IDR_MAINFRAME : 0;
}

CZELKWinDlg::~CZELKWinDlg()
{
    // Listening is shut down while the sequencer it was handed in StepBegun still exists.
    listening.Shutdown();
    // The window and its timers are gone: no timer can reach the sequencer now.
    delete sequencer;
    sequencer = nullptr;
}

// Binds each member control to its item in the template. OnInitDialog calls this right after the
// base init, before any control is filled or read.
void CZELKWinDlg::DoDataExchange()
{
    DDX_Control(IDC_POSITIONS, positionsList);
    DDX_Control(IDC_BEATS, beatsList);
    DDX_Control(IDC_INSTRUMENT, instrumentCombo);
    DDX_Control(IDC_TIMEBETWEENMELODIES, timeBetweenMelodiesSlider);
    DDX_Control(IDC_TIMEBETWEENMELODIES_LABEL, timeBetweenMelodiesLabel);
    DDX_Control(IDC_PAUSEDURATION, pauseDurationSlider);
    DDX_Control(IDC_PAUSEDURATION_LABEL, pauseDurationLabel);
    DDX_Control(IDC_TEMPO, tempoSlider);
    DDX_Control(IDC_RANDOMIZATION, randomizationSlider);
    DDX_Control(IDC_MELODYRANGE, melodyRangeSlider);
    DDX_Control(IDC_TEMPO_LABEL, tempoLabel);
    DDX_Control(IDC_RANDOMIZATION_LABEL, randomizationLabel);
    DDX_Control(IDC_MELODYRANGE_LABEL, melodyRangeLabel);
    DDX_Control(IDC_GETREADY, getReadyCheck);
    DDX_Control(IDC_SINGALONG, singAlongCheck);
    DDX_Control(IDC_SINGALONE, singAloneCheck);
    DDX_Control(IDC_PLAYFIRSTNOTE, playFirstNoteCheck);
    DDX_Control(IDC_PLAY, playCheck);
    DDX_Control(IDC_PLAYWITHCOMPUTER, playWithComputerCheck);
    DDX_Control(IDC_VOLUME, volumeSlider);
    DDX_Control(IDC_STRETCHDOWN, stretchDownCheck);
    DDX_Control(IDC_TOTALTIME, totalTimeLabel);
    DDX_Control(IDC_SESSIONTIME, sessionTimeLabel);
    DDX_Control(IDC_STARTSTOP, startStopButton);
}

bool CZELKWinDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    DoDataExchange();

    if (hIcon) {
        Window()->SetIcon(hIcon, true);
        Window()->SetIcon(hIcon, false);
    }
    fretboardBitmap = platform.windows.HasBitmap(IDB_FRETBOARD) ? IDB_FRETBOARD : 0;

    positionsList.AddString("2");
    beatsList.AddString("4");
    for (const char* name : kInstrumentNames) instrumentCombo.AddString(name);

    // The ranges are set before LoadSettings, so saved positions are applied to sliders that
    // already have their final ranges.
    const std::pair<CSliderCtrl*, SliderRange> ranges[] = {
        {&timeBetweenMelodiesSlider, kSecondsRange}, {&pauseDurationSlider, kSecondsRange},
        {&tempoSlider, kTempoRange},                 {&randomizationSlider, kRandomizationRange},
        {&melodyRangeSlider, kMelodyRangeRange},     {&volumeSlider, kVolumeRange}};
    for (const auto& [slider, range] : ranges) {
        slider->SetRange(range.minimum, range.maximum, false);
        slider->SetTicFreq(1);
    }

    LoadSettings();

    // Only the session count restarts each run; totalSeconds comes from the settings just loaded,
    // and neither count runs until Start.
    sessionSeconds = 0;
    sessionCounting = 0;
    totalCounting = 0;
    ShowPracticeTimes();

    // The second timer runs for the whole life of the window, whether or not training is running.
    Window()->SetTimer(kSecondTimer, kSecondTimerInterval);

    trainingPhase = Idle;
    tickTimerRunning = 0;

    sequencer = new CMidiSequencer(&platform.midi);
    // On failure hMidiOut is cleared, the message is shown and the dialog ends; the failure
    // handler is then never set, and the listening load below is skipped.
    if (platform.midi.Open(&sequencer->hMidiOut, 0) != kMmSysErrNoError) {
        sequencer->hMidiOut = nullptr;
        ReportMidiFailure();
    } else {
        // The device finishes starting in the background (its sounds, the
        // sound server); if that fails, the same message and end, later.
        platform.midi.SetFailureHandler([this] { OnMidiFailedLate(); });
    }

    ApplyVolume();

    // Seeding applies only when random is a ClassicRandom: it uses platform.seed when set,
    // otherwise the clock's seconds cut to 32 bits.
    if (auto* classic = dynamic_cast<ClassicRandom*>(random))
        classic->Seed(platform.seed ? *platform.seed : static_cast<std::uint32_t>(platform.clockSeconds()));

    statusText = kStartText;
    fretX = kFretX;
    stringY = kStringY;
    ResetMarkers(markerGrid);
    // Listening loads its saved state only when the device opened.
    if (sequencer->hMidiOut) listening.Load(platform.profile, kSettingsFile);
    return true;
}

void CZELKWinDlg::ShowMessage(const std::string& text)
{
    // Without a window, the message is dropped rather than shown.
    if (Window()) Window()->MessageBox(text, platform.applicationName, MessageBoxType::Ok);
}

void CZELKWinDlg::CheckListenItem(bool checked)
{
    if (Window()) Window()->CheckMenuItem(ID_ZELK_LISTEN, checked);
}

// Called from OnInitDialog, where the window exists; the dialog ends with 0.
void CZELKWinDlg::ReportMidiFailure()
{
    Window()->MessageBox(kMidiFailureText, platform.applicationName, MessageBoxType::Ok);
    EndDialog(0);
}

void CZELKWinDlg::OnMidiFailedLate()
{
    // Returns when the device was never opened or was already closed here, so a repeated failure
    // report shows only one message.
    if (!sequencer || !sequencer->hMidiOut) return;
    platform.midi.Close(sequencer->hMidiOut);
    sequencer->hMidiOut = nullptr;
    // The window is already running: it is told to end first, so nothing that
    // happens while the message is up (a close request, a logout) can save.
    EndDialog(0);
    Window()->MessageBox(kMidiFailureText, platform.applicationName, MessageBoxType::Ok);
}

void CZELKWinDlg::HandleCommand(int id, int code)
{
    // List selection changes arrive with their own code; apart from those, only button clicks are
    // handled.
    if (code == kLbnSelChange) {
        if (id == IDC_POSITIONS) OnListSelChange(positionsList);
        else if (id == IDC_BEATS) OnListSelChange(beatsList);
        return;
    }
    if (code != kBnClicked) return;
    // Tuning buttons are matched by id first, so they never reach the switch.
    for (const auto& button : kTuningButtons) {
        if (button.id == id) {
            OnTuningButton(button.note);
            return;
        }
    }
    switch (id) {
    case IDC_QUIT:
    case ID_ZELK_QUIT: OnQuit(); break;
    case IDC_CLEARTOTAL: OnClearTotal(); break;
    case IDC_CLEARSESSION: OnClearSession(); break;
    case IDC_STARTSTOP: OnStartStop(); break;
    case ID_HELP_ABOUT: OnAbout(); break;
    case IDC_ALLNOTESOFF: OnAllNotesOff(); break;
    case ID_HELP_HELP: OnShowHelp(); break;
    case ID_ZELK_LISTEN: listening.Toggle(); break;
    // Ids not handled here go to the base dialog.
    default: CDialog::HandleCommand(id, code); break;
    }
}

void CZELKWinDlg::HandleNotify(int id, int code)
{
    // Acts only when the mouse releases a slider, so a label or the volume changes once per drag,
    // not at every step of it.
    if (code != kNmReleasedCapture) return;
    switch (id) {
    case IDC_TIMEBETWEENMELODIES:
    case IDC_PAUSEDURATION:
    case IDC_TEMPO:
    case IDC_RANDOMIZATION:
    case IDC_MELODYRANGE: OnSliderReleased(id); break;
    case IDC_VOLUME: ApplyVolume(); break;
    default: break;
    }
}

void CZELKWinDlg::HandleTimer(int timerId) { OnTimer(timerId); }
void CZELKWinDlg::HandlePaint(PaintContext& dc) { OnPaint(dc); }
void CZELKWinDlg::HandleClose() { OnClose(); }

void CZELKWinDlg::HandleSysCommand(unsigned command)
{
    // Compared with the low four bits masked off; any other system command goes to the base
    // dialog.
    if ((command & 0xFFF0u) == IDM_ABOUTBOX) OnAbout();
    else CDialog::HandleSysCommand(command);
}

// Quit and Close both save first; they differ only in the result the dialog ends with.
void CZELKWinDlg::OnQuit()
{
    SaveSettings();
    EndDialog(0);
}

void CZELKWinDlg::OnClose()
{
    SaveSettings();
    // What the Cancel command would do for any other dialog.
    EndDialog(kIdCancel);
}

void CZELKWinDlg::OnAbout()
{
    CAboutDlg about(platform);
    about.DoModal();
}

void CZELKWinDlg::OnShowHelp() { platform.shell.OpenDocument("index.html", "Help"); }

void CZELKWinDlg::OnTimer(int timerId)
{
    if (timerId == kSecondTimer) {
        // Each count is passed with its flag, which Start sets to 1 and Stop sets to 0.
        CountSecond(sessionSeconds, sessionCounting);
        CountSecond(totalSeconds, totalCounting);
        ShowPracticeTimes();

        // The phase machine gets the current phase, its seconds and whether a sequence is playing,
        // plus options read fresh from the controls each second, and the dialog itself to act on.
        RunPhaseMachine({trainingPhase, phaseSeconds, tickTimerRunning != 0}, ReadStepOptions(), *this);
        listening.SecondTick();
    } else if (timerId == kTickTimer && sequencer) {
        PlayedEvent* events = sequencer->Tick();
        HandlePlayedEvents(events);
        // Tick's event array is released here with std::free once its events are handled.
        std::free(events);
    }
}

void CZELKWinDlg::HandlePlayedEvents(const PlayedEvent* events)
{
    // The array ends with an EndOfList entry, and its events are handled in order.
    for (const PlayedEvent* e = events; e->kind != EndOfList; ++e) {
        if (e->kind == kNoteOn) {
            // Only note-ons that the current phase marks are drawn, at the fret position of the
            // current melody.
            if (IsMarkedNoteOn(e->channel, trainingPhase)) {
                MarkNote(fretPosition, e->data1);
                Repaint();
            }
        } else if (e->kind == EndOfSequence) {
            // The phase is saved before AdvanceAfterSequence changes it, so listening learns which
            // phase's sequence ended.
            const std::int32_t endedPhase = trainingPhase;
            StopTickTimer();
            ResetMarkers(markerGrid);
            Repaint();
            AdvanceAfterSequence(trainingPhase, phaseSeconds);
            // The status text is kept only when the machine is back at Idle; otherwise it is
            // cleared for the next step.
            if (trainingPhase != Idle) statusText.clear();
            Repaint();
            listening.SequenceEnded(endedPhase);
        }
    }
}

void CZELKWinDlg::OnPaint(PaintContext& dc)
{
    DialogWindow* window = Window();
    if (window->IsIconic()) {
        const int icon = window->SystemIconSize();
        // Centres the icon, rounding up: a client width of 33 with a 32-pixel icon gives x = (33 -
        // 32 + 1) / 2 = 1.
        dc.DrawIcon((window->ClientWidth() - icon + 1) / 2, (window->ClientHeight() - icon + 1) / 2, hIcon);
        return;
    }
    // While listening supplies a status of its own, that status replaces the dialog's status text
    // on the fretboard.
    const std::string* tuner = listening.StatusOverride();
    PaintFretboard(dc, FretboardView{window->ClientWidth(), fretboardBitmap, fretX, stringY, tuner ? *tuner : statusText},
                   markerGrid);
    // Listening paints after the fretboard, so its picture lies on top.
    listening.Paint(dc, PictureLeft(window->ClientWidth()), kPictureTop, fretX, stringY);
}

void CZELKWinDlg::OnStartStop()
{
    // Starting: both practice counts run, the button reads Stop, and the first phase is GetReady
    // when that box is ticked, otherwise Listen.
    if (trainingPhase == Idle) {
        sessionCounting = 1;
        totalCounting = 1;
        startStopButton.SetWindowText(kStopCaption);
        // A tuning note may still sound; the exercise must not be composed under it.
        if (tickTimerRunning) {
            StopTickTimer();
            sequencer->AllNotesOff();
        }
        phaseSeconds = 0;
        if (getReadyCheck.GetCheck() == CButton::kChecked) {
            trainingPhase = GetReady;
            SetStatusText(kGetReadyText);
        } else {
            trainingPhase = Listen;
        }
        // The melody is composed before the controls are locked; phaseSeconds starts at 0 for the
        // phase machine.
        GenerateMelody();
        EnableTrainingControls();
    } else {
        // Stopping: the counts pause, the phase returns to Idle, the markers and the sequencer are
        // cleared and every note is silenced, and only then are the controls unlocked.
        sessionCounting = 0;
        totalCounting = 0;
        trainingPhase = Idle;
        startStopButton.SetWindowText(kStartCaption);
        if (tickTimerRunning) StopTickTimer();
        ResetMarkers(markerGrid);
        listening.TrainingStopped();
        SetStatusText(kStartText);
        sequencer->Clear();
        sequencer->AllNotesOff();
        EnableTrainingControls();
    }
}

void CZELKWinDlg::BeginStep(const std::string& text, int tempo, std::uint8_t mute0, std::uint8_t mute1,
                            std::uint8_t mute2)
{
    SetStatusText(text);
    // The tempo is set before the timer starts, because StartTickTimer derives its interval from
    // it.
    sequencer->tempo = tempo;
    sequencer->muted[0] = mute0;
    sequencer->muted[1] = mute1;
    sequencer->muted[2] = mute2;
    // Sets the position here because StartTickTimer returns early when the tick timer is already
    // running, which would leave the old position in place.
    sequencer->position = -1;
    StartTickTimer();
    listening.StepBegun(trainingPhase, *sequencer, fretPosition);
}

void CZELKWinDlg::SetStatusText(const std::string& text)
{
    statusText = text;
    Repaint();
}

void CZELKWinDlg::Repaint()
{
    // Invalidates the whole client area; the painting itself happens later in OnPaint.
    if (Window()) Window()->InvalidateAll();
}

StepOptions CZELKWinDlg::ReadStepOptions() const
{
    // Reads every checkbox and the pause, between and tempo sliders at the moment of the call, so
    // a change takes effect at the next second's step.
    auto ticked = [](const CButton& check) { return check.GetCheck() == CButton::kChecked; };
    StepOptions o;
    o.getReady = ticked(getReadyCheck);
    o.singAlong = ticked(singAlongCheck);
    o.singAlone = ticked(singAloneCheck);
    o.playFirstNote = ticked(playFirstNoteCheck);
    o.play = ticked(playCheck);
    o.playWithComputer = ticked(playWithComputerCheck);
    o.pause = pauseDurationSlider.GetPos();
    o.between = timeBetweenMelodiesSlider.GetPos();
    o.tempo = tempoSlider.GetPos();
    return o;
}

void CZELKWinDlg::GenerateMelody()
{
    // Composes into the sequencer from the randomization, range and instrument controls and the
    // positions list, and keeps the fret position that MarkNote later uses.
    const MelodyOptions options{randomizationSlider.GetPos(), melodyRangeSlider.GetPos(), instrumentCombo.GetCurSel()};
    fretPosition = sonnavet::GenerateMelody(*sequencer, *random, options, positionsList);
}

void CZELKWinDlg::StartTickTimer()
{
    // The interval comes from the tempo at the moment of starting; a timer that is already running
    // is left untouched, interval included.
    if (tickTimerRunning) return;
    sequencer->position = -1;
    Window()->SetTimer(kTickTimer, SixteenthMs(sequencer->tempo));
    tickTimerRunning = 1;
}

void CZELKWinDlg::StopTickTimer()
{
    // Does nothing when the timer is not running, so callers may stop it without checking first.
    if (!tickTimerRunning) return;
    Window()->KillTimer(kTickTimer);
    tickTimerRunning = 0;
}

void CZELKWinDlg::EnableTrainingControls()
{
    // Locks the pause and between sliders, the instrument and the tuning buttons during training;
    // other controls are not changed here.
    const bool enable = trainingPhase == Idle;
    pauseDurationSlider.EnableWindow(enable);
    timeBetweenMelodiesSlider.EnableWindow(enable);
    instrumentCombo.EnableWindow(enable);
    // A tuning button missing from the template is skipped.
    for (const auto& button : kTuningButtons)
        if (ControlBackend* control = GetDlgItem(button.id)) control->SetEnabled(enable);
}

void CZELKWinDlg::ApplyVolume()
{
    if (sequencer) sonnavet::ApplyVolume(*sequencer, volumeSlider.GetPos());
}

void CZELKWinDlg::OnTuningButton(std::uint8_t note)
{
    // The buttons are disabled while training; a note must never replace the exercise.
    if (tickTimerRunning || trainingPhase != Idle || !sequencer) return;
    // The note goes into the sequencer and the tick timer plays it; if training starts first,
    // OnStartStop stops the timer and silences all notes.
    PlayTuningNote(note);
    StartTickTimer();
}

void CZELKWinDlg::PlayTuningNote(std::uint8_t note)
{
    sonnavet::PlayTuningNote(*sequencer, note, instrumentCombo.GetCurSel(), volumeSlider.GetPos());
}

void CZELKWinDlg::OnAllNotesOff()
{
    if (sequencer) sequencer->AllNotesOff();
}

void CZELKWinDlg::MarkNote(int position, int note)
{
    // Whether the stretch-down box is ticked is read again at each marked note.
    sonnavet::MarkNote(markerGrid, position, note, stretchDownCheck.GetCheck() == CButton::kChecked);
}

void CZELKWinDlg::OnSliderReleased(int id)
{
    const struct {
        int id;
        CSliderCtrl& slider;
        CStatic& label;
    } labelled[] = {{IDC_TIMEBETWEENMELODIES, timeBetweenMelodiesSlider, timeBetweenMelodiesLabel},
                    {IDC_PAUSEDURATION, pauseDurationSlider, pauseDurationLabel},
                    {IDC_TEMPO, tempoSlider, tempoLabel},
                    {IDC_RANDOMIZATION, randomizationSlider, randomizationLabel},
                    {IDC_MELODYRANGE, melodyRangeSlider, melodyRangeLabel}};
    // Only the released slider's label is rewritten, with text from SliderLabelText for its id and
    // position; volume has no label here and is handled by HandleNotify.
    for (const auto& s : labelled)
        if (s.id == id) s.label.SetWindowText(SliderLabelText(id, s.slider.GetPos()));
}

void CZELKWinDlg::OnListSelChange(CListBox& list)
{
    // Keeps a selection: when the last item is deselected, item 0 is selected again.
    if (list.GetSelCount() == 0) list.SetSel(0, true);
}

void CZELKWinDlg::OnClearTotal()
{
    // Only a Yes answer clears the count; the label is updated at once instead of waiting for the
    // next second.
    if (Window()->MessageBox(kClearTotalQuestion, kConfirmationCaption, MessageBoxType::YesNo) != kIdYes) return;
    totalSeconds = 0;
    totalTimeLabel.SetWindowText(FormatPracticeTime(totalSeconds, true));
}

void CZELKWinDlg::OnClearSession()
{
    if (Window()->MessageBox(kClearSessionQuestion, kConfirmationCaption, MessageBoxType::YesNo) != kIdYes) return;
    sessionSeconds = 0;
    sessionTimeLabel.SetWindowText(FormatPracticeTime(sessionSeconds, false));
}

SettingsControls CZELKWinDlg::Settings()
{
    // Builds fresh references to totalSeconds and the controls on each call, so LoadSettings and
    // SaveSettings read and write the same set.
    return SettingsControls{totalSeconds,        positionsList,        beatsList,
                            timeBetweenMelodiesSlider, timeBetweenMelodiesLabel, pauseDurationSlider,
                            pauseDurationLabel,  tempoSlider,          tempoLabel,
                            randomizationSlider, randomizationLabel,   melodyRangeSlider,
                            melodyRangeLabel,    stretchDownCheck,     instrumentCombo,
                            volumeSlider,        getReadyCheck,        singAlongCheck,
                            singAloneCheck,      playFirstNoteCheck,   playCheck,
                            playWithComputerCheck};
}

void CZELKWinDlg::LoadSettings() { sonnavet::LoadSettings(platform.profile, Settings()); }
void CZELKWinDlg::SaveSettings()
{
    sonnavet::SaveSettings(platform.profile, Settings());
    // Listening's state is saved to the same settings file, after the dialog's own settings.
    listening.Save(platform.profile, kSettingsFile);
}

void CZELKWinDlg::ShowPracticeTimes()
{
    // The session and total times are formatted with different flags: false for the session, true
    // for the total.
    sessionTimeLabel.SetWindowText(FormatPracticeTime(sessionSeconds, false));
    totalTimeLabel.SetWindowText(FormatPracticeTime(totalSeconds, true));
}

}  // namespace sonnavet
