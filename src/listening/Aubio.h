#pragma once

#include <memory>
#include <string>

#include <aubio/aubio.h>

namespace sonnavet {

// The functions of libaubio this program uses, looked up at run time. aubio
// links the whole of libavcodec, libavformat and their codecs (some 140 shared
// libraries); linking it would load them all at every start of the program,
// so it is opened only when listening begins.
//
// The library is opened with RTLD_NODELETE: closing the handle never unmaps
// it, so nothing that aubio or its libraries registered (exit handlers,
// thread-local destructors) can outlive its code. Every object made with
// these functions must be deleted with them, before the owner of this table
// lets it go.
class Aubio {
public:
    static constexpr const char* kLibraryName = "libaubio.so.5";

    // Opens `library` and looks up every function. Null with the reason in
    // `whyNot` (when given) when the library or one of its functions is missing.
    static std::shared_ptr<const Aubio> Load(const std::string& library, std::string* whyNot);

    ~Aubio();
    Aubio(const Aubio&) = delete;
    Aubio& operator=(const Aubio&) = delete;

    decltype(&::new_fvec) newFvec = nullptr;
    decltype(&::del_fvec) delFvec = nullptr;
    decltype(&::new_aubio_pitch) newPitch = nullptr;
    decltype(&::del_aubio_pitch) delPitch = nullptr;
    decltype(&::aubio_pitch_do) pitchDo = nullptr;
    decltype(&::aubio_pitch_set_unit) pitchSetUnit = nullptr;
    decltype(&::aubio_pitch_set_silence) pitchSetSilence = nullptr;
    decltype(&::aubio_pitch_set_tolerance) pitchSetTolerance = nullptr;
    decltype(&::aubio_pitch_get_confidence) pitchGetConfidence = nullptr;
    decltype(&::new_aubio_onset) newOnset = nullptr;
    decltype(&::del_aubio_onset) delOnset = nullptr;
    decltype(&::aubio_onset_do) onsetDo = nullptr;
    decltype(&::aubio_onset_get_last) onsetGetLast = nullptr;
    decltype(&::aubio_onset_set_threshold) onsetSetThreshold = nullptr;
    decltype(&::aubio_onset_set_silence) onsetSetSilence = nullptr;
    decltype(&::aubio_onset_set_minioi_ms) onsetSetMinioiMs = nullptr;
    decltype(&::aubio_log_set_level_function) logSetLevelFunction = nullptr;

private:
    explicit Aubio(void* handle) : handle(handle) {}

    void* handle;
};

}  // namespace sonnavet
