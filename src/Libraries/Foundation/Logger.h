#pragma once

#include "Libraries/Foundation/LogStream.h"

#include <Nerovast/Logging.h>

#include <array>
#include <atomic>

/// Writes the pieces as one line. Below the threshold, or without a logger, none of them is evaluated.
#define NEROVAST_LOG(severity, ...)                                                                          \
    (::Nerovast::Logging::IsEnabled(::Nerovast::Logging::Severity::severity)                                 \
         ? ::Nerovast::Logging::Log(::Nerovast::Logging::Severity::severity, __VA_ARGS__)                    \
         : void())

namespace Nerovast::Logging
{

/// A lock-free stack of the streams that statements borrow.
class StreamCache : Pinned
{
public:
    struct Slot
    {
        char buffer[1024];
        LogStream stream{buffer, sizeof(buffer)};
        std::atomic<uint32_t> next;
    };

    StreamCache();

    /// Spins while every slot is lent out.
    Slot* Acquire();
    void Release(Slot* slot);

private:
    static constexpr uint32_t NoSlot = UINT32_MAX;

    // The counter makes a pop fail when the top slot left and came back meanwhile, with another successor.
    // Naming the slot by index lets the pair fit an ordinary 64-bit exchange.
    struct alignas(8) Head
    {
        uint32_t slot;
        uint32_t changes;
    };
    static_assert(std::atomic<Head>::is_always_lock_free);

    std::atomic<Head> m_head{{NoSlot, 0}};
    std::array<Slot, 2> m_slots;
};

/// Borrows an empty stream for one statement.
class ScopedLogStream : Pinned
{
public:
    explicit ScopedLogStream(StreamCache& cache) : m_cache(cache), m_slot(cache.Acquire())
    {
        m_slot->stream.Reset();
    }
    ~ScopedLogStream() { m_cache.Release(m_slot); }

    LogStream& GetStream() { return m_slot->stream; }

private:
    StreamCache& m_cache;
    StreamCache::Slot* m_slot;
};

class Logger : Pinned
{
public:
    /// Replaces the process-wide logger; leaves none when there is no memory for it.
    /// An owned handler must come from Make(), and ends with the logger.
    static void Initialize(Severity threshold, ILogHandler* handler, bool ownsHandler);
    static void Shutdown();

    Logger(ILogHandler& handler, bool ownsHandler) : m_handler(handler), m_ownsHandler(ownsHandler) {}
    ~Logger();

    template <class... Pieces>
    void Log(Severity severity, const Pieces&... pieces)
    {
        ScopedLogStream scope(m_streams);
        LogStream& stream = scope.GetStream();
        (stream << ... << pieces).Put('\0');
        Write(severity, stream.GetData(), stream.GetLength());
    }

    void Write(Severity severity, const char* message, size_t length);
    bool Assert(const char* message);

private:
    ILogHandler& m_handler;
    const bool m_ownsHandler;
    StreamCache m_streams;
};

/// Null before Logger::Initialize() and after Logger::Shutdown().
Logger* GetLogger();

namespace Detail
{
// Kept beside the logger, and above every severity while there is none: filtering is one comparison.
inline constexpr int64_t Silent = INT64_MAX;
inline constinit int64_t Threshold = Silent;
} // namespace Detail

inline bool IsEnabled(Severity severity) { return static_cast<int64_t>(severity) >= Detail::Threshold; }

/// A statement whose severity is known only at run time. Otherwise use NEROVAST_LOG.
template <class... Pieces>
NEROVAST_COLD void Log(Severity severity, const Pieces&... pieces)
{
    if (IsEnabled(severity))
        GetLogger()->Log<std::decay_t<const Pieces>...>(severity, pieces...);
}

/// Reports a failed check and its details. Returns the check's result: false.
template <class... Details>
NEROVAST_COLD bool ReportAssertion(const char* text, const Details&... details)
{
    NEROVAST_LOG(AssertFailure, "Assert failure: ", text, ' ', details...);
    Logger* logger = GetLogger();
    return logger && logger->Assert(text);
}

} // namespace Nerovast::Logging

namespace Nerovast
{
using Logging::ReportAssertion;
}
