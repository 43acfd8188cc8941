#include "host/View.h"

#include "d3d9/StandIn.h"

namespace StandIn
{

View::View(Wire::Reader& in) : options(in.Raw<Nerovast::UI::ViewOptions>())
{
    Resize(options.Width, options.Height, in);

    // The handles as the game sees them, and the script, are of no use to this host.
    in.Enter();
    in.Int();
    in.Int();
    in.WideText();

    for (Buffer& buffer : m_buffers)
    {
        buffer.name = MakeUniqueName();
        buffer.signal.reset(CreateEventA(nullptr, FALSE, FALSE, (buffer.name + "-signal").c_str()));
        buffer.lock.reset(CreateEventA(nullptr, FALSE, FALSE, (buffer.name + "-lock").c_str()));
    }
}

Wire::Values View::GetEventNames() const
{
    const std::string &first = m_buffers[0].name, &second = m_buffers[1].name;
    return {first + "-signal", second + "-signal", first + "-lock", second + "-lock"};
}

void View::Resize(int width, int height, Wire::Reader& in)
{
    canvas = Canvas(width, height);
    in.Enter();
    for (Buffer& buffer : m_buffers)
    {
        // The library put these handles into this process, and it is the library that closes them.
        const HANDLE handle = LongToHandle(in.Int());
        buffer.surface =
            options.UsesSharedMemory ? Memory::Borrow(handle) : Memory::Open(GetSharedTextureName(handle));
    }
}

bool View::Present()
{
    Buffer& buffer = m_buffers[m_nextBuffer];
    if (!buffer.IsOurs() || buffer.surface.GetSize() < canvas.GetBytes().size())
        return false;

    buffer.surface.Write(0, canvas.GetBytes());
    buffer.isLent = true;
    SetEvent(buffer.signal.get());
    if (!options.IsOnDemand && !options.ForceSoftwareRendering)
        m_nextBuffer = 1 - m_nextBuffer;
    return true;
}

bool View::IsIdle() { return m_buffers[0].IsOurs() && m_buffers[1].IsOurs(); }

bool View::Buffer::IsOurs()
{
    isLent = isLent && WaitForSingleObject(lock.get(), 0) != WAIT_OBJECT_0;
    return !isLent;
}

} // namespace StandIn
