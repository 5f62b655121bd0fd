#include "platform/qt/QtFontWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace sonnavet {

std::jthread ReadFontConfigurationInBackground()
{
    // FcInit loads the configuration once per process; Qt's font database
    // then finds it ready.
    return std::jthread([] { FcInit(); });
}

}  // namespace sonnavet
