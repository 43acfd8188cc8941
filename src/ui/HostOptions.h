// The block of shared memory from which the host reads its options when it starts.
#pragma once

#include "Libraries/IPC/ChannelId.h"

#include <Nerovast/Factory.h>
#include <Nerovast/ViewContext.h>

#include <span>

namespace Nerovast::UI
{

/// Writes options as pairs of records, each a 32-bit size and that many bytes: an 8-bit name, padded to an
/// even size, and a UTF-16 value. The zeros of the fresh block end the list.
///
/// An option is written whole or not at all, since half of one would make the host misread all that follow.
/// Each operation returns false, with a warning in the log, for one that is left out.
class HostOptionsWriter
{
public:
    explicit HostOptionsWriter(std::span<uint8_t> block) : m_rest(block) {}

    bool WriteFlag(const char* name) { return Write(name, {}); }
    bool WriteOption(const char* name, const wchar_t* value);

    /// Converted as the C runtime's current locale says.
    bool WriteOption(const char* name, const char* value);

private:
    bool Write(const char* name, std::span<const std::byte> value);
    void WriteRecord(std::span<const std::byte> bytes);

    std::span<uint8_t> m_rest;
};

/// False when the names of the channel did not fit, without which the host could never connect.
bool WriteHostOptions(HostOptionsWriter& writer, Logging::Severity logSeverity,
                      const FactorySettings& factory, const ContextSettings& context,
                      const IPC::ChannelId& channel);

} // namespace Nerovast::UI
