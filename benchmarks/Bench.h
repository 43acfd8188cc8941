// Each row times the library against a floor: the least that the platform charges for the same work.
// Absolute times swing by half under Wine, so only the ratio of short, alternating runs is judged.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace Bench
{

struct Side
{
    std::function<void()> run;
    std::function<void()> prepare = [] {}; ///< Before each run, off the clock.
};

struct Row
{
    std::string name;
    double limit;
    int repeats; ///< How often one run does the work; the times are printed per piece.
    Side library;
    Side floor;
    int rounds = 101;
};

void Measure(const Row& row);

void MeasureTransport();
void MeasureContext();

/// A side that has not done its work makes the figures worthless.
inline void Require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("a benchmark went wrong: ") + what);
}

inline std::function<void()> Repeat(int times, auto work)
{
    return [=] {
        for (int i = 0; i < times; ++i)
            work();
    };
}

} // namespace Bench
