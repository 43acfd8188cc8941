#pragma once

#include "host/Host.h"

#include <set>

namespace StandIn
{

/// Runs the host on the commands of a test: see RemoteProtocol.h.
class Remote
{
public:
    Remote(Host& host, const std::string& queueNames);

    void Run();

private:
    void CatchUpWithLibrary();
    Wire::Values CarryOut(const Wire::Message& command);

    Host& m_host;
    Queue m_commands;
    Queue m_reports;
    std::set<int32_t> m_ignored;
};

} // namespace StandIn
