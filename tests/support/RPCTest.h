/*
 * Connects an RPC endpoint under a fresh random channel, then opens both of its queues by name to
 * read what it sends and to feed it messages.
 */
#pragma once

#include "Libraries/IPC/RPC.h"
#include "host/Queue.h"
#include "host/Wire.h"
#include "support/FloorTest.h"

namespace Testing
{

namespace Wire = StandIn::Wire;
using Wire::Message;

/// A connected endpoint, with the test itself at the host's end of both queues.
class RPCTest : public FloorTest
{
protected:
    std::vector<Message> TakeSent()
    {
        std::vector<Message> messages;
        while (const auto node = sent.Pop())
        {
            // A node that does not decode is left out of the result.
            if (const auto message = Message::Decode(*node))
                messages.push_back(*message);
        }
        return messages;
    }

    // The order of these members matters: rpc points to ipc, Connect() uses rpc, and the queues
    // are opened by the names in id after the connection is made.
    Nerovast::IPC::IPC ipc;
    Nerovast::IPC::RPC rpc{&ipc, {}, {}};
    const Nerovast::IPC::ChannelId id = Connect();
    StandIn::Queue sent{Nerovast::IPC::ToText(id.first).data()};
    StandIn::Queue incoming{Nerovast::IPC::ToText(id.second).data()};

private:
    Nerovast::IPC::ChannelId Connect()
    {
        const Nerovast::IPC::ChannelId fresh{Nerovast::IPC::MakeRandomUuid(),
                                             Nerovast::IPC::MakeRandomUuid()};
        rpc.Connect(fresh);
        return fresh;
    }
};

} // namespace Testing
