// Script dispatch on one view over many calls and events. The handlers read every argument by index and type,
// descend into nested arrays and objects, answer, report errors, raise, and remove themselves, others or all,
// and add new ones, while they run.
#include "DispatchHarness.h"

#include <cstring>

using namespace Nerovast;

namespace
{

void AppendWord(std::vector<uint8_t>& out, uint64_t word)
{
    const size_t at = out.size();
    out.resize(at + 8);
    std::memcpy(out.data() + at, &word, 8);
}

/// A script message as the host lays it out: name, call id, then the argument array.
std::vector<uint8_t> ComposePayload(FuzzedDataProvider& input, bool isCall)
{
    const std::string_view name = Fuzz::HandlerNames[input.ConsumeIntegralInRange<size_t>(0, 3)];
    std::vector<uint8_t> payload;
    AppendWord(payload, uint64_t(Blob::Tag::String));
    AppendWord(payload, name.size());
    payload.insert(payload.end(), name.begin(), name.end());
    payload.resize(Blob::RoundUpToWord(payload.size()), 0x0D);
    if (isCall)
    {
        AppendWord(payload, uint64_t(Blob::Tag::UInteger));
        AppendWord(payload, input.ConsumeBool() ? input.ConsumeIntegralInRange<uint32_t>(0, 3)
                                                : input.ConsumeIntegral<uint32_t>());
    }
    const std::vector<uint8_t> values =
        input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 400));
    AppendWord(payload, uint64_t(Blob::Tag::Array));
    AppendWord(payload, 16 + values.size());
    AppendWord(payload, input.ConsumeIntegralInRange<uint64_t>(0, 10));
    payload.insert(payload.end(), values.begin(), values.end());
    return payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Log::Install().Reset();
    FuzzedDataProvider input(data, size);
    {
        auto binder = std::make_unique<Fuzz::RecordingBinder>();
        Fuzz::Handlers handlers(*binder);
        for (int i = input.ConsumeIntegralInRange(0, 6); i > 0; --i)
        {
            const bool isCall = input.ConsumeBool();
            const auto name = input.ConsumeIntegral<uint8_t>(), target = input.ConsumeIntegral<uint8_t>();
            handlers.Add(isCall, name,
                         input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 32)), target);
        }

        for (int message = 0; message < 24 && input.remaining_bytes() > 0; ++message)
        {
            const bool isCall = input.ConsumeBool();
            // Mostly a well-formed message, so that handlers run; sometimes any bytes at all.
            const std::vector<uint8_t> payload =
                input.ConsumeIntegralInRange(0, 3) != 0
                    ? ComposePayload(input, isCall)
                    : input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 400));
            if (input.ConsumeIntegralInRange(0, 15) == 0)
                binder->AddError(7, "an error from outside any handler");
            handlers.Dispatch(payload, isCall);
        }
        binder.reset();
        for (const Fuzz::Handlers::Entry& entry : handlers.entries)
            FUZZ_CHECK(!entry.alive); // The binder deletes every handler it holds.
    }
    return 0;
}
