#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <vector>

#include "tests/fluidsynth/AudioAnalysis.h"

namespace sonnavet::test {

// A control of the running program's window, found by its identifier.
inline QWidget* Control(int id)
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QStringLiteral("control%1").arg(id)) return w;
    return nullptr;
}

inline QAbstractButton* Button(int id) { return qobject_cast<QAbstractButton*>(Control(id)); }

// Times (ms) where the level jumps: 5 ms windows whose RMS rises above four
// times the window before and above an absolute floor.
inline std::vector<double> Onsets(const std::vector<float>& mono, int rate, double fromMs, double toMs)
{
    std::vector<double> onsets;
    const double window = 5;
    auto rms = [&](double a, double b) {
        return Rms(mono, static_cast<std::size_t>(a * rate / 1000), static_cast<std::size_t>(b * rate / 1000));
    };
    double previous = rms(fromMs - window, fromMs);
    for (double t = fromMs; t + window <= toMs; t += window) {
        const double level = rms(t, t + window);
        if (level > 0.003 && level > 4 * previous && (onsets.empty() || t - onsets.back() > 60)) onsets.push_back(t);
        previous = level;
    }
    return onsets;
}

// An onset found by Onsets, to the sample: where the sound first reaches a
// fifth of its peak in the 40 ms after the onset's window began. The same
// sound played twice is found at the same point of its attack.
inline double PreciseOnsetMs(const std::vector<float>& mono, int rate, double coarseMs)
{
    const auto begin = static_cast<std::size_t>(std::max(0.0, coarseMs - 10) * rate / 1000);
    const auto end = std::min(mono.size(), static_cast<std::size_t>((coarseMs + 40) * rate / 1000));
    float peak = 0;
    for (std::size_t i = begin; i < end; ++i) peak = std::max(peak, std::abs(mono[i]));
    for (std::size_t i = begin; i < end; ++i)
        if (std::abs(mono[i]) >= 0.2f * peak) return i * 1000.0 / rate;
    return coarseMs;
}

}  // namespace sonnavet::test
