#pragma once

#include "Libraries/Foundation/Logger.h"

#include <filesystem>
#include <fstream>
#include <mutex>

namespace Nerovast::UI
{

/// Knows what a line of the log looks like: `4660 13:05:09.000731 I | text`.
class UISystemLogHandlerBase : public Logging::ILogHandler
{
protected:
    /// The result is valid until the next call.
    std::string_view FormatLine(Logging::Severity severity, const char* message, size_t length);

private:
    char m_lineBuffer[2048];
    Logging::LogStream m_lineStream{m_lineBuffer, sizeof(m_lineBuffer)};
};

/// Writes the log to `fileName` or, where that cannot be made, to a file of that name in `folder`.
class UISystemDefaultLogHandler final : public UISystemLogHandlerBase
{
public:
    UISystemDefaultLogHandler(const std::filesystem::path& fileName, const std::filesystem::path& folder,
                              bool echo);

    void WriteLog(Logging::Severity severity, const char* message, size_t length) override;
    void Assert(const char* message) override;

private:
    std::mutex m_mutex;
    std::ofstream m_file;
    const bool m_echo;
};

/// The user's own folder for the log; empty when Windows names none.
std::filesystem::path GetWritableLogFolder();

/// Keeps the process-wide logger up, writing to `handler` or, when that is null, to the log file.
class LoggingScope : Pinned
{
public:
    LoggingScope(Logging::Severity threshold, Logging::ILogHandler* handler);
    ~LoggingScope();
};

} // namespace Nerovast::UI
