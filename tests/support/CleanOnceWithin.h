#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace sonnavet::test {

// This machine, a shared virtual one, stalls now and then for up to 100-250 ms
// (measured with a 2 ms sleep loop), longer than a sound server's buffer; the
// server's own thread stalls too. A stall inside the few seconds one check of
// real sound records can cost a dropout or a cut tone that says nothing about
// the program. So such a check runs up to `attempts` times and must come out
// clean once: `attempt` returns what went wrong, empty when nothing did. The
// failed attempts are printed. bench/run counts dropouts over minutes.
template <typename Attempt>
void CleanOnceWithin(int attempts, Attempt attempt)
{
    std::string failed;
    for (int i = 1; i <= attempts; ++i) {
        const std::string problems = attempt();
        if (problems.empty()) {
            if (!failed.empty()) std::printf("clean at attempt %d after:\n%s", i, failed.c_str());
            return;
        }
        failed += "attempt " + std::to_string(i) + ":" + problems + "\n";
    }
    ADD_FAILURE() << failed;
}

}  // namespace sonnavet::test
