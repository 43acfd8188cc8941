#pragma once

#include "host/Canvas.h"
#include "host/Queue.h"
#include "host/RemoteProtocol.h"
#include "host/Wire.h"
#include "support/System.h"

namespace Testing
{

namespace Wire = StandIn::Wire;
using Wire::Message;
using Messages = std::vector<Message>;

/// The test's hold on one stand-in host process. Every operation returns once the host has carried it out,
/// after dealing with all that the library had sent, so no test has to guess how long anything takes.
class ScriptedHost
{
public:
    /// The next host that is started will be this one.
    void Expect() const;

    /// Waits until that host runs, and fills in the four fields below.
    void Meet();

    /// Raises std::runtime_error when the host does not answer.
    Wire::Reader Command(StandIn::RemoteCommand command, const Wire::Values& arguments = {});

    void Send(int32_t id, const Wire::Values& arguments = {});
    void Ignore(int32_t id) { Command(StandIn::Ignore, {id}); }
    void Paint(uint32_t view, StandIn::Box box, StandIn::Color color);
    bool Present(uint32_t view) { return Command(StandIn::Present, {view}).Bool(); }
    std::string Peek(const std::string& name, uint32_t size)
    {
        return Command(StandIn::Peek, {name, size}).Text();
    }

    /// Returns the name of the memory, which is made up unless given.
    std::string Share(const std::string& bytes, const std::string& name = UniqueName());

    /// What the library has sent since the last call.
    Messages Take();

    bool HasEnded() const { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }
    void Kill();

    /// As "name=value", or just the name for a flag.
    std::vector<std::string> GetOptions() const;

    /// Queue 1 of the channel leads to the host, and queue 2 to the library.
    std::string GetQueueName(int number) const;

    StandIn::Handle process;
    std::wstring commandLine;
    std::wstring workingDirectory;
    std::string optionsBlock;

private:
    /// Sets the library's messages aside, and returns the answer to a command when it meets one.
    std::optional<Message> ReadReports();

    const std::string m_commandsName = UniqueName();
    const std::string m_reportsName = UniqueName();
    StandIn::Queue m_commands = StandIn::Queue::Create(m_commandsName);
    StandIn::Queue m_reports = StandIn::Queue::Create(m_reportsName);
    Messages m_received;
};

} // namespace Testing
