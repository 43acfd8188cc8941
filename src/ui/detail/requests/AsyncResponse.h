#pragma once

#include "Libraries/Foundation/Memory.h"
#include "Libraries/IPC/RPC.h"

namespace Nerovast::UI::Detail
{

/// Base of a request that the game answers when it likes. Until then a list of the context's owns it.
template <class Request>
class AsyncResponse : Pinned
{
public:
    using Owner = List<Owned<Request>>;

    template <class... Arguments>
    static Request* Add(Owner& owner, IPC::RPC& rpc, Arguments&&... arguments)
    {
        Request* request = owner
                               .emplace_back(Make<Request>(NEROVAST_TAG("ContextImpl"),
                                                           std::forward<Arguments>(arguments)...))
                               .get();
        request->m_owner = &owner;
        request->m_rpc = &rpc;
        return request;
    }

protected:
    /// Sends the answer, and ends this object.
    template <class... Arguments>
    void Answer(MessageId id, const Arguments&... arguments)
    {
        m_rpc->Call(id, arguments...);
        m_owner->remove_if([this](const Owned<Request>& request) { return request.get() == this; });
    }

private:
    Owner* m_owner = nullptr;
    IPC::RPC* m_rpc = nullptr;
};

} // namespace Nerovast::UI::Detail
