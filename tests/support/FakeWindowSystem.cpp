/*
 * Implements dialog windows held in memory and a window system that delivers their timer messages
 * on a virtual millisecond clock. Each window adds itself to the system's windows list when built
 * and removes itself when destroyed, so the list's front is the main window and its back the
 * newest. Player actions call the window's handler directly, while AdvanceTo repeatedly picks the
 * earliest due timer among windows whose modal loop has not ended, moves nowMs to it and calls
 * HandleTimer inside a MessageClock::Delivery.
 */
#include "tests/support/FakeWindowSystem.h"

#include <algorithm>
#include <limits>

namespace sonnavet::test {

FakeDialogWindow::FakeDialogWindow(FakeWindowSystem& s, const DialogTemplate& t, DialogMessageHandler& h)
    : system(s), tmpl(t), handler(h), timers(s.clock)
{
    for (const auto& c : t.controls) controls.push_back(std::make_unique<FakeControl>(c));
    system.windows.push_back(this);
}

FakeDialogWindow::~FakeDialogWindow()
{
    auto& list = system.windows;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

FakeControl* FakeDialogWindow::Control(int id)
{
    // A request for kStaticId always gives null; otherwise the first control in template order
    // with that id is returned.
    for (auto& c : controls)
        if (c->tmpl.id == id && id != kStaticId) return c.get();
    return nullptr;
}

void FakeDialogWindow::RunModal()
{
    shown = true;
    ++system.modalDialogsRun;
    // Only the oldest window runs the test's modalScript, and a window opened after it is closed
    // with OK at once; the main window without a script returns straight away, leaving the test to
    // send its messages afterwards.
    if (system.windows.front() == this && system.modalScript) {
        system.modalScript(*this);
    } else if (system.windows.front() != this) {
        Click(kIdOk);   // a nested dialog: the player reads it and presses OK
    }
}

int FakeDialogWindow::ClientWidth() const { return DialogUnitsToPixelsX(tmpl.width); }
int FakeDialogWindow::ClientHeight() const { return DialogUnitsToPixelsY(tmpl.height); }

int FakeDialogWindow::MessageBox(const std::string& text, const std::string& caption, MessageBoxType type)
{
    system.messageBoxes.push_back({text, caption, type});
    if (!system.messageBoxAnswers.empty()) {
        const int answer = system.messageBoxAnswers.front();
        system.messageBoxAnswers.pop_front();
        return answer;
    }
    // With no queued answer, an Ok box gives kIdOk and every other type gives kIdNo.
    return type == MessageBoxType::Ok ? kIdOk : kIdNo;
}

void FakeDialogWindow::ReleaseSlider(int id, int position)
{
    FakeControl* c = Control(id);
    // The position is clamped to the control's range before the handler hears of the release.
    c->pos = std::clamp(position, c->rangeMin, c->rangeMax);
    handler.HandleNotify(id, kNmReleasedCapture);
}

void FakeDialogWindow::ToggleListEntry(int id, int index)
{
    FakeControl* c = Control(id);
    // at() throws for an index outside the list, so a wrong index ends the test instead of writing
    // past the end.
    c->selected.at(index) = !c->selected.at(index);
    handler.HandleCommand(id, kLbnSelChange);
}

RecordingPainter FakeDialogWindow::Paint()
{
    RecordingPainter painter;
    handler.HandlePaint(painter);
    return painter;
}

std::unique_ptr<DialogWindow> FakeWindowSystem::CreateDialogWindow(const DialogTemplate& t,
                                                                   DialogMessageHandler& handler)
{
    createdCaptions.push_back(t.caption);
    return std::make_unique<FakeDialogWindow>(*this, t, handler);
}

void FakeWindowSystem::Advance(std::int64_t ms) { AdvanceTo(nowMs + ms); }

void FakeWindowSystem::AdvanceTo(std::int64_t target)
{
    constexpr std::int64_t kNsPerMs = 1000000;
    for (;;) {
        // The next message: the timer handled first, counting the delay of a
        // message that is to be late.
        FakeDialogWindow* window = nullptr;
        int timerId = 0;
        // Starting at the largest value lets any due timer win; the strict comparison below keeps
        // the earlier window in list order when two are due at the same moment.
        std::int64_t at = std::numeric_limits<std::int64_t>::max();
        for (FakeDialogWindow* w : windows) {
            if (w->ended) continue;
            if (const TimerSchedule::Due* due = w->timers.Next()) {
                const auto late = w->lateBy.find(due->id);
                // The due time is cut to whole milliseconds before the delay is added, e.g. due at
                // 250'400'000 ns and late by 30 gives 280 ms.
                const std::int64_t when = due->dueNs / kNsPerMs + (late == w->lateBy.end() ? 0 : late->second);
                if (when < at) {
                    at = when;
                    window = w;
                    timerId = due->id;
                }
            }
        }
        // Stops when no timer is pending or the earliest one falls after the target.
        if (!window || at > target) break;
        // The max keeps time from going back when a timer was already due before nowMs.
        nowMs = std::max(nowMs, at);
        // A delay applies to one message only; later ones fall back on the timer's grid.
        window->lateBy.erase(timerId);
        const MessageClock::Delivery delivery(clock, window->timers.Take(timerId));
        window->handler.HandleTimer(timerId);
    }
    // Time reaches the target even when no timer fell within it.
    nowMs = std::max(nowMs, target);
}

}  // namespace sonnavet::test
