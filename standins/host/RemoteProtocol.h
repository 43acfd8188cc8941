// How a test takes the stand-in host by the hand. A real host has no use for any of this.
#pragma once

#include <cstdint>

namespace StandIn
{

/// Names two queues, separated by a blank: commands to the host, and its reports.
inline constexpr const char* RemoteVariable = "NEROVAST_STANDIN_REMOTE";

/// The host first deals with all that the library has sent, then carries out the command, then reports a
/// message with the command's id. In between it reports a copy of every message from the library.
enum RemoteCommand : int32_t
{
    CatchUp = 1000,
    Describe,  ///< -> process id, command line, working directory, the bytes of the options block.
    Begin,     ///< Opens the handshake, which a remote-controlled host does not do by itself.
    Relay,     ///< id, arguments: sends that message.
    Ignore,    ///< id: still reports such messages, but no longer acts on them.
    Paint,     ///< view, x, y, width, height, color.
    Present,   ///< view -> whether a buffer was free.
    Share,     ///< name, bytes: makes named memory.
    Peek,      ///< name, size -> the bytes of named memory; empty when there is none.
    OpenAudio, ///< view, stream: makes the stream's event, which each request then sets.
};

} // namespace StandIn
