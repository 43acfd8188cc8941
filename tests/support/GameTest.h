#pragma once

#include "support/CheckingAllocator.h"
#include "support/Listeners.h"
#include "support/Matchers.h"
#include "support/ScriptedHost.h"

#include <list>

namespace Testing
{

using Nerovast::Logging::Severity;

/// The options of a small view in shared memory.
ViewOptions SmallView();
ViewOptions SmallView(bool ViewOptions::*flag);

/// A page's request, as the host sends it: `headers` alternates names and values.
Wire::Value RequestRecord(const Wire::Values& headers = {});

/// One context with its host process and its listeners.
struct Session
{
    /// Creates the context and waits for its host, which has not said anything yet. False on failure.
    bool Launch(ViewContextFactory& factory);

    /// Launches, shakes hands, and forgets the messages so far.
    void Start(ViewContextFactory& factory);

    /// Uninitialises the context, if there is one, and checks that its host ends.
    void Stop();

    /// Lets the host answer all that was sent, and pumps.
    void Sync();

    /// Has the host send a message, and pumps.
    void Deliver(int32_t id, const Wire::Values& arguments = {});

    RecordingListener& AddListener() { return listeners.emplace_back(); }

    /// Creates a view, and forgets the calls and messages that this took.
    RecordingListener& Open(const ViewOptions& options = SmallView(),
                            ListenerType type = ListenerType::Plain);

    /// Has the host show its canvas, or a canvas of one color, and draws.
    void Show(const RecordingListener& page, std::optional<StandIn::Color> color = {});

    ContextSettings settings;
    FileHandler* fileHandler = nullptr;
    ScriptedHost host;
    RecordingContextListener contextListener;
    std::list<RecordingListener> listeners;
    ViewContext* context = nullptr;
};

/// A game that uses the DLL through its public headers, with the checking allocator. It starts nothing by
/// itself. A problem in the log that the test has not taken fails it, and so does a leak.
class IdleGameTest : public Test, public Session
{
protected:
    ViewContextFactory* Initialize(uint32_t version = SDKVersion, Severity threshold = Severity::Trace);
    void Uninitialize();
    void TearDown() override;

    const std::filesystem::path binaries = GetBinaryFolder();
    FactorySettings factorySettings{.HostDirectory = binaries.c_str()};
    CheckingAllocator allocator;
    LogRecorder log;
    ViewContextFactory* factory = nullptr;
};

/// The same, with one context running.
class GameTest : public IdleGameTest
{
protected:
    void SetUp() override;
};

} // namespace Testing
