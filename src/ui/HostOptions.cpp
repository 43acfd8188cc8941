#include "ui/HostOptions.h"

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/Foundation/Logger.h"
#include "ui/detail/requests/SchemeTable.h"

#include <algorithm>
#include <cstdlib>

namespace Nerovast::UI
{
namespace
{

constexpr const char* EngineVersion = "28.0.1500.68";

size_t GetRecordSize(std::span<const std::byte> bytes)
{
    return sizeof(uint32_t) + bytes.size() + bytes.size() % 2;
}

/// Such tools hook Direct3D in a way that breaks texture sharing.
bool IsGraphicsDebuggerPresent()
{
    auto* getStatus = FindExport<DWORD WINAPI()>(GetModuleHandleA("d3d9"), "D3DPERF_GetStatus");
    return getStatus && getStatus() != 0 && !IsDebuggerPresent();
}

void WriteUserAgent(HostOptionsWriter& writer, const ContextSettings& context)
{
    if (context.UserAgentType == UserAgent::Chromium)
        writer.WriteOption("product-version", (std::string("Chromium/") + EngineVersion).c_str());
    else if (context.UserAgentType == UserAgent::NerovastBrowser)
        writer.WriteOption("product-version", (std::string("NerovastBrowser/") + EngineVersion).c_str());
    else if (context.UserAgentType == UserAgent::Custom && context.CustomUserAgent)
        writer.WriteOption("user-agent", context.CustomUserAgent);
    else if (context.UserAgentType == UserAgent::Custom)
        NEROVAST_LOG(Warning, "If you select a Custom User Agent, you must provide a User Agent String - "
                              "falling back to default");
}

std::string ListProtocols(const CustomSchemeList* schemes)
{
    std::string list;
    for (uint32_t i = 0; schemes && i < schemes->count; ++i)
        list.append(OrEmpty(schemes->names[i])).append(";");
    return list + OwnScheme;
}

} // namespace

bool HostOptionsWriter::WriteOption(const char* name, const wchar_t* value)
{
    return Write(name, std::as_bytes(std::span(value, std::wcslen(value) + 1)));
}

bool HostOptionsWriter::WriteOption(const char* name, const char* value)
{
    // No text has more units than bytes.
    std::wstring wide(std::strlen(value) + 1, L'\0');
    if (std::mbstowcs(wide.data(), value, wide.size()) != static_cast<size_t>(-1))
        return WriteOption(name, wide.c_str());

    NEROVAST_LOG(Warning, "Leaving out host option ", name, ": its value cannot be converted");
    return false;
}

bool HostOptionsWriter::Write(const char* name, std::span<const std::byte> value)
{
    const auto terminatedName = std::as_bytes(std::span(name, std::strlen(name) + 1));
    if (GetRecordSize(terminatedName) + GetRecordSize(value) > m_rest.size())
    {
        NEROVAST_LOG(Warning, "Leaving out host option ", name, ": it does not fit");
        return false;
    }
    WriteRecord(terminatedName);
    WriteRecord(value);
    return true;
}

void HostOptionsWriter::WriteRecord(std::span<const std::byte> bytes)
{
    StoreUnaligned(m_rest.data(), static_cast<uint32_t>(bytes.size()));
    std::ranges::copy(bytes, std::as_writable_bytes(m_rest).begin() + sizeof(uint32_t));
    m_rest = m_rest.subspan(GetRecordSize(bytes));
}

bool WriteHostOptions(HostOptionsWriter& writer, Logging::Severity logSeverity,
                      const FactorySettings& factory, const ContextSettings& context,
                      const IPC::ChannelId& channel)
{
    const auto flag = [&](const char* name, bool isSet = true) { return isSet && writer.WriteFlag(name); };
    const auto path = [&](const char* name, const wchar_t* value) {
        return value && *value && writer.WriteOption(name, value);
    };
    const auto number = [&](const char* name, auto value) {
        return writer.WriteOption(name, std::to_string(value).c_str());
    };

    number("log-severity", static_cast<uint32_t>(logSeverity));
    flag("allow-file-access-from-files");
    flag("enable-threaded-compositing");
    flag("disable-gpu-vsync");
    flag("ignore-gpu-blacklist");
    flag("disable-gpu-sandbox");
    flag("all-codecs", factory.EnableSupportForProprietaryCodecs);
    flag("nerovast-client-audio-playback", context.ClientAudioPlayback);
    writer.WriteOption("lang", "en-US");
    if (IsGraphicsDebuggerPresent())
    {
        NEROVAST_LOG(Info, "GPU debugging detected - disabling shared textures");
        flag("nerovast-force-disable-shared-textures");
    }
    if (context.DebuggerPort != -1)
        number("remote-debugging-port", context.DebuggerPort);
    flag("use-proxy", context.EnableProxy);
    flag("allow-cookies", context.AllowCookies);
    if (context.AllowCookies && context.CookiesResource)
        writer.WriteOption("cookies", context.CookiesResource);
    path("cache-path", context.CachePath);
    path("app-cache-path", context.HTML5LocalStoragePath);
    flag("generate-minidumps", factory.WriteMinidumps);
    path("minidumps-folder", factory.MinidumpFolder);
    flag("f_dis_plugin_fullscreen", context.ForceDisablePluginFullscreen);
    flag("disable-web-security", context.DisableWebSecurity);
    flag("enable-webaudio-input");
    WriteUserAgent(writer, context);

    if (!writer.WriteOption("ipc-channel1", IPC::ToText(channel.first).data()) ||
        !writer.WriteOption("ipc-channel2", IPC::ToText(channel.second).data()))
    {
        return false;
    }
    writer.WriteOption("custom-protocols", ListProtocols(context.CustomSchemes).c_str());
    if (context.DisplayAdapterID != 0)
        number("display-adapter-id", context.DisplayAdapterID);
    return true;
}

} // namespace Nerovast::UI
