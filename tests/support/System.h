// Small conveniences over Windows and the file system.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

namespace Testing
{

/// No test waits longer than this for anything.
constexpr DWORD DeadlineMs = 30'000;

/// Polls until the condition holds; false when the deadline passes first.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& condition);

[[nodiscard]] bool WaitFor(HANDLE object);

/// A name that no test running beside this one uses, already in its first twelve characters.
std::string UniqueName();

/// The bytes that pairs of hexadecimal digits spell; blanks between them are ignored.
std::string Hex(std::string_view digits);

bool MemoryExists(const std::string& name);

/// The folder of the test's executable, where everything else that was built lies too.
std::filesystem::path GetBinaryFolder();

/// Starts a program of that folder, in it. The caller closes the handle of the process.
HANDLE StartProgram(std::string commandLine);

std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);

/// An empty folder that is the working directory while it lives.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~ScratchFolder();

    const std::filesystem::path path;

private:
    const std::filesystem::path m_previous;
};

} // namespace Testing
