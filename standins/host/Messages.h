#pragma once

#include <cstdint>

/// The messages that this host acts on or sends by itself. docs/host-protocol.md has them all.
namespace StandIn::Id
{

enum : int32_t
{
    // From the library.
    CloseView = 1,
    MouseEvent = 4,
    ResizeView = 8,
    RequestFrame = 13,
    CreateView = 30,
    Shutdown = 31,
    ScriptEvent = 36,
    ResourceResponse = 46,
    ReleaseDownloadMemory = 58,
    NewViewAnswer = 80,
    RequestAudioData = 87,
    ClientVersion = 91,

    // To the library.
    ViewCreated = 15,
    LoadFinished = 17,
    LoadFailed = 18,
    SurfaceUpdate = 28,
    SurfaceRelease = 29,
    ScriptCall = 34,
    ScriptTrigger = 35,
    BindingsReady = 38,
    ContextInitialized = 40,
    ResourceRequest = 43,
    ResourceClose = 44,
    VersionCheck = 92,
};

} // namespace StandIn::Id
