// The blob reader: reads of every kind in an order that the input chooses, over the rest of the input, and a
// walk of every value with the blob layer's own iterators. Nothing that any read hands out may lie outside.
#include "Harness.h"

using namespace Nerovast;

namespace
{

bool Inside(Blob::Bytes part, Blob::Bytes whole)
{
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Log& log = Fuzz::Log::Install();
    log.Reset();

    FuzzedDataProvider input(data, size);
    const std::string program = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 32));
    const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
    const Blob::Bytes stream(bytes);

    Blob::BlobReader reader(stream);
    for (const char step : program)
    {
        const Blob::Item next = reader.Peek();
        FUZZ_CHECK(Inside(next.GetBytes(), stream));
        const size_t errorsBefore = log.errors;
        bool read = false;
        switch (static_cast<uint8_t>(step) % 8)
        {
        case 0:
        {
            bool value = false;
            read = reader.ReadBoolean(value);
            Fuzz::Sink::Take(value);
            break;
        }
        case 1:
        {
            int32_t value = 7;
            read = reader.ReadInteger(value);
            FUZZ_CHECK(read || value == 7);
            Fuzz::Sink::Take(value);
            break;
        }
        case 2:
        {
            uint32_t value = 7;
            read = reader.ReadUInteger(value);
            FUZZ_CHECK(read || value == 7);
            Fuzz::Sink::Take(value);
            break;
        }
        case 3:
        {
            uint8_t value = 7;
            read = reader.ReadUByte(value);
            FUZZ_CHECK(read || value == 7);
            Fuzz::Sink::Take(value);
            break;
        }
        case 4:
        {
            std::string_view text = "unchanged";
            read = reader.ReadString(text);
            FUZZ_CHECK(read || text == "unchanged");
            if (read)
                FUZZ_CHECK(Inside({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, stream));
            Fuzz::Sink::Take(text);
            break;
        }
        case 5:
        {
            Blob::Bytes units;
            read = reader.ReadWideString(units);
            FUZZ_CHECK(Inside(units, stream) && units.size() % 2 == 0);
            Fuzz::Sink::Take(units);
            break;
        }
        case 6:
        {
            uint64_t count = 7;
            read = reader.ReadArrayHeader(count);
            FUZZ_CHECK(read || count == 7);
            Fuzz::Sink::Take(count);
            break;
        }
        default:
            Fuzz::WalkItem(next);
            Fuzz::Sink::Take(Blob::GetValueSize(next.GetTag(), next.GetWord()));
            continue;
        }
        // A read that fails says why; one that succeeds moves on, and says nothing.
        FUZZ_CHECK(read == (log.errors == errorsBefore));
        FUZZ_CHECK(read != (reader.Peek().GetBytes().data() == next.GetBytes().data() &&
                            reader.Peek().GetBytes().size() == next.GetBytes().size()) ||
                   next.GetBytes().empty());
    }

    // Every value of the rest, whatever it holds.
    for (Blob::BlobIterator value(stream); value; value.Next())
        Fuzz::WalkItem(value.Get());
    return 0;
}
