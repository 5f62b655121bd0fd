// Whole-program measurements of the real program: Qt window on the offscreen
// platform, FluidSynth with the full FluidR3 soundfont, sound through the
// audio engine to whatever PULSE_SERVER names (bench/run starts a private
// PulseAudio server with a null sink). One mode per run, one line of
// key=value on stdout; bench/run repeats them and reports medians.
//
//   program_bench startup          first paint after exec, CPU while idle (the
//                                  stream stopped), resident memory after a melody
//   program_bench first-paint      first paint after exec, then quit
//   program_bench timing TEMPO S   Listen-only training at TEMPO for S seconds,
//                                  the sink's monitor recorded: each count-in
//                                  click's deviation from its melody's grid
//   program_bench dropouts S       S seconds of training with every step, the
//                                  monitor recorded: runs of silence inside sound
//   program_bench listening TAKE   Listen to Me on, the WAV file TAKE as the
//                                  microphone: CPU while idle with the input
//                                  open, then Listen and Play, and the time from
//                                  the end of Play (as heard) to its verdict on
//                                  screen
#include <QApplication>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "dialog/CZELKWinDlg.h"
#include "listening/ListeningRuntime.h"
#include "platform/audio/AudioInputs.h"
#include "platform/desktop/XdgShell.h"
#include "platform/fluidsynth/FluidSynthDevice.h"
#include "platform/fluidsynth/FluidSynthMidiOut.h"
#include "platform/profile/MemoryProfile.h"
#include "platform/qt/QtFontWarmUp.h"
#include "platform/qt/QtWindowSystem.h"
#include "resources/ResourceIds.h"
#include "tests/program/QtProgram.h"
#include "tests/support/PulseServer.h"

namespace {

using namespace sonnavet;

std::int64_t RealtimeNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string RecordingPath(const std::string& name)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder ? folder : "/tmp") + "/sonnavet-bench-" + name + "-" + std::to_string(getpid()) + ".raw";
}

// The main dialog, noting when its window is first painted.
class ProbedDialog : public CZELKWinDlg {
public:
    using CZELKWinDlg::CZELKWinDlg;
    void HandlePaint(PaintContext& dc) override
    {
        CZELKWinDlg::HandlePaint(dc);
        if (firstPaintNs == 0) firstPaintNs = RealtimeNs();
        if (verdictPaintNs == 0 && listening.LastTake()) verdictPaintNs = MessageClock::MonotonicNs();
    }
    const StreamRenderer::Timing* Timing() const
    {
        auto* device = sequencer ? dynamic_cast<FluidSynthDevice*>(sequencer->hMidiOut) : nullptr;
        return device ? &device->Engine().Timing() : nullptr;
    }
    std::int64_t firstPaintNs = 0;
    std::int64_t verdictPaintNs = 0;   // monotonic
};

struct Program {
    QtWindowSystem windows;
    FluidSynthMidiOut midi{windows.Clock(), &QtWindowSystem::Post};
    MemoryProfile profile;
    XdgShell shell;
    Platform platform{windows, midi, profile, shell, [] { return static_cast<std::int64_t>(std::time(nullptr)); },
                      "sonnavet"};
    std::string input = "file:/dev/null";
    ListeningRuntime listening{{[this](std::string* whyNot) { return OpenAudioInput(input, whyNot); },
                                &QtWindowSystem::Post, [this] { return windows.Clock().Stamp(); },
                                [this] { return midi.LatencyNs(); }, RecordingPath("history")}};
    ProbedDialog dialog{platform};

    explicit Program(const std::string& settings)
    {
        profile.SetText("zelk.ini", "[zelk]\n" + settings);
        dialog.SetListeningServices(&listening.Services());
    }
    void Click(int id) { dialog.HandleCommand(id, kBnClicked); }
    // Plays the training for `seconds`, then stops it and quits.
    void Train(double seconds)
    {
        QTimer::singleShot(500, [this] { Click(IDC_STARTSTOP); });
        QTimer::singleShot(static_cast<int>(500 + seconds * 1000), [this] {
            Click(IDC_STARTSTOP);
            QTimer::singleShot(500, [this] { Click(IDC_QUIT); });
        });
        dialog.DoModal();
    }
    void PrintTiming() const
    {
        if (const auto* t = dialog.Timing())
            std::printf(" messages=%lld late_messages=%lld render_ahead_ms=%.1f relaid=%lld clock_steps=%lld",
                        static_cast<long long>(t->messages.load()), static_cast<long long>(t->late.load()),
                        t->mostAheadNs.load() / 1e6, static_cast<long long>(t->relaid.load()),
                        static_cast<long long>(t->clockSteps.load()));
    }
};

constexpr int kRate = test::MonitorRecording::kRate;


// CPU as a share of one core from 3.5 s to 8.5 s after the window's loop
// starts (the stream that proves the output at start-up has stopped after two
// seconds of silence by then), into `idleCpu`; then Start.
void MeasureIdleThenStart(Program& p, double& idleCpu)
{
    static double start = 0;
    static auto wall = std::chrono::steady_clock::now();
    QTimer::singleShot(3500, [] {
        start = CpuSeconds();
        wall = std::chrono::steady_clock::now();
    });
    QTimer::singleShot(8500, [&p, &idleCpu] {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        idleCpu = (CpuSeconds() - start) / seconds;
        p.Click(IDC_STARTSTOP);
    });
}

int Startup(std::int64_t t0)
{
    Program p("getReady=0\nsingAlong=0\nsingAlone=0\nplayFirstNote=0\nplay=0\nplayWithComputer=0\n"
              "timeBetweenMelodies=1\n");
    long rssAfterMelody = -1;
    double idleCpu = -1;
    MeasureIdleThenStart(p, idleCpu);
    // Listen ends about 7.1 s after Start at tempo 120.
    QTimer::singleShot(16500, [&] {
        rssAfterMelody = ResidentKiB();
        p.Click(IDC_STARTSTOP);
        p.Click(IDC_QUIT);
    });
    p.dialog.DoModal();
    std::printf("first_paint_ms=%.1f idle_cpu_percent=%.2f rss_after_melody_mib=%.1f\n",
                (p.dialog.firstPaintNs - t0) / 1e6, idleCpu * 100, rssAfterMelody / 1024.0);
    return p.dialog.firstPaintNs ? 0 : 1;
}

// Only the start: the window's first paint, then the end.
int FirstPaint(std::int64_t t0)
{
    Program p("");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (p.dialog.firstPaintNs) p.Click(IDC_QUIT);
    });
    poll.start(1);
    p.dialog.DoModal();
    std::printf("first_paint_ms=%.1f\n", (p.dialog.firstPaintNs - t0) / 1e6);
    return p.dialog.firstPaintNs ? 0 : 1;
}

// Each melody's count-in: clicks at steps 0, 8, 16, 20, 24 and 28 of the
// tick interval; prints the deviation of clicks 2 to 6 from the grid that the
// first one sets.
int Timing(int tempo, double seconds)
{
    const char* server = std::getenv("PULSE_SERVER");
    if (!server) return 2;
    test::MonitorRecording recording(server, RecordingPath("timing"));
    if (!recording.WaitUntilRecording()) return 3;
    Program p("getReady=0\nsingAlong=0\nsingAlone=0\nplayFirstNote=0\nplay=0\nplayWithComputer=0\n"
              "timeBetweenMelodies=1\ntempo=" + std::to_string(tempo) + "\n");
    p.Train(seconds);
    const auto mono = recording.Stop();

    const double tick = static_cast<unsigned>(60.0 / tempo * 1000.0 * 0.25);
    const int steps[] = {0, 8, 16, 20, 24, 28};
    const auto onsets = test::Onsets(mono, kRate, 0, mono.size() * 1000.0 / kRate);
    std::vector<double> deviations;
    int melodies = 0;
    for (std::size_t i = 0; i < onsets.size();) {
        const double first = test::PreciseOnsetMs(mono, kRate, onsets[i]);
        bool whole = true;
        std::vector<double> these;
        for (int k = 1; k < 6; ++k) {
            const double expected = first + steps[k] * tick;
            const auto near = std::find_if(onsets.begin(), onsets.end(),
                                           [&](double o) { return std::abs(o - expected) < 25; });
            if (near == onsets.end()) {
                whole = false;
                break;
            }
            these.push_back(test::PreciseOnsetMs(mono, kRate, *near) - expected);
        }
        // The next melody begins after this one's 48 steps.
        const double next = first + 48 * tick + 200;
        if (whole) {
            ++melodies;
            deviations.insert(deviations.end(), these.begin(), these.end());
        }
        // Not a whole count-in from here: try the next onset. (The precise
        // onset may lie before the coarse one, so it cannot bound the step.)
        if (!whole) {
            ++i;
            continue;
        }
        while (i < onsets.size() && onsets[i] < next) ++i;
    }
    std::printf("tempo=%d melodies=%d deviations_ms=", tempo, melodies);
    for (std::size_t i = 0; i < deviations.size(); ++i) std::printf("%s%.3f", i ? "," : "", deviations[i]);
    p.PrintTiming();
    std::printf("\n");
    return melodies > 0 ? 0 : 1;
}

// Runs of at least 16 samples that are exactly zero with sound on both sides:
// the server had nothing from the program to play.
// Watches the machine itself: a thread at real-time priority (where allowed)
// that sleeps 2 ms at a time and counts the times it woke 40 ms or more late.
// A virtual machine whose host holds it back stalls every thread, the sound
// server's too; no buffer of a sound program rides that out.
class StallWatch {
public:
    StallWatch()
        : thread([this](std::stop_token stop) {
              sched_param param{};
              param.sched_priority = 10;
              pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
              while (!stop.stop_requested()) {
                  const auto before = std::chrono::steady_clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  const double late =
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count() - 2;
                  if (late >= 40) {
                      ++stalls;
                      longestMs = std::max(longestMs.load(), late);
                  }
              }
          })
    {
    }
    std::atomic<int> stalls{0};
    std::atomic<double> longestMs{0};

private:
    std::jthread thread;
};

int Dropouts(double seconds)
{
    const char* server = std::getenv("PULSE_SERVER");
    if (!server) return 2;
    test::MonitorRecording recording(server, RecordingPath("dropouts"));
    if (!recording.WaitUntilRecording()) return 3;
    Program p("timeBetweenMelodies=1\npauseDuration=1\n");
    StallWatch watch;
    p.Train(seconds);
    const auto mono = recording.Stop();

    const std::size_t side = kRate / 500;   // 2 ms
    auto sounding = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < std::min(to, mono.size()); ++i)
            if (std::abs(mono[i]) > 1e-3f) return true;
        return false;
    };
    int dropouts = 0;
    double longestMs = 0;
    for (std::size_t i = 0; i < mono.size();) {
        if (mono[i] != 0.0f) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < mono.size() && mono[end] == 0.0f) ++end;
        if (end - i >= 16 && i > side && sounding(i - side, i) && sounding(end, end + side)) {
            ++dropouts;
            longestMs = std::max(longestMs, (end - i) * 1000.0 / kRate);
        }
        i = end;
    }
    std::printf("seconds=%.0f dropouts=%d longest_dropout_ms=%.1f machine_stalls=%d longest_stall_ms=%.1f", seconds,
                dropouts, longestMs, watch.stalls.load(), watch.longestMs.load());
    p.PrintTiming();
    std::printf("\n");
    return 0;
}

int Listening(const std::string& take)
{
    Program p("getReady=0\nsingAlong=0\nsingAlone=0\nplayFirstNote=0\nplay=1\nplayWithComputer=0\n"
              "timeBetweenMelodies=1\npauseDuration=1\n[listen]\nenabled=1\n");
    p.input = "file:" + take;
    double idleCpu = -1;
    MeasureIdleThenStart(p, idleCpu);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!p.dialog.verdictPaintNs) return;
        poll.stop();
        p.Click(IDC_STARTSTOP);
        p.Click(IDC_QUIT);
    });
    poll.start(50);
    QTimer::singleShot(60000, [&] { p.Click(IDC_QUIT); });
    p.dialog.DoModal();
    std::remove(RecordingPath("history").c_str());
    if (!p.dialog.verdictPaintNs) return 1;
    const auto& judged = *p.dialog.listening.LastTake();
    int right = 0;
    for (const auto& note : judged.judgement.notes) right += note.verdict == Verdict::Right;
    std::printf("listening_idle_cpu_percent=%.2f verdict_after_end_ms=%.1f right=%d of=%zu\n", idleCpu * 100,
                (p.dialog.verdictPaintNs - p.dialog.listening.LastTakeEndNs()) / 1e6, right, judged.judgement.notes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // bench/run passes the time just before exec; without it we count from main.
    const char* t0env = std::getenv("SONNAVET_BENCH_T0_NS");
    const std::int64_t t0 = t0env ? std::strtoll(t0env, nullptr, 10) : RealtimeNs();
    const std::string mode = argc > 1 ? argv[1] : "startup";

    std::jthread fonts = ReadFontConfigurationInBackground();
    QApplication qtApp(argc, argv);
    fonts.join();
    if (mode == "startup") return Startup(t0);
    if (mode == "first-paint") return FirstPaint(t0);
    if (mode == "timing" && argc > 3) return Timing(std::atoi(argv[2]), std::atof(argv[3]));
    if (mode == "dropouts" && argc > 2) return Dropouts(std::atof(argv[2]));
    if (mode == "listening" && argc > 2) return Listening(argv[2]);
    std::fprintf(stderr,
                 "usage: program_bench startup | first-paint | timing TEMPO SECONDS | dropouts SECONDS | listening TAKE\n");
    return 2;
}
