#include "Libraries/Foundation/Process.h"

#include "Libraries/Foundation/Logger.h"

#include <ostream>

namespace Nerovast
{
namespace
{

/// Returns the beginning of the complaint when a step fails, with the reason in GetLastError().
const char* TieToJob(ProcessHandles& child)
{
    child.job.reset(CreateJobObjectA(nullptr, nullptr));
    const HANDLE job = child.job.get();
    if (!job)
        return "Job object creation failed with error code ";

    JOBOBJECT_BASIC_LIMIT_INFORMATION basic{};
    if (!QueryInformationJobObject(job, JobObjectBasicLimitInformation, &basic, sizeof(basic), nullptr))
        return "Unable to query basic limit info for job object; error code ";
    basic.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;

    // Windows takes that limit only as part of the extended record.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits), nullptr))
        return "Unable to query extended limit info for job object; error code ";
    limits.BasicLimitInformation = basic;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
        return "Unable to set job object properties; error code ";

    if (!AssignProcessToJobObject(job, child.process.get()))
        return "Assigning host process to job object failed with error code ";
    return nullptr;
}

} // namespace

ProcessHandles StartProcess(const wchar_t* workingDirectory, wchar_t* commandLine, bool useJob,
                            std::wostream& log)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    const auto create = [&](DWORD flags) -> DWORD {
        return CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, flags, nullptr, workingDirectory,
                              &startup, &started)
                   ? ERROR_SUCCESS
                   : GetLastError();
    };

    DWORD error = create(useJob ? CREATE_BREAKAWAY_FROM_JOB : 0);
    if (error == ERROR_ACCESS_DENIED && useJob)
    {
        log << "Unable to create process using the CREATE_BREAKAWAY_FROM_JOB flag, trying without it.";
        error = create(0);
    }
    if (error != ERROR_SUCCESS)
    {
        log << "Starting process \"" << commandLine << "\" failed with error code " << error;
        return {};
    }

    CloseHandle(started.hThread);
    ProcessHandles child;
    child.process.reset(started.hProcess);
    if (const char* complaint = useJob ? TieToJob(child) : nullptr)
    {
        error = GetLastError();
        log << complaint << error;
    }
    return child;
}

bool IsRunningUnderWine()
{
    const HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll)
        return false;
    const ScopeExit freeLibrary([&] { FreeLibrary(ntdll); });

    auto* getVersion = FindExport<const char*()>(ntdll, "wine_get_version");
    if (getVersion)
        NEROVAST_LOG(Info, "Nerovast UI is running under Wine ", getVersion());
    return getVersion != nullptr;
}

} // namespace Nerovast
