// A real context and a real host process. So that no other process runs on the clock, the host stays silent
// and this process writes its messages and sets its events.
#include "Bench.h"
#include "Libraries/IPC/Detail/SMDataQueue.h"
#include "support/ScriptedHost.h"

#include <Nerovast/NerovastUI.h>

#include <list>

namespace Bench
{
namespace
{

using namespace Nerovast::UI;
using namespace Testing;
using Nerovast::LoadUnaligned;
using StandIn::Memory;

constexpr uint32_t Width = 1920, Height = 1080;
constexpr size_t FrameSize = size_t{4} * Width * Height;

// An auto-reset event that starts unset: a TryWait that succeeds also clears it, so one Set lets
// one wait through.
struct Event
{
    const std::string name = UniqueName();
    const StandIn::Handle handle{CreateEventA(nullptr, FALSE, FALSE, name.c_str())};

    bool TryWait() const { return WaitForSingleObject(handle.get(), 0) == WAIT_OBJECT_0; }
    void Set() const { SetEvent(handle.get()); }
};

struct Page : ViewListener
{
    void CreateSurface(bool, uint32_t width, uint32_t height, SurfaceResponse* response) override
    {
        const size_t size = size_t{4} * width * height;
        Memory& surface = surfaces.emplace_back(Memory::Create("", size));
        // Every byte is 0xFF, alpha included, so the whole page is opaque: MeasureClickThrough
        // expects a hit from it, and MeasurePopUp can tell its 'p' bytes apart from it.
        std::memset(surface.At<char>(), 0xFF, size);
        response->Signal(reinterpret_cast<SurfaceHandle>(surface.GetHandle()));
    }
    void DestroySurface(SurfaceHandle, bool) override {}
    void OnViewCreated(View* created) override { view = created; }
    void OnDraw(SurfaceHandle, bool, uint32_t, uint32_t) override { ++frames; }
    void OnError(const ErrorInfo& error) override { Require(false, error.text); }

    Event signals[2], locks[2];
    std::vector<Memory> surfaces;
    View* view = nullptr;
    int frames = 0;
};

// Brings up a context against the scripted host and takes it down again. The members are destroyed
// only after the destructor's body has run, so the host and the listeners in pages outlive the
// shutdown of the context.
struct Game
{
    Game()
    {
        const std::filesystem::path binaries = GetBinaryFolder();
        const FactorySettings factorySettings{.HostDirectory = binaries.c_str()};
        const ContextSettings contextSettings;
        host.Expect();
        factory = InitializeNerovastUI(SDKVersion, &factorySettings);
        context = factory->CreateContext(&contextSettings, nullptr);
        Require(context, "the context is created");
        host.Meet();
        host.Ignore(30);
        toLibrary.emplace(host.GetQueueName(2));
    }

    ~Game()
    {
        context->Uninitialize();
        factory->Uninitialize();
    }

    void Post(const Message& message) { toLibrary->Push(message.Encode()); }

    // Opens a view and answers for the silent host: message 15 names the page's events, and
    // ProcessMessages takes it in on this thread. The id is the size of the list, so the first
    // view is 1, as the messages further down expect.
    Page& Open(uint32_t width, uint32_t height, bool clickThrough = false)
    {
        const ViewOptions options{
            .Width = width, .Height = height, .UsesSharedMemory = true, .IsTransparent = clickThrough};
        // A list keeps this address valid for the library and the callers while more views are
        // opened; a vector would move its pages as it grew.
        Page& page = pages.emplace_back();
        context->CreateView(&options, L"", &page);
        const auto id = static_cast<uint32_t>(pages.size());
        Post({15,
              {id, int32_t(id), page.signals[0].name, page.signals[1].name, page.locks[0].name,
               page.locks[1].name}});
        context->ProcessMessages();
        Require(page.view, "the view is created");
        host.Take();
        return page;
    }

    ScriptedHost host;
    std::optional<StandIn::Queue> toLibrary;
    std::list<Page> pages;
    ViewContextFactory* factory;
    ViewContext* context;
};

// Prices both calls when there is nothing for them to do. The limit of 0.02 lets fifty pumps cost
// as much as one wait that times out at once; 0.1 against 256 waits allows a whole DrawViews about
// 25 of them, so it cannot afford one for each view.
void MeasureIdling()
{
    Game game;
    const Event never;
    Measure(
        {"idle-pump", 0.02, 200, {Repeat(200, [&] { game.context->ProcessMessages(); })}, {Repeat(200, [&] {
             never.TryWait();
         })}});

    for (int i = 0; i < 256; ++i)
        game.Open(1, 1);
    const auto waitForAll = [&] {
        for (const Page& page : game.pages)
            page.signals[0].TryWait();
    };
    Measure({"idle-draw-256", 0.1, 1, {[&] { game.context->DrawViews(); }}, {waitForAll}});
}

struct Adder : IEventHandler
{
    explicit Adder(double& sum) : sum(sum) {}

    void Invoke(ArgumentsBinder* event) override
    {
        int whole = 0;
        double fraction = 0;
        bool flag = false;
        event->GetArgument(0)->Read(whole);
        event->GetArgument(1)->Read(fraction);
        event->GetArgument(2)->Read(flag);
        sum += whole + fraction + flag;
    }
    void* GetTarget() override { return nullptr; }

    double& sum;
};

// Both sides get the same encoded frame 10,000 times; fill queues the frames and clears the sum
// off the clock. Each event adds 2 + 0.5 + 1 = 3.5, so a run must end on 35,000. Sums of halves
// this small are exact in a double, so comparing with == works.
void MeasureScriptDispatch()
{
    constexpr int Events = 10'000;
    const std::string frame = Message(35, {1u, Wire::Packed({"tick", Wire::Array({2, 0.5, true})})}).Encode();
    double sum = 0;
    const auto fill = [&](StandIn::Queue& queue) {
        sum = 0;
        for (int i = 0; i < Events; ++i)
            queue.Push(frame);
    };

    Game game;
    game.Open(1, 1).view->RegisterEventHandler("tick", new Adder(sum));
    const auto pump = [&] {
        game.context->ProcessMessages();
        Require(sum == 3.5 * Events, "the handler reads every event");
    };

    // The floor takes nodes from the same kind of queue, and knows where everything lies in them.
    const std::string name = UniqueName();
    Nerovast::Detail::SMDataQueueConsumer consumer(name.c_str(), true);
    StandIn::Queue producer(name);
    const auto decode = [&] {
        uint32_t size = 0;
        while (const auto* node = static_cast<const char*>(consumer.Dequeue(size)))
        {
            // These offsets fit this one frame only: message 35, view 1 and the name are checked,
            // then 2, 0.5 and true are read at 136, 152 and 168. A change to the encoding or to
            // the arguments in frame has to be followed here, or the sum comes out wrong.
            if (LoadUnaligned<int32_t>(node + 16) == 35 && LoadUnaligned<uint32_t>(node + 56) == 1 &&
                std::string_view(node + 96, LoadUnaligned<uint64_t>(node + 88)) == "tick")
            {
                sum += LoadUnaligned<int32_t>(node + 136) + LoadUnaligned<double>(node + 152) +
                       (LoadUnaligned<uint64_t>(node + 168) != 0);
            }
        }
        Require(sum == 3.5 * Events, "the loop reads every event");
    };
    Measure({"script-dispatch",
             6,
             Events,
             {pump, [&] { fill(*game.toLibrary); }},
             {decode, [&] { fill(producer); }},
             31});
}

/// Times one frame of the page, against a wait, `copy` and a SetEvent.
void MeasureFrame(const char* name, double limit, Game& game, Page& page, const std::function<void()>& copy)
{
    // Both sides share this one auto-reset event, so it is set again before each run: the wait in
    // byHand clears it, and a run that found it clear would have no frame to take.
    const auto signal = [&] { page.signals[0].Set(); };
    const auto draw = [&] {
        game.context->DrawViews();
        Require(std::exchange(page.frames, 0) == 1, "the frame is drawn");
    };
    const auto byHand = [&] {
        Require(page.signals[0].TryWait(), "the frame is signalled");
        copy();
        page.locks[0].Set();
    };
    Measure({name, limit, 1, {draw, signal}, {byHand, signal}});
}

void MeasureClickThrough()
{
    Game game;
    Page& page = game.Open(Width, Height, true);
    const Memory frame = Memory::Borrow(page.surfaces[0].GetHandle());
    std::vector<char> copy(FrameSize);
    MeasureFrame("frame-click-through", 1.15, game, page,
                 [&] { std::memcpy(copy.data(), frame.At<char>(), FrameSize); });

    // Asked after the timing, to keep the query off the clock. The surface is all 0xFF, so the
    // point must count as on the view once the library has its copy.
    page.view->IssueMouseOnViewQuery(0.99f, 0.99f);
    page.view->FetchMouseOnViewQueryResult();
    Require(page.view->IsMouseOnView(), "the library copies the frame");
}

void MeasurePopUp()
{
    constexpr uint32_t X = 100, Y = 100, PopUpWidth = 400, PopUpHeight = 300;
    constexpr size_t Pitch = size_t{4} * PopUpWidth;
    const std::string name = UniqueName();
    const Memory popUp = Memory::Create(name, Pitch * PopUpHeight);
    std::memset(popUp.At<char>(), 'p', Pitch * PopUpHeight);

    Game game;
    Page& page = game.Open(Width, Height);
    // Rows lie 7,680 bytes apart in the frame but 1,600 in the pop-up, hence the copy row by row.
    // Row 0 starts at byte 4 * (100 * 1920 + 100) = 768,400.
    const auto rowInFrame = [&](size_t row) {
        return page.surfaces[0].At<char>(4 * ((Y + row) * Width + X));
    };
    game.Post({28, {1u, 1u, X, Y, PopUpWidth, PopUpHeight, name}});
    game.context->ProcessMessages();
    page.signals[0].Set();
    game.context->DrawViews();
    // Has to come before MeasureFrame, whose floor writes the same 'p' bytes to the same place:
    // afterwards this would hold even if the library had composed nothing.
    Require(std::exchange(page.frames, 0) == 1 && *rowInFrame(PopUpHeight - 1) == 'p',
            "the library composes the pop-up");

    // Not a constant, so that the floor calls the same memcpy and not an inline one.
    const volatile size_t pitch = Pitch;
    MeasureFrame("frame-popup", 1.25, game, page, [&] {
        for (size_t row = 0; row < PopUpHeight; ++row)
            std::memcpy(rowInFrame(row), popUp.At<char>(row * Pitch), pitch);
    });
}

void MeasureResource()
{
    constexpr uint32_t Size = 16 << 20;
    Game game;
    const ScratchFolder scratch;
    WriteWholeFile("asset", std::string(Size, 'x'));
    const std::string name = UniqueName();

    const auto ask = [&] {
        game.Post({43, {1u, L"vexo://asset", name, L"", "GET", L"", Wire::Array({}), true, false}});
        game.Post({44, {1u}});
    };
    // Serves as the floor's prepare although it checks the library: Measure runs the library's
    // side first in each round, so this falls between that run and byHand, off the clock. It also
    // takes the answer away before the next round asks again.
    const auto checkAnswer = [&] {
        Require(game.host.Take() == Messages{{46, {1u, Size, Wire::Object({}), 200}}},
                "the library serves the file");
    };
    const auto byHand = [&] {
        const Memory section = Memory::Create(name, Size);
        const StandIn::Handle file(
            CreateFileW(L"asset", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD read = 0;
        Require(ReadFile(file.get(), section.At<char>(), Size, &read, nullptr) && read == Size,
                "the file is read");
    };
    Measure(
        {"resource-16m", 1.25, 1, {[&] { game.context->ProcessMessages(); }, ask}, {byHand, checkAnswer}});
}

} // namespace

void MeasureContext()
{
    MeasureIdling();
    MeasureScriptDispatch();
    MeasureClickThrough();
    MeasurePopUp();
    MeasureResource();
}

} // namespace Bench
