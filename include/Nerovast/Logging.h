#pragma once

#include <Nerovast/Compiler.h>

#include <cstddef>
#include <cstdint>

namespace Nerovast::Logging
{

/// Lines relayed from the host carry the host's level unchanged, which may lie above Error.
enum class Severity : int32_t
{
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    AssertFailure = 4,
    Error = 5,
};

/// Receives the library's log. It is called from every thread on which the game calls the library, possibly
/// at the same time, and must not call the library itself.
class NEROVAST_API ILogHandler
{
public:
    ILogHandler();
    ILogHandler(const ILogHandler&);
    ILogHandler& operator=(const ILogHandler&);
    virtual ~ILogHandler();

    /// One line of UTF-8. `length` counts the terminating NUL too, and is at most 1024.
    virtual void WriteLog(Severity severity, const char* message, size_t length) = 0;

    /// The short text of a failed check, whatever the threshold. The library carries on afterwards.
    virtual void Assert(const char* message) = 0;
};

} // namespace Nerovast::Logging
