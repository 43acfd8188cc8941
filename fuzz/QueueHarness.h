// Both queue targets: one queue in the stand-in shared memory, its two ends, and the header as the other
// process sees it.
#pragma once

#include "Harness.h"
#include "Libraries/IPC/Detail/SMDataQueue.h"
#include "SharedMemoryShim.h"

#include <optional>
#include <string>

namespace Nerovast::Fuzz
{

using Detail::NodeDescriptor;
using Detail::QueueHeader;

struct QueueEnds
{
    /// The side that creates the queue comes first, as it does between the library and the host.
    explicit QueueEnds(bool producerCreates) : name(MakeName())
    {
        if (producerCreates)
        {
            producer.emplace(name.c_str(), true);
            consumer.emplace(name.c_str(), false);
        }
        else
        {
            consumer.emplace(name.c_str(), true);
            producer.emplace(name.c_str(), false);
        }
        FUZZ_CHECK(producer->IsAttached() && consumer->IsAttached());
    }

    ~QueueEnds()
    {
        consumer.reset();
        producer.reset();
        FUZZ_CHECK(CountSharedMemory() == 0);
    }

    std::span<uint8_t> GetHeader() const { return FindSharedMemory(name.c_str()); }

    std::span<uint8_t> GetSegment(uint32_t index) const
    {
        return FindSharedMemory((name + "_" + std::to_string(index)).c_str());
    }

    static std::string MakeName()
    {
        static uint64_t counter = 0;
        return "fuzzed-queue-" + std::to_string(++counter);
    }

    std::string name;
    std::optional<Detail::SMDataQueueProducer> producer;
    std::optional<Detail::SMDataQueueConsumer> consumer;
};

} // namespace Nerovast::Fuzz
