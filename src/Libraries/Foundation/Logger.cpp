#include "Libraries/Foundation/Logger.h"

#include "Libraries/Foundation/Memory.h"

namespace Nerovast::Logging
{
namespace
{

// Ended by Shutdown() alone: when the process exits, the game's allocator may be gone already.
constinit Logger* CurrentLogger = nullptr;

} // namespace

ILogHandler::ILogHandler() = default;
ILogHandler::ILogHandler(const ILogHandler&) = default;
ILogHandler& ILogHandler::operator=(const ILogHandler&) = default;
ILogHandler::~ILogHandler() = default;

StreamCache::StreamCache()
{
    for (Slot& slot : m_slots)
        Release(&slot);
}

StreamCache::Slot* StreamCache::Acquire()
{
    for (;;)
    {
        Head head = m_head.load();
        if (head.slot == NoSlot)
            continue;
        Slot& slot = m_slots[head.slot];
        if (m_head.compare_exchange_weak(head, {slot.next.load(), head.changes + 1}))
            return &slot;
    }
}

void StreamCache::Release(Slot* slot)
{
    const auto index = static_cast<uint32_t>(slot - m_slots.data());
    Head head = m_head.load();
    do
        slot->next.store(head.slot);
    while (!m_head.compare_exchange_weak(head, {index, head.changes + 1}));
}

void Logger::Initialize(Severity threshold, ILogHandler* handler, bool ownsHandler)
{
    Shutdown();
    if (!handler)
        return;

    CurrentLogger = TryMake<Logger>(NEROVAST_TAG("Logger"), *handler, ownsHandler).release();
    if (CurrentLogger)
        Detail::Threshold = static_cast<int64_t>(threshold);
    else if (ownsHandler)
        Deleter()(handler);
}

void Logger::Shutdown()
{
    Detail::Threshold = Detail::Silent;
    const Owned<Logger> ending(std::exchange(CurrentLogger, nullptr));
}

Logger::~Logger()
{
    if (m_ownsHandler)
        Deleter()(&m_handler);
}

void Logger::Write(Severity severity, const char* message, size_t length)
{
    m_handler.WriteLog(severity, message, length);
}

bool Logger::Assert(const char* message)
{
    m_handler.Assert(message);
    return false;
}

Logger* GetLogger() { return CurrentLogger; }

} // namespace Nerovast::Logging
