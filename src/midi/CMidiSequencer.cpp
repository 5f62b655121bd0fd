/*
 * Keeps sixteen fixed arrays of timed MIDI events, one per channel, filled at a shared cursor by
 * AddProgramChange, AddNote and Advance, then replayed by Tick. Tick moves the cursor one step,
 * sends each due event of the unmuted tracks to the device and returns a malloc'd list of what it
 * played. Slots fill from the front and a tick of -1 marks the first free one, so every scan stops
 * there. Clear empties the tracks and sets the cursor to -1; the first add or advance then starts
 * it at 0.
 */
#include "midi/CMidiSequencer.h"

#include <cstdlib>
#include <new>

namespace sonnavet {

// A quarter of a beat: at tempo 120 this is 60 / 120 x 1000 x 0.25 = 125 ms; a tempo of 0 counts
// as 1, giving 15000.
unsigned SixteenthMs(int tempo)
{
    if (tempo < 1) tempo = 1;
    return static_cast<unsigned>(60.0 / tempo * 1000.0 * 0.25);
}

namespace {

// The played-event list grows in blocks of this many records.
constexpr std::size_t kListBlock = 10;

class PlayedList {
public:
    PlayedList() { Grow(); }

    void Append(const PlayedEvent& record)
    {
        items[count++] = record;
        // Growing as soon as the last slot is filled keeps one slot free, which is the room Close
        // relies on.
        if (count == capacity) Grow();
    }

    // The closing record: there is always room for it.
    PlayedEvent* Close()
    {
        items[count++] = PlayedEvent{0, 0, 0, EndOfList};
        return items;
    }

private:
    void Grow()
    {
        // On failure the old block is freed before throwing, so the list does not leak.
        auto* grown = static_cast<PlayedEvent*>(std::realloc(items, (capacity + kListBlock) * sizeof(PlayedEvent)));
        if (!grown) {
            std::free(items);
            throw std::bad_alloc();
        }
        items = grown;
        capacity += kListBlock;
    }

    PlayedEvent* items = nullptr;
    std::size_t capacity = 0;
    std::size_t count = 0;
};

}  // namespace

CMidiSequencer::CMidiSequencer(MidiOutSystem* midiSystem) : midi(midiSystem)
{
    hMidiOut = nullptr;
    Clear();
    tempo = 120;
    for (int t = 0; t < kMidiChannels; ++t) {
        muted[t] = 0;
        velocity[t] = 127;
    }
}

CMidiSequencer::~CMidiSequencer()
{
    if (hMidiOut) {
        AllNotesOff();
        if (midi) midi->Close(hMidiOut);
        hMidiOut = nullptr;
    }
}

void CMidiSequencer::Clear()
{
    for (int t = 0; t < kMidiChannels; ++t) {
        muted[t] = 0;
        for (auto& slot : tracks[t]) slot.tick = -1;
    }
    position = -1;
}

void CMidiSequencer::AllNotesOff()
{
    for (int channel = 0; channel < kMidiChannels; ++channel)
        if (hMidiOut)
            hMidiOut->ShortMsg(PackShortMsg(static_cast<std::uint8_t>(kControlChange + channel), kAllSoundOff, 0));
}

int CMidiSequencer::FirstEmptySlot(int channel) const
{
    const auto& track = tracks[channel];
    for (int i = 0; i < kSlots; ++i)
        if (track[i].tick == -1) return i;
    return -1;
}

void CMidiSequencer::AddProgramChange(int channel, std::uint8_t program)
{
    const int slot = FirstEmptySlot(channel);
    if (slot < 0) return;
    if (position == -1) position = 0;
    tracks[channel][slot] = {position, static_cast<std::uint8_t>(kProgramChange + channel), program, 0};
}

void CMidiSequencer::AddNote(int channel, std::uint8_t note, int duration)
{
    const int slot = FirstEmptySlot(channel);
    // A note takes two slots, its note-on and the note-off `duration` steps later; without both
    // free it is dropped.
    if (slot < 0 || slot == kSlots - 1) return;
    if (position == -1) position = 0;
    tracks[channel][slot] = {position, static_cast<std::uint8_t>(kNoteOn + channel), note, 0};
    tracks[channel][slot + 1] = {position + duration, static_cast<std::uint8_t>(kNoteOff + channel), note, 0};
}

void CMidiSequencer::Advance(int steps)
{
    if (position == -1) position = 0;
    position += steps;
}

void CMidiSequencer::Send(const SequencerEvent& event)
{
    if (hMidiOut) hMidiOut->ShortMsg(PackShortMsg(event.status, event.data1, event.data2));
}

PlayedEvent* CMidiSequencer::Tick()
{
    PlayedList list;
    // The cursor moves before the scan, so after Clear the first Tick plays step 0.
    ++position;

    for (int t = 0; t < kMidiChannels; ++t) {
        if (muted[t] == 1) continue;
        for (auto& event : tracks[t]) {
            if (event.tick == -1) break;
            if (event.tick != position) continue;
            const int high = event.status & 0xF0;
            // Note-on and note-off take the channel's velocity setting in place of the stored
            // value.
            if (high == kNoteOff || high == kNoteOn) event.data2 = velocity[t];
            list.Append({t, event.data1, event.data2, high});
            Send(event);
        }
    }

    bool later = false;
    for (int t = 0; t < kMidiChannels && !later; ++t) {
        if (muted[t] != 0) continue;
        for (const auto& event : tracks[t]) {
            if (event.tick == -1) break;
            if (event.tick > position) {
                later = true;
                break;
            }
        }
    }
    // Added when no unmuted track has an event past this step, telling the caller the sequence has
    // run out.
    if (!later) list.Append({0, 0, 0, EndOfSequence});
    return list.Close();
}

}  // namespace sonnavet
