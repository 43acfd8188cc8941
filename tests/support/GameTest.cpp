#include "support/GameTest.h"

namespace Testing
{

ViewOptions SmallView() { return {.Width = 4, .Height = 3, .UsesSharedMemory = true}; }

ViewOptions SmallView(bool ViewOptions::*flag)
{
    ViewOptions options = SmallView();
    options.*flag = !(options.*flag);
    return options;
}

Wire::Value RequestRecord(const Wire::Values& headers)
{
    return Wire::Join({L"url", "GET", L"second", Wire::Array(headers, headers.size() / 2), true, false});
}

bool Session::Launch(ViewContextFactory& factory)
{
    host.Expect();
    context = factory.CreateContext(&settings, &contextListener, fileHandler);
    if (context)
        host.Meet();
    return context != nullptr;
}

void Session::Start(ViewContextFactory& factory)
{
    if (!Launch(factory))
        throw std::runtime_error("the context could not be created");
    host.Command(StandIn::Begin);
    context->ProcessMessages();
    Sync();
    host.Take();
}

void Session::Stop()
{
    if (!context)
        return;
    EXPECT_TRUE(context->Uninitialize());
    context = nullptr;
    EXPECT_TRUE(WaitFor(host.process.get()));
}

void Session::Sync()
{
    host.Command(StandIn::CatchUp);
    context->ProcessMessages();
}

void Session::Deliver(int32_t id, const Wire::Values& arguments)
{
    host.Send(id, arguments);
    context->ProcessMessages();
}

RecordingListener& Session::Open(const ViewOptions& options, ListenerType type)
{
    RecordingListener& page = AddListener();
    page.type = type;
    context->CreateView(&options, L"start", &page);
    Sync();
    if (!page.view)
        throw std::runtime_error("the view was not created");
    page.Take();
    host.Take();
    return page;
}

void Session::Show(const RecordingListener& page, std::optional<StandIn::Color> color)
{
    if (color)
        host.Paint(page.view->GetId(), {0, 0, 10'000, 10'000}, *color);
    EXPECT_TRUE(host.Present(page.view->GetId()));
    context->DrawViews();
}

ViewContextFactory* IdleGameTest::Initialize(uint32_t version, Severity threshold)
{
    return factory = InitializeNerovastUI(version, &factorySettings, nullptr, threshold, &log, &allocator);
}

void IdleGameTest::Uninitialize()
{
    Stop();
    if (factory)
        std::exchange(factory, nullptr)->Uninitialize();
}

void IdleGameTest::TearDown()
{
    Uninitialize();
    EXPECT_THAT(log.TakeProblems(), IsEmpty());
}

void GameTest::SetUp()
{
    Start(*Initialize());
    EXPECT_THAT(log.TakeProblems(), IsEmpty());
}

} // namespace Testing
