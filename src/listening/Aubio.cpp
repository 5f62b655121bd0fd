/*
 * Opens the aubio shared library at run time and fills a table of function pointers from it, so
 * the listening code reaches aubio only through the returned object. Load returns either a
 * complete table or null with a reason. The table owns the dlopen handle and closes it when the
 * last shared_ptr to it goes.
 */
#include "listening/Aubio.h"

#include <type_traits>

#include <dlfcn.h>

namespace sonnavet {

namespace {

// aubio prints its warnings and errors to stderr; the detector checks what
// the calls return instead.
void Quiet(sint_t, const char_t*, void*) {}

}  // namespace

std::shared_ptr<const Aubio> Aubio::Load(const std::string& library, std::string* whyNot)
{
    auto fail = [&](const std::string& reason) {
        if (whyNot) *whyNot = reason;
        return nullptr;
    };
    // Clears any earlier loader error, so the text read after a failed dlopen belongs to this
    // call.
    dlerror();
    // RTLD_NOW resolves all of the library's symbols here rather than at a first call; RTLD_LOCAL
    // keeps them out of the global namespace.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* error = dlerror();
        return fail("The note detection library " + library + " could not be loaded (" +
                    (error ? error : "unknown error") + "); install the package libaubio5.");
    }
    // Wrapped at once, so every failure return below drops it and the destructor closes the
    // handle.
    std::shared_ptr<Aubio> aubio(new Aubio(handle));

    std::string missing;
    // Casts each dlsym result to the member's own pointer type and keeps only the first missing
    // name, so the message names one function even when several are absent.
    auto find = [&](auto& function, const char* name) {
        using Function = std::remove_reference_t<decltype(function)>;
        function = reinterpret_cast<Function>(dlsym(handle, name));
        if (!function && missing.empty()) missing = name;
    };
    find(aubio->newFvec, "new_fvec");
    find(aubio->delFvec, "del_fvec");
    find(aubio->newPitch, "new_aubio_pitch");
    find(aubio->delPitch, "del_aubio_pitch");
    find(aubio->pitchDo, "aubio_pitch_do");
    find(aubio->pitchSetUnit, "aubio_pitch_set_unit");
    find(aubio->pitchSetSilence, "aubio_pitch_set_silence");
    find(aubio->pitchSetTolerance, "aubio_pitch_set_tolerance");
    find(aubio->pitchGetConfidence, "aubio_pitch_get_confidence");
    find(aubio->newOnset, "new_aubio_onset");
    find(aubio->delOnset, "del_aubio_onset");
    find(aubio->onsetDo, "aubio_onset_do");
    find(aubio->onsetGetLast, "aubio_onset_get_last");
    find(aubio->onsetSetThreshold, "aubio_onset_set_threshold");
    find(aubio->onsetSetSilence, "aubio_onset_set_silence");
    find(aubio->onsetSetMinioiMs, "aubio_onset_set_minioi_ms");
    find(aubio->logSetLevelFunction, "aubio_log_set_level_function");
    if (!missing.empty())
        return fail("The note detection library " + library + " lacks the function " + missing +
                    "; it is not aubio 0.4.");

    // Sends every log level to the silent handler.
    for (sint_t level : {AUBIO_LOG_ERR, AUBIO_LOG_WRN, AUBIO_LOG_INF, AUBIO_LOG_MSG, AUBIO_LOG_DBG})
        aubio->logSetLevelFunction(level, Quiet, nullptr);
    return aubio;
}

Aubio::~Aubio()
{
    dlclose(handle);
}

}  // namespace sonnavet
