#pragma once

#include <Nerovast/Logging.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Testing
{

using Lines = std::vector<std::string>;

/// Keeps the log as lines such as "E text", beginning with the severity's letter.
class LogRecorder final : public Nerovast::Logging::ILogHandler
{
public:
    void WriteLog(Nerovast::Logging::Severity severity, const char* message, size_t length) override;
    void Assert(const char* message) override;

    /// The lines since the last call that begin with one of the letters; the others are dropped.
    Lines Take(std::string_view letters = "TDIWAE?");

    /// Warnings, failed assertions and errors.
    Lines TakeProblems() { return Take("WAE?"); }

    /// What Assert() was told since the last call.
    Lines TakeAssertions();

    /// Called with each line as it is written, on the writing thread, for a test to act at that moment.
    std::function<void(const std::string& line)> onLine;

private:
    std::mutex m_mutex;
    Lines m_lines;
    Lines m_assertions;
};

} // namespace Testing
