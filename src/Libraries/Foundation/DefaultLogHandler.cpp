/*
 * Turns log messages into stamped lines and writes them to a file, under the name given or else in
 * a fallback folder. LoggingScope starts the logger with the caller's handler or builds the
 * default one, and shuts the logger down at its end. The default handler formats into one shared
 * buffer, so its mutex covers both formatting and writing.
 */
#include "Libraries/Foundation/DefaultLogHandler.h"

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/Foundation/Memory.h"

#include <shlobj.h>

#include <chrono>
#include <iostream>

namespace Nerovast::UI
{
namespace
{

namespace fs = std::filesystem;
using Logging::Severity;

char GetLetter(Severity severity)
{
    constexpr std::string_view letters = "TDIWAE";
    const auto index = static_cast<uint32_t>(severity);
    return index < letters.size() ? letters[index] : '?';
}

fs::path GetLocalAppDataFolder()
{
    const HMODULE shell = GetModuleHandleW(L"shell32.dll");
    // Looked up at run time, with the older SHGetFolderPathW for when it is not found. If the
    // newer call itself fails, the path is empty and the older one is not tried.
    if (auto* getKnownFolder = FindExport<decltype(SHGetKnownFolderPath)>(shell, "SHGetKnownFolderPath"))
    {
        wchar_t* text = nullptr;
        // Runs after the returned path has copied the string, and on failure too, as the shell
        // call requires.
        const ScopeExit freeText([&] { CoTaskMemFree(text); });
        return SUCCEEDED(getKnownFolder(FOLDERID_LocalAppData, 0, nullptr, &text)) ? text : L"";
    }

    wchar_t text[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, text)) ? text : L"";
}

} // namespace

std::string_view UISystemLogHandlerBase::FormatLine(Severity severity, const char* message, size_t length)
{
    using namespace std::chrono;
    const auto now = floor<microseconds>(system_clock::now());
    const hh_mm_ss time(now - floor<days>(now));

    Logging::LogStream& line = m_lineStream;
    const auto field = [&](char separator, int32_t digits, int64_t value) {
        line.Put(separator).SetWidth(digits);
        line << value;
    };

    line.Reset();
    line << GetCurrentThreadId();
    const char fill = line.SetFill('0');
    field(' ', 2, time.hours().count());
    field(':', 2, time.minutes().count());
    field(':', 2, time.seconds().count());
    field('.', 6, time.subseconds().count());
    line.SetFill(fill);
    line << ' ' << GetLetter(severity) << " | ";
    // Drops the message's last character, so a length of 5 writes 4. The length must be at least
    // 1, as 0 would wrap to a huge size.
    line.Write(message, length - 1);
    return {line.GetData(), line.GetLength()};
}

UISystemDefaultLogHandler::UISystemDefaultLogHandler(const fs::path& fileName, const fs::path& folder,
                                                     bool echo)
    : m_file(fileName, std::ios::binary), m_echo(echo)
{
    if (m_file.is_open())
        return;

    std::error_code error;
    if (!fs::exists(folder, error) && !fs::create_directories(folder, error))
    {
        std::cerr << "Unable to create writable folder for log file!" << std::endl;
        return;
    }

    // Keeps the bare name, since joining an absolute path would replace the folder. If this fails
    // too, writes to the file do nothing and only the echo remains.
    m_file.open(folder / fileName.filename(), std::ios::binary);
    if (!m_file.is_open())
        std::cerr << "Unable to create log file in supposedly writable folder!" << std::endl;
}

void UISystemDefaultLogHandler::WriteLog(Severity severity, const char* message, size_t length)
{
    const std::lock_guard lock(m_mutex);
    const std::string_view line = FormatLine(severity, message, length);
    m_file << line << std::endl;
    if (m_echo)
        std::cerr << line << std::endl;
}

// Goes to the file alone, without stamp or echo. The mutex is not recursive, so this must not be
// called by a thread that is inside WriteLog.
void UISystemDefaultLogHandler::Assert(const char* message)
{
    const std::lock_guard lock(m_mutex);
    m_file << "ASSERT: " << message << std::endl;
}

fs::path GetWritableLogFolder()
{
    const fs::path localAppData = GetLocalAppDataFolder();
    if (localAppData.empty())
    {
        std::cerr << "Unable to find a writable location!" << std::endl;
        return {};
    }
    return localAppData / L"Halvarde" / L"NerovastUI";
}

LoggingScope::LoggingScope(Severity threshold, Logging::ILogHandler* handler)
{
    // Noted before the pointer is overwritten below. After release() this scope keeps no pointer
    // to the new handler.
    const bool useDefault = !handler;
    if (useDefault)
    {
        handler = TryMake<UISystemDefaultLogHandler>(NEROVAST_TAG("DefaultLogHandler"), L"Nerovast_UI.log",
                                                     GetWritableLogFolder(), true)
                      .release();
    }
    Logging::Logger::Initialize(threshold, handler, useDefault);
}

LoggingScope::~LoggingScope() { Logging::Logger::Shutdown(); }

} // namespace Nerovast::UI
