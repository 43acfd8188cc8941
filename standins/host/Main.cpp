// NerovastUI_Host.exe as far as this project needs one: the worked example for the author of a real host.
#include "host/Remote.h"
#include "host/RemoteProtocol.h"

#include <cstdio>
#include <stdexcept>

namespace
{

void Run(StandIn::Host& host)
{
    constexpr DWORD FrameMs = 16;

    host.Begin();
    while (!host.IsShutDown())
    {
        // Without pages only a message can bring work, so the wait has no limit; with them it ends
        // after 16 ms for Animate(). The inner loop may take several messages after one wait, and
        // the releases left over then cause passes that find nothing.
        WaitForSingleObject(host.GetSemaphore(), host.IsAnimating() ? FrameMs : INFINITE);
        while (const auto message = host.Receive())
            host.Act(*message);
        host.Animate();
    }
}

} // namespace

int main(int count, char** arguments)
try
{
    constexpr std::string_view Switch = "--nerovast-options=";
    if (count < 2 || !std::string_view(arguments[1]).starts_with(Switch))
        throw std::runtime_error("this program is started by the Nerovast UI library");

    const char* queues = std::getenv(StandIn::RemoteVariable);
    // With the variable set, the host makes no pages and Remote takes the place of Run().
    StandIn::Host host(arguments[1] + Switch.size(), !queues);
    if (queues)
        StandIn::Remote(host, queues).Run();
    else
        Run(host);
}
catch (const std::exception& error)
{
    std::fprintf(stderr, "Stand-in host: %s\n", error.what());
    return 1;
}
