#pragma once

#include <chrono>
#include <thread>

namespace sonnavet::test {

// For tests of things that run on threads or processes of their own: polls
// `done` every `stepMs` until it holds (true) or `seconds` have passed (false).
template <typename F>
bool PollUntil(F done, double seconds, int stepMs = 10)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

}  // namespace sonnavet::test
