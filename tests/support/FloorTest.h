#pragma once

#include "Libraries/Foundation/Logger.h"
#include "Libraries/Foundation/Memory.h"
#include "support/CheckingAllocator.h"
#include "support/LogRecorder.h"
#include "support/Matchers.h"
#include "support/System.h"

namespace Testing
{

/// Fixture for tests of the library's internals: the checking allocator and a recorded log.
/// A problem in the log that the test has not taken fails it.
class FloorTest : public Test
{
protected:
    FloorTest()
    {
        Nerovast::MemoryManagement::InstallAllocator(allocator);
        Nerovast::Logging::Logger::Initialize(Nerovast::Logging::Severity::Trace, &log, false);
    }

    ~FloorTest() override
    {
        EXPECT_THAT(log.TakeProblems(), IsEmpty());
        Nerovast::Logging::Logger::Shutdown();
        Nerovast::MemoryManagement::RestoreDefaultAllocator();
    }

    size_t CountAllocations(const std::function<void()>& work)
    {
        const size_t before = allocator.GetStatistics().requests;
        work();
        return allocator.GetStatistics().requests - before;
    }

    CheckingAllocator allocator;
    LogRecorder log;
};

} // namespace Testing
