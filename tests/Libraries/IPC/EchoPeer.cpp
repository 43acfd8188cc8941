// The other process of a channel: sends every node back as it came, until the channel closes.
#include "host/Queue.h"

int main(int, char** arguments)
{
    StandIn::Queue incoming(arguments[1]), outgoing(arguments[2]);
    while (!incoming.IsClosed())
    {
        WaitForSingleObject(incoming.GetSemaphore(), INFINITE);
        if (const auto node = incoming.Pop())
            outgoing.Push(*node);
    }
}
