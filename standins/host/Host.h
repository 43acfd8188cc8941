#pragma once

#include "host/Page.h"
#include "host/Queue.h"
#include "host/View.h"

#include <memory>

namespace StandIn
{

/// The other end of one context. It speaks the whole life of a view, but is no browser: a path that ends in
/// ".hud" shows the HudPage, and any other a CardPage.
class Host
{
public:
    /// `optionsName` is what follows --nerovast-options= on the command line. Without `showsPages` the views
    /// keep whatever their canvases are given, as a test that takes the host by the hand wants.
    Host(const std::string& optionsName, bool showsPages);

    /// Opens the handshake.
    void Begin();

    /// The next message from the library, if one is waiting. The semaphore is released for each.
    std::optional<Wire::Message> Receive();
    HANDLE GetSemaphore() const { return m_incoming.GetSemaphore(); }

    void Act(const Wire::Message& message);
    void Send(const Wire::Message& message) { m_outgoing.Push(message.Encode()); }

    /// Draws the pages whose last frame the game has taken.
    void Animate();
    bool IsAnimating() const { return !m_pages.empty(); }
    bool IsShutDown() const { return m_isShutDown; }

    const Memory options;
    std::map<uint32_t, View> views;
    std::map<std::string, Memory> sharedMemory;                 ///< Downloads and the like, by name.
    std::map<std::pair<uint32_t, int32_t>, Handle> audioEvents; ///< By view and stream.

private:
    std::string GetOption(std::string_view name) const;
    std::unique_ptr<Page> MakePage(uint32_t viewId, const std::wstring& path);
    void AddView(uint32_t id, View view);
    void ActOnView(int32_t messageId, uint32_t viewId, Wire::Reader& in);

    Queue m_incoming;
    Queue m_outgoing;
    const bool m_showsPages;
    std::map<uint32_t, std::unique_ptr<Page>> m_pages; ///< By view.
    bool m_isShutDown = false;
};

} // namespace StandIn
