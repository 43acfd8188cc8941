/*
 * Keeps log lines and assertion messages in two lists under one mutex, since the library may write
 * from other threads; taking a list empties it.
 */
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <utility>

namespace Testing
{

void LogRecorder::WriteLog(Nerovast::Logging::Severity severity, const char* message, size_t length)
{
    ASSERT_TRUE(length >= 1 && message[length - 1] == '\0') << "the length must count one terminator";
    // Severity 3 gives 'W', and anything from 6 up gives '?'.
    const char letter = "TDIWAE?"[std::min(static_cast<uint32_t>(severity), 6u)];
    std::string line = std::string{letter, ' '}.append(message, length - 1);
    // Runs before the lock is taken, so that the callback can call Take() without a deadlock. The
    // line is not in the list yet.
    if (onLine)
        onLine(line);
    const std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
}

void LogRecorder::Assert(const char* message)
{
    const std::lock_guard lock(m_mutex);
    m_assertions.emplace_back(message);
}

Lines LogRecorder::Take(std::string_view letters)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_lines, [&](const std::string& line) { return letters.find(line[0]) == letters.npos; });
    return std::exchange(m_lines, {});
}

Lines LogRecorder::TakeAssertions()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_assertions, {});
}

} // namespace Testing
