#include "support/System.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace Testing
{

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& condition)
{
    const ULONGLONG deadline = GetTickCount64() + DeadlineMs;
    while (!condition())
    {
        if (GetTickCount64() > deadline)
            return false;
        SwitchToThread();
    }
    return true;
}

bool WaitFor(HANDLE object) { return WaitForSingleObject(object, DeadlineMs) == WAIT_OBJECT_0; }

std::string UniqueName()
{
    static std::atomic<unsigned> count;
    char name[32];
    std::snprintf(name, sizeof(name), "t%05lx%06x", GetCurrentProcessId(), count++);
    return name;
}

std::string Hex(std::string_view digits)
{
    std::string bytes;
    for (size_t i = digits.find_first_not_of(' '); i < digits.size();
         i = digits.find_first_not_of(' ', i + 2))
        bytes += static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
    return bytes;
}

bool MemoryExists(const std::string& name)
{
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    return mapping && CloseHandle(mapping);
}

fs::path GetBinaryFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

HANDLE StartProgram(std::string commandLine)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        GetBinaryFolder().string().c_str(), &startup, &started))
        throw std::runtime_error("cannot start " + commandLine);
    CloseHandle(started.hThread);
    return started.hProcess;
}

std::string ReadWholeFile(const fs::path& path)
{
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
}

void WriteWholeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

ScratchFolder::ScratchFolder(const fs::path& parent)
    : path(parent / UniqueName()), m_previous(fs::current_path())
{
    fs::remove_all(path);
    fs::create_directories(path);
    fs::current_path(path);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
    fs::remove_all(path, ignored);
}

} // namespace Testing
