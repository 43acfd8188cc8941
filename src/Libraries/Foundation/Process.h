#pragma once

#include "Libraries/Foundation/Kernel.h"

#include <iosfwd>

namespace Nerovast
{

/// Starts `commandLine`, which Windows may write into. With `useJob` the child ends when the returned job
/// handle closes. Problems are appended to `log`; a child that could not be tied to its job keeps running.
ProcessHandles StartProcess(const wchar_t* workingDirectory, wchar_t* commandLine, bool useJob,
                            std::wostream& log);

/// Logs Wine's version when it finds one.
bool IsRunningUnderWine();

} // namespace Nerovast
