#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "listening/HeardNote.h"

namespace sonnavet {

// What was heard since the last report.
struct Hearing {
    std::vector<HeardNote> notes;     // settled notes, in onset order
    std::int64_t heardUntilNs = 0;    // all sound up to this time has been listened to
    double pitchHz = 0;               // the steady pitch sounding now (for the tuner); 0 = none
};

// The player, heard: a microphone (or a recording played as one) and a note
// detector, working off the user-interface thread.
class NoteSource {
public:
    using HeardFunction = std::function<void(const Hearing&)>;

    virtual ~NoteSource() = default;
    // Starts listening; `heard` is called on the user-interface thread, a few
    // dozen times a second. False, with a reason for the player, when there is
    // nothing to listen with.
    virtual bool Start(HeardFunction heard, std::string* whyNot) = 0;
    // Stops listening; `heard` is not called after it returns.
    virtual void Stop() = 0;
    // A judged step begins: its first step is heard at `firstStepNs` (a
    // recording played as the microphone starts from its beginning then), and
    // its count-in clicks at `clickNs`, so they are not taken for notes.
    virtual void BeginTake(std::int64_t firstStepNs, const std::vector<std::int64_t>& clickNs) = 0;
    // Whether the next notes are sung rather than played on the guitar.
    virtual void SetSinging(bool singing) { (void)singing; }
};

}  // namespace sonnavet
