/*
 * Serves a test that steers the host through two queues, one for commands and one for reports.
 * Each turn of the loop takes at most one command, then reports and acts on what the library has
 * sent, and only then carries the command out, so its report follows the copies of those messages.
 * Ids to ignore stay in force for the object's life.
 */
#include "host/Remote.h"

#include "host/RemoteProtocol.h"

namespace StandIn
{

Remote::Remote(Host& host, const std::string& queueNames)
    : m_host(host), m_commands(queueNames.substr(0, queueNames.find(' '))),
      m_reports(queueNames.substr(queueNames.find(' ') + 1))
{
}

void Remote::Run()
{
    while (!m_host.IsShutDown())
    {
        const HANDLE semaphores[] = {m_commands.GetSemaphore(), m_host.GetSemaphore()};
        // Either semaphore ends the wait, and both queues are tried whichever it was; a turn that
        // finds both empty does nothing.
        WaitForMultipleObjects(2, semaphores, FALSE, INFINITE);

        // The command is taken first, so that it comes after everything that the game sent before it.
        const auto node = m_commands.Pop();
        CatchUpWithLibrary();
        if (const auto command = node ? Wire::Message::Decode(*node) : std::nullopt)
            m_reports.Push(Wire::Message(command->id, CarryOut(*command)).Encode());
    }
}

void Remote::CatchUpWithLibrary()
{
    while (const auto message = m_host.Receive())
    {
        m_reports.Push(message->Encode());
        if (!m_ignored.contains(message->id))
            m_host.Act(*message);
    }
}

Wire::Values Remote::CarryOut(const Wire::Message& command)
{
    Wire::Reader in = command.Read();
    // CatchUp has no case: Run has already done its work, and the empty values returned at the end
    // make its report.
    switch (command.id)
    {
    case Describe:
    {
        wchar_t directory[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, directory);
        // GetCurrentProcessId returns an unsigned long, which matches no constructor of Value
        // exactly, so the cast picks the one for uint32_t.
        return {uint32_t{GetCurrentProcessId()}, GetCommandLineW(), directory,
                m_host.options.Read(0, m_host.options.GetSize())};
    }
    case Begin:
        m_host.Begin();
        break;
    case Relay:
    {
        Wire::Message message(in.Int());
        message.arguments = in.Text();
        m_host.Send(message);
        break;
    }
    case Ignore:
        m_ignored.insert(in.Int());
        break;
    case Paint:
    {
        Canvas& canvas = m_host.views.at(in.UInt()).canvas;
        // Braces evaluate their contents from left to right, so the four numbers are read in the
        // order sent, and the color after them.
        const Box box{in.Int(), in.Int(), in.Int(), in.Int()};
        canvas.Fill(box, in.UInt());
        break;
    }
    case Present:
        return {m_host.views.at(in.UInt()).Present()};
    case Share:
    {
        const std::string name = in.Text(), bytes = in.Text();
        (m_host.sharedMemory[name] = Memory::Create(name, bytes.size())).Write(0, bytes);
        break;
    }
    case Peek:
    {
        const Memory memory = Memory::Open(in.Text());
        return {memory ? memory.Read(0, in.UInt()) : ""};
    }
    case OpenAudio:
    {
        const std::pair stream{in.UInt(), in.Int()};
        const std::string name =
            "NerovastAudioHandle__" + std::to_string(stream.first) + "_" + std::to_string(stream.second);
        m_host.audioEvents[stream].reset(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
        break;
    }
    }
    return {};
}

} // namespace StandIn
