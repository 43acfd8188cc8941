/*
 * Speaks for one context over two queues whose names come from the options memory. Each message
 * that Receive() decodes goes to Act(), which answers it, adds a view or passes it to ActOnView()
 * under its view id. A page draws into the canvas of a view held in the map, so the view is added
 * before its page and removed after it. Animate() paints the views that run by themselves, while a
 * RequestFrame message paints a single one.
 */
#include "host/Host.h"

#include "host/CardPage.h"
#include "host/HudPage.h"
#include "host/Messages.h"

#include <stdexcept>

namespace StandIn
{

// The options are declared before the queues, and so exist when GetOption() looks up the queue
// names. Options that could not be opened have size 0, which ends in the "no option" exception.
Host::Host(const std::string& optionsName, bool showsPages)
    : options(Memory::Open(optionsName)), m_incoming(GetOption("ipc-channel1")),
      m_outgoing(GetOption("ipc-channel2")), m_showsPages(showsPages)
{
}

std::string Host::GetOption(std::string_view name) const
{
    size_t offset = 0;
    const auto takeRecord = [&] {
        uint32_t size;
        std::memcpy(&size, options.At<char>(offset), 4);
        const std::string bytes = options.Read(offset + 4, size);
        // Records start at even offsets: a size of 5 moves on by 4 + 5 + 1 = 10 bytes.
        offset += 4 + size + size % 2;
        return bytes;
    };

    while (offset + 4 <= options.GetSize())
    {
        const std::string key = takeRecord();
        if (key.empty())
            break;

        // The values that this host needs are ASCII, so dropping the zero bytes narrows them.
        std::string value = takeRecord();
        std::erase(value, '\0');
        // c_str() ends the comparison at the first zero byte, so a key matches with or without a
        // terminator.
        if (key.c_str() == name)
            return value;
    }
    throw std::runtime_error("no option " + std::string(name));
}

void Host::Begin() { Send({Id::ContextInitialized}); }

std::optional<Wire::Message> Host::Receive()
{
    // A message that does not decode is dropped and the next one tried, so an empty result means
    // an empty queue.
    while (auto node = m_incoming.Pop())
    {
        if (auto message = Wire::Message::Decode(std::move(*node)))
            return message;
    }
    return {};
}

void Host::Act(const Wire::Message& message)
{
    Wire::Reader in = message.Read();
    switch (message.id)
    {
    case Id::ClientVersion:
        // The low four bits do not count: 0x2570 to 0x257F all pass.
        return Send({Id::VersionCheck, {in.Int() >> 4 == 0x257}});

    case Id::Shutdown:
        m_isShutDown = true;
        return;

    case Id::CreateView:
    {
        View view(in);
        const std::wstring path = in.WideText();
        const uint32_t id = in.Int();
        AddView(id, std::move(view));
        if (m_showsPages && !m_pages.contains(id))
            m_pages.emplace(id, MakePage(id, path));
        return;
    }

    case Id::NewViewAnswer:
        in.UInt();
        if (in.Bool())
        {
            View view(in);
            AddView(in.Int(), std::move(view));
        }
        return;

    case Id::ReleaseDownloadMemory:
        sharedMemory.erase(in.Text());
        return;

    // A page asks for one resource, under the id of its view.
    case Id::ResourceResponse:
    case Id::CloseView:
    case Id::MouseEvent:
    case Id::ResizeView:
    case Id::RequestFrame:
    case Id::ScriptEvent:
    case Id::RequestAudioData:
        return ActOnView(message.id, in.UInt(), in);
    }
}

std::unique_ptr<Page> Host::MakePage(uint32_t viewId, const std::wstring& path)
{
    Canvas& canvas = views.at(viewId).canvas;
    if (path.ends_with(L".hud"))
        return std::make_unique<HudPage>(viewId, path, canvas, std::bind_front(&Host::Send, this));
    return std::make_unique<CardPage>(path, canvas);
}

void Host::AddView(uint32_t id, View view)
{
    Send({Id::ViewCreated, {id, int32_t(id), Wire::Join(view.GetEventNames())}, 6});
    // emplace() replaces nothing: a second view under the same id is dropped, and the first stays,
    // with the page that draws into it.
    views.emplace(id, std::move(view));
}

void Host::ActOnView(int32_t messageId, uint32_t viewId, Wire::Reader& in)
{
    if (!views.contains(viewId))
        return;

    switch (messageId)
    {
    case Id::CloseView:
        m_pages.erase(viewId);
        views.erase(viewId);
        return;

    case Id::ResizeView:
    {
        // Read ahead of the call, as C++ does not fix the order in which arguments are evaluated.
        const int width = in.Int(), height = in.Int();
        return views.at(viewId).Resize(width, height, in);
    }

    case Id::RequestFrame:
        if (m_pages.contains(viewId))
            m_pages.at(viewId)->Paint();
        views.at(viewId).Present();
        return;

    case Id::RequestAudioData:
        if (const auto stream = audioEvents.find({viewId, in.Int()}); stream != audioEvents.end())
            SetEvent(stream->second.get());
        return;

    default:
        if (m_pages.contains(viewId))
            m_pages.at(viewId)->Act(messageId, in);
    }
}

void Host::Animate()
{
    // One frame at a time: of two signalled buffers, the library could not tell which is the newer.
    for (auto& [id, page] : m_pages)
    {
        if (View& view = views.at(id); !view.options.IsOnDemand && view.IsIdle())
        {
            page->Paint();
            view.Present();
        }
    }
}

} // namespace StandIn
