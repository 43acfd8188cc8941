/*
 * Drives a host process through two queues, one for commands and one for reports. Reports with an
 * id below StandIn::CatchUp are set aside in m_received until Take(), and the others answer the
 * command that is waiting. Expect() comes before the host starts, and Meet() then opens its
 * process, which Kill() and HasEnded() need.
 */
#include "support/ScriptedHost.h"

#include <stdexcept>
#include <utility>

namespace Testing
{

void ScriptedHost::Expect() const
{
    // The variable is set in the test's own process for a child to inherit, so a later Expect() on
    // another ScriptedHost replaces it.
    SetEnvironmentVariableA(StandIn::RemoteVariable, (m_commandsName + " " + m_reportsName).c_str());
}

void ScriptedHost::Meet()
{
    // Drops the handle of a former host, which would end the wait in Command() at once if that
    // process is over.
    process.reset();
    Wire::Reader description = Command(StandIn::Describe);
    process.reset(OpenProcess(PROCESS_ALL_ACCESS, FALSE, description.UInt()));
    commandLine = description.WideText();
    workingDirectory = description.WideText();
    optionsBlock = description.Text();
}

Wire::Reader ScriptedHost::Command(StandIn::RemoteCommand command, const Wire::Values& arguments)
{
    m_commands.Push(Message(command, arguments).Encode());
    // The lowest signalled index wins, so with the reports first, a waiting report is read even if
    // the host has ended. A process that ends, or a wait that times out, leaves the loop.
    const HANDLE events[] = {m_reports.GetSemaphore(), process.get()};
    while (WaitForMultipleObjects(process ? 2 : 1, events, FALSE, DeadlineMs) == WAIT_OBJECT_0)
    {
        if (const auto answer = ReadReports())
            return answer->Read();
    }
    throw std::runtime_error("the host did not answer command " + std::to_string(command));
}

std::optional<Message> ScriptedHost::ReadReports()
{
    while (const auto node = m_reports.Pop())
    {
        Message report = Message::Decode(*node).value();
        // Stops at the first answer and leaves later reports in the queue. An empty result means
        // that the queue ran dry.
        if (report.id >= StandIn::CatchUp)
            return report;
        m_received.push_back(std::move(report));
    }
    return {};
}

void ScriptedHost::Send(int32_t id, const Wire::Values& arguments)
{
    Command(StandIn::Relay, {id, Wire::Packed(arguments)});
}

void ScriptedHost::Paint(uint32_t view, StandIn::Box box, StandIn::Color color)
{
    Command(StandIn::Paint, {view, box.x, box.y, box.width, box.height, color});
}

std::string ScriptedHost::Share(const std::string& bytes, const std::string& name)
{
    Command(StandIn::Share, {name, bytes});
    return name;
}

Messages ScriptedHost::Take()
{
    // A host that has ended cannot answer, so only what it left in the queue is collected.
    if (HasEnded())
        ReadReports();
    else
        Command(StandIn::CatchUp);
    return std::exchange(m_received, {});
}

void ScriptedHost::Kill()
{
    // TerminateProcess() only starts the ending, hence the wait.
    if (!TerminateProcess(process.get(), 1) || !WaitFor(process.get()))
        throw std::runtime_error("the host could not be ended");
}

std::vector<std::string> ScriptedHost::GetOptions() const
{
    std::vector<std::string> options;
    uint32_t size = 0;
    // Records alternate between name and value: four bytes of size, the text, and a byte of
    // padding after an odd size. A name of 3 bytes at offset 0 puts its value at 4 + 3 + 1 = 8. An
    // empty name ends the list, and an empty value leaves a bare flag.
    for (size_t offset = 0, record = 0; offset + 4 <= optionsBlock.size();
         offset += 4 + size + size % 2, ++record)
    {
        std::memcpy(&size, &optionsBlock[offset], 4);
        std::string text = optionsBlock.substr(offset + 4, size);
        // Removing the zero bytes turns ASCII text stored as UTF-16 into plain chars.
        std::erase(text, '\0');
        if (record % 2 == 0 && size == 0)
            break;
        if (record % 2 == 0)
            options.push_back(text);
        else if (size != 0)
            options.back() += "=" + text;
    }
    return options;
}

std::string ScriptedHost::GetQueueName(int number) const
{
    // The "=" keeps number 1 from matching a name that ends in 12.
    const std::string prefix = "ipc-channel" + std::to_string(number) + "=";
    for (const std::string& option : GetOptions())
    {
        if (option.starts_with(prefix))
            return option.substr(prefix.size());
    }
    throw std::runtime_error("the host has no channel");
}

} // namespace Testing
