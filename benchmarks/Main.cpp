// Prints `name ratio limit` and the two times for each row, and fails when a ratio is over its limit.
// With --brief it only shows that the rows still work, and judges no time.
#include "Bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

bool isBrief = false;
bool isOverLimit = false;

double TimeInMicroseconds(const Bench::Side& side)
{
    side.prepare();
    const auto start = std::chrono::steady_clock::now();
    side.run();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

} // namespace

void Bench::Measure(const Row& row)
{
    const int warmUps = isBrief ? 0 : 3;
    std::vector<double> library, floor, ratios;
    for (int round = -warmUps; round < (isBrief ? 1 : row.rounds); ++round)
    {
        const double ours = TimeInMicroseconds(row.library), theirs = TimeInMicroseconds(row.floor);
        if (round >= 0)
        {
            library.push_back(ours / row.repeats);
            floor.push_back(theirs / row.repeats);
            ratios.push_back(ours / theirs);
        }
    }

    const double ratio = Median(ratios);
    const bool isOver = !isBrief && ratio > row.limit;
    isOverLimit |= isOver;
    std::printf("%-20s %8.4f %6.2f   %10.3f us against %10.3f us%s\n", row.name.c_str(), ratio, row.limit,
                Median(library), Median(floor), isOver ? "   OVER THE LIMIT" : "");
    std::fflush(stdout);
}

int main(int count, char** arguments)
try
{
    isBrief = count > 1 && std::string_view(arguments[1]) == "--brief";
    std::printf("%-20s %8s %6s   %13s against %13s\n", "row", "ratio", "limit", "the library", "the floor");
    Bench::MeasureTransport();
    Bench::MeasureContext();
    return isOverLimit ? 1 : 0;
}
catch (const std::exception& error)
{
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
}
