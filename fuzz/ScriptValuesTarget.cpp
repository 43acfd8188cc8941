// Script values and the argument table that script dispatch lends: the arguments of several messages in a
// row, each in the view's shared table, one of them lent again while it is out, each walked through the
// game's interface. Each element must be exactly the value that the blob layer finds at its place.
#include "Binding/ValueAccess.h"
#include "Harness.h"

#include <memory>
#include <optional>
#include <vector>

using namespace Nerovast;
using Access = UI::Detail::ValueAccess;

namespace
{

struct Message
{
    std::vector<uint8_t> bytes;
    uint64_t count;
};

Message TakeMessage(FuzzedDataProvider& input)
{
    // Claimed counts are mostly near the truth, and sometimes far from it.
    const uint64_t count = input.ConsumeBool() ? input.ConsumeIntegralInRange<uint64_t>(0, 12)
                                               : input.ConsumeIntegral<uint64_t>();
    return {input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 512)), count};
}

bool SameBytes(Blob::Bytes left, Blob::Bytes right)
{
    return left.data() == right.data() && left.size() == right.size();
}

void CheckArguments(const UI::Array& arguments, const Message& message)
{
    const Blob::Bytes values(message.bytes);
    size_t index = 0;
    for (Blob::BlobIterator element(values); element && index < message.count; element.Next(), ++index)
    {
        FUZZ_CHECK(index < arguments.GetSize());
        FUZZ_CHECK(SameBytes(Access::GetItem(arguments[index]).GetBytes(), element.Get().GetBytes()));
    }
    FUZZ_CHECK(arguments.GetSize() == index);
    FUZZ_CHECK(arguments[index].GetType() == UI::ValueType::Null);
    for (size_t i = 0; i < arguments.GetSize(); ++i)
        Fuzz::WalkValue(arguments[i]);
    Fuzz::WalkValue(arguments[static_cast<size_t>(message.count)]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Log::Install().Reset();
    FuzzedDataProvider input(data, size);

    // Now and then the game's allocator runs dry: a table that cannot be had costs time, and loses nothing.
    std::optional<Fuzz::AllocationBudget> budget;
    if (input.ConsumeIntegralInRange(0, 3) == 0)
        budget.emplace(input.ConsumeIntegralInRange<size_t>(0, 16));

    // Kept for the whole input, as a view keeps it for all its messages.
    const auto table = std::make_unique<UI::ArgumentTable>();
    while (input.remaining_bytes() > 0)
        try
        {
            const Message message = TakeMessage(input);
            const Blob::Array sequence{message.bytes, message.count};
            const UI::LentArguments lent(*table, sequence);
            CheckArguments(lent.Get(), message);

            // A message that arrives while this one is handled, and the same arguments as a value of their
            // own.
            if (input.ConsumeBool())
            {
                const Message inner = TakeMessage(input);
                const UI::LentArguments nested(*table, {inner.bytes, inner.count});
                CheckArguments(nested.Get(), inner);
                CheckArguments(lent.Get(), message);
            }
            const UI::Array own = Access::MakeArray(sequence);
            CheckArguments(own, message);
            CheckArguments(UI::Array(own), message);
        }
        catch (const std::bad_alloc&)
        {
            // The key cache of an object is a container, which raises when it gets no memory.
            FUZZ_CHECK(budget.has_value());
        }
    budget.reset();

    // The same reader that a script message is read with.
    const std::vector<uint8_t> rest(data, data + size);
    Blob::BlobReader reader(rest);
    const UI::Array fromReader = UI::ArrayFromReader(reader);
    for (size_t i = 0; i <= fromReader.GetSize(); ++i)
        Fuzz::WalkValue(fromReader[i]);
    return 0;
}
