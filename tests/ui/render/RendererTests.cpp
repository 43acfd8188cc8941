/*
 * Drives views through a simulated host and game, checking how pop-ups are composed over frames
 * and how mouse queries judge a pixel's alpha. The host paints or delivers numbered messages, Show
 * pushes a frame through to the game, and the tests then compare pixels, recorded listener calls
 * and log lines. Rendering runs with frames in shared memory or as Direct3D 9 textures; the
 * texture cases also use switches that refuse objects or change the device state. Taking calls or
 * log lines empties the record, so each check covers what happened since the previous one.
 */
#include "support/GameTest.h"

#include <cmath>

using namespace Testing;
using StandIn::Switches;

namespace
{

// What a listener records when a pop-up could not be composed. It comes before OnDraw, because the
// frame is still delivered without that pop-up.
const std::string CompositionFailed = "OnError(5, Failed child composition in view)";

/// Pictures are written as text: each letter is a pixel whose four bytes hold that letter.
struct Renderer : GameTest
{
    static ViewOptions Transparent(bool usesSharedMemory)
    {
        // Four by three pixels gives the three groups of four characters in the pictures below.
        // The 0.5 threshold matters to tests that never set their own.
        return {.Width = 4,
                .Height = 3,
                .UsesSharedMemory = usesSharedMemory,
                .ClickThroughAlphaThreshold = 0.5f,
                .IsTransparent = true};
    }

    std::string SharePicture(std::string_view letters)
    {
        // Repeating the letter in all four bytes makes a pixel independent of byte order: 'a'
        // becomes 0x61616161.
        std::string bytes;
        for (const char letter : letters)
            bytes.append(4, letter);
        return host.Share(bytes);
    }

    /// Draws a frame of dots, and returns what reached the game, with a blank between rows.
    std::string Look(const RecordingListener& page)
    {
        // The background pixel is 0x2E2E2E2E, so its alpha is 0x2E, about 0.18. That lies below
        // the default threshold of 0.5, so a frame of dots alone is not hit.
        Show(page, 0x01010101u * '.');
        std::string picture;
        for (size_t i = 0; i < page.frame.size(); ++i)
        {
            // The lowest byte names the letter, and the whole pixel must repeat it. A pixel with
            // mixed bytes shows as '!', so a blended or half-copied pixel cannot pass for a
            // letter.
            const uint32_t letter = page.frame[i] & 0xFF;
            picture.append(i && i % page.view->GetWidth() == 0, ' ') +=
                page.frame[i] == 0x01010101u * letter ? char(letter) : '!';
        }
        return picture;
    }

    // Runs one query to its end: issue, wait for Done, fetch, then read. Use it on transparent
    // views only, as an opaque one reports NotPossible and the wait would fail.
    static bool Hits(View& view, float x, float y)
    {
        view.IssueMouseOnViewQuery(x, y);
        EXPECT_TRUE(WaitUntil([&] { return view.GetMouseOnViewQueryStatus() == ViewStatus::Done; }));
        view.FetchMouseOnViewQueryResult();
        return view.IsMouseOnView();
    }

    /// A view with a pop-up in its corner, drawn once, opaque.
    RecordingListener& OpenBusyView(Session& session)
    {
        RecordingListener& page = session.Open(Transparent(false));
        // Message 28 carries the view id, pop-up id, left, top, width, height and the name of the
        // pixel memory. Here a single 'a' goes to the top left corner.
        session.Deliver(28, {page.view->GetId(), 1u, 0u, 0u, 1u, 1u, SharePicture("a")});
        // The opaque frame leaves an alpha of 1 everywhere, which later checks rely on. Taking the
        // calls afterwards lets a test start with an empty record.
        session.Show(page, 0xFF000000);
        page.Take();
        return page;
    }
};

// Runs each test once per way of passing frames; the parameter goes straight into
// UsesSharedMemory, so true means shared memory.
struct BothKinds : Renderer, testing::WithParamInterface<bool>
{
    ViewOptions options = Transparent(GetParam());
};

// For tests that steer or count Direct3D objects. The switches are held by reference, so a change
// takes effect at once for every session using them.
struct Device : Renderer
{
    Switches& switches = GetSwitches();
};

} // namespace

INSTANTIATE_TEST_SUITE_P(, BothKinds, testing::Bool(),
                         [](const auto& info) { return info.param ? "InMemory" : "AsTexture"; });

TEST_P(BothKinds, PopUpsAreComposedWhereTheHostPutsThem)
{
    RecordingListener& page = Open(options);
    // The 36 characters fill exactly six by six pixels, the largest pop-up below that uses them.
    const std::string letters = SharePicture("abcdefghijklmnopqrstuvwxyz0123456789"),
                      other = SharePicture("ABCD");
    // The steps build on each other, so their order matters: a pop-up stays until it is moved or
    // released. In "grown and clipped" a six by six pop-up at column 2, row 1 shows two columns
    // and two rows: "ab" from its first row and "gh" from its second. Overlaps go to the higher
    // id, whichever arrived last.
    const std::tuple<const char*, int, Wire::Values, const char*> steps[] = {
        {"inside", 28, {7u, 1u, 1u, 2u, 1u, letters}, ".... .ab. ...."},
        {"moved", 28, {7u, 2u, 0u, 2u, 1u, letters}, "..ab .... ...."},
        {"grown and clipped", 28, {7u, 2u, 1u, 6u, 6u, letters}, ".... ..ab ..gh"},
        {"a lower id lies under it", 28, {3u, 1u, 0u, 2u, 2u, other}, ".AB. .Cab ..gh"},
        {"in other memory", 28, {7u, 2u, 1u, 2u, 2u, other}, ".AB. .CAB ..CD"},
        {"released", 29, {3u}, ".... ..AB ..CD"},
        {"released again", 29, {3u}, ".... ..AB ..CD"},
        {"outside", 28, {7u, 4u, 0u, 2u, 2u, other}, ".... .... ...."},
        {"so far out that its edge wraps",
         28,
         {7u, 0xFFFFFFFFu, 0xFFFFFFFFu, 2u, 2u, other},
         ".... .... ...."},
        {"without area", 28, {7u, 0u, 0u, 0u, 0xFFFFFFFFu, other}, ".... .... ...."},
    };
    for (const auto& [what, id, arguments, picture] : steps)
    {
        // The view id is fixed at 1, so this view must be the first one its session opens.
        Deliver(id, {1u, Wire::Join(arguments)});
        EXPECT_EQ(Look(page), picture) << what;
    }
    // Clipped, empty and far-off pop-ups, and a second release, are not errors: nothing but OnDraw
    // may have been recorded.
    EXPECT_THAT(page.Take(), Each(StartsWith("OnDraw")));

    // This pop-up starts with only its first column in view. Widening the view from 4 to 5 must
    // uncover the second without another message from the host.
    Deliver(28, {1u, 7u, 3u, 0u, 2u, 2u, other});
    page.view->Resize(5, 2);
    EXPECT_EQ(Look(page), "...AB ...CD");
    EXPECT_EQ(Look(page), "...AB ...CD");
    // After two frames at the new size, the memory of the old first surface must have been let go.
    EXPECT_FALSE(MemoryExists(page.surfaces[0].memoryName));
}

TEST_P(BothKinds, APopUpThatCannotBeReadIsSkippedAndTheOthersShow)
{
    RecordingListener& page = Open(options);
    const std::string late = UniqueName(), small = SharePicture("a");
    // Nothing has been shared under this name yet, so pop-up 1 fails to open while pop-up 2 still
    // shows. The listener gets no error for it, only the log does.
    Deliver(28, {1u, 1u, 1u, 0u, 1u, 1u, late});
    Deliver(28, {1u, 2u, 0u, 0u, 1u, 1u, small});
    EXPECT_EQ(Look(page), "a... .... ....");
    EXPECT_THAT(page.Take(), ElementsAre(StartsWith("OnDraw")));
    EXPECT_THAT(log.TakeProblems(), ElementsAre(StartsWith("E Could not create shared memory")));

    // Sharing the memory later is enough: pop-up 1 appears in the next frame without being
    // announced again.
    host.Share("bbbb", late);
    // Each size claims more than the one shared pixel. 100 squared times 4 is 40000 bytes; the
    // others overflow: 0x10000 squared times 4 is 2^34, zero in 32 bits, and 0x80000000 squared
    // times 4 is 2^64, zero even in 64 bits. A wrapped product must not make the size look
    // acceptable.
    for (const uint32_t size : {100u, 0x10000u, 0x80000000u})
    {
        Deliver(28, {1u, 2u, 0u, 0u, size, size, small});
        EXPECT_EQ(Look(page), ".b.. .... ....");
        EXPECT_THAT(page.Take(), ElementsAre(CompositionFailed, StartsWith("OnDraw")));
        EXPECT_THAT(log.TakeProblems(), ElementsAre(_, "W Unable to map shared mem for child"));
    }
}

TEST_P(BothKinds, APointIsHitWhereItsAlphaExceedsTheThreshold)
{
    RecordingListener& page = Open(options);
    // Starts with white at zero alpha, so colour alone must not count as a hit; the single pixels
    // painted next carry the alphas under test.
    host.Paint(1, {0, 0, 4, 3}, 0x00FFFFFF);
    host.Paint(1, {1, 0, 1, 1}, 0x7F000000);
    host.Paint(1, {2, 0, 1, 1}, 0x80000000);
    host.Paint(1, {3, 2, 1, 1}, 0xFF000000);
    host.Paint(1, {0, 1, 1, 1}, 0x01000000);
    // The bytes are in memory order, so the last one is the alpha. The frame is clear at column 0,
    // row 2, and only the pop-up can make that point a hit.
    Deliver(28, {1u, 1u, 0u, 2u, 1u, 1u, host.Share(Hex("000000FF"))});

    // Coordinates are fractions of the view, rounded down to a pixel: 0.49 * 4 = 1.96 is column 1
    // with alpha 127/255, about 0.498, and 0.51 * 4 = 2.04 is column 2 with 128/255, about 0.502.
    // The comparison is strict, so full alpha does not exceed a threshold of 1.
    const struct
    {
        float x, y, threshold;
        bool hit;
    } points[] = {{0.0f, 0.0f, 0.0f, false},   {0.1f, 0.5f, 0.0f, true},    {0.49f, 0.1f, 0.5f, false},
                  {0.51f, 0.1f, 0.5f, true},   {0.49f, 0.1f, 0.4f, true},   {0.51f, 0.34f, 0.5f, false},
                  {0.99f, 0.99f, 0.99f, true}, {0.99f, 0.99f, 1.0f, false}, {0.1f, 0.9f, 0.5f, true}};
    for (const auto& [x, y, threshold, hit] : points)
    {
        Show(page);
        page.view->SetClickThroughAlphaThreshold(threshold);
        EXPECT_EQ(Hits(*page.view, x, y), hit) << x << ", " << y << " above " << threshold;
    }
}

TEST_P(BothKinds, BeforeItsFirstFrameAndAfterAResizeAViewIsTransparent)
{
    RecordingListener& page = Open(options);
    // With a threshold of 0 the slightest alpha would be a hit, so a miss means there is no alpha
    // at all.
    page.view->SetClickThroughAlphaThreshold(0);
    EXPECT_FALSE(Hits(*page.view, 0.5f, 0.5f));
    Show(page, 0xFF000000);
    EXPECT_TRUE(Hits(*page.view, 0.5f, 0.5f));

    // Three by four has as many pixels as four by three, so stale alpha would still fit by size;
    // it must be dropped all the same. The larger size then asks for a point beyond the old
    // pixels.
    page.view->Resize(3, 4);
    EXPECT_FALSE(Hits(*page.view, 0.1f, 0.1f));
    page.view->Resize(40, 30);
    EXPECT_FALSE(Hits(*page.view, 0.9f, 0.9f));
    Show(page, 0xFF000000);
    EXPECT_TRUE(Hits(*page.view, 0.9f, 0.9f));
}

TEST_P(BothKinds, AbsurdCoordinatesAreReportedAndChangeNothing)
{
    RecordingListener& page = Open(options);
    const std::string report = "A Assert failure: Wrong coordinates passed for click-through query ";
    // None of these fits an int, and the column is reported as the smallest int, -2147483648. The
    // row is 0.5 * 3 = 1.5, rounded down to 1.
    for (const float x : {1e30f, -INFINITY, std::nanf("")})
    {
        Show(page, 0xFF000000);
        EXPECT_FALSE(Hits(*page.view, x, 0.5f));
        EXPECT_THAT(log.TakeProblems(), ElementsAre(report + "-2147483648 1"));
    }
    EXPECT_TRUE(Hits(*page.view, 0.5f, 0.5f));

    // 1.0 * 4 is column 4, one past the last. Shared memory reports it and the hit from the query
    // before stands; a texture view takes it without complaint.
    EXPECT_TRUE(Hits(*page.view, 1.0f, 0.5f));
    EXPECT_EQ(log.TakeProblems(), options.UsesSharedMemory ? Lines{report + "4 1"} : Lines{});
}

TEST_F(Renderer, ARestingCursorReusesItsAnswerAndAnOpaqueViewIsHitEverywhere)
{
    RecordingListener& page = Open(Transparent(true));
    View& view = *page.view;
    Show(page, 0xFF000000);
    // Issued without a fetch on purpose: reading the answer now gives false and a warning.
    view.IssueMouseOnViewQuery(0.5f, 0.5f);
    EXPECT_FALSE(view.IsMouseOnView());
    EXPECT_THAT(
        log.TakeProblems(),
        ElementsAre("W Trying to check mouse on view while a query is in flight! Data is not up to date!"));
    view.FetchMouseOnViewQueryResult();

    // No alpha exceeds 1, so a newly computed answer would be false. A hit can therefore only be
    // the earlier answer reused.
    view.SetClickThroughAlphaThreshold(1);
    EXPECT_TRUE(Hits(view, 0.5f + 0x1p-23f, 0.5f));
    // The step of 2^-22 is measured from the point first computed, 0.5. Had the reused query moved
    // that point, the distance would again be 2^-23 and the old answer would return.
    EXPECT_FALSE(Hits(view, 0.5f + 0x1p-22f, 0.5f));

    View& opaque = *Open().view;
    opaque.IssueMouseOnViewQuery(0.5f, 0.5f);
    EXPECT_EQ(opaque.GetMouseOnViewQueryStatus(), ViewStatus::NotPossible);
    opaque.FetchMouseOnViewQueryResult();
    EXPECT_TRUE(opaque.IsMouseOnView());
}

TEST_F(Device, IsMadeForTheFirstTextureViewOfEachAdapterAndCheckedAgainstTheHosts)
{
    // A shared memory view needs no device, and neither freeing nor recreating resources may make
    // one.
    Show(Open(Transparent(true)));
    context->FreeRenderingResources();
    EXPECT_TRUE(context->RecreateRenderingResources());
    EXPECT_EQ(switches.extendedDevices, 0);

    Session same, other;
    same.Start(*factory);
    RecordingListener& page = OpenBusyView(*this);
    OpenBusyView(same);
    // Two contexts on the same adapter share one device.
    EXPECT_EQ(std::pair(switches.extendedDevices, switches.plainDevices), std::pair(1, 0));
    EXPECT_TRUE(FindWindowW(L"Nerovast UI", L"Nerovast UI Wine Window"));

    Look(page), Look(page), Look(page);
    // Five frames have been shown on this device by now but only three textures opened, so a
    // surface that comes round again reuses its texture.
    EXPECT_EQ(switches.openedTextures, 3);

    ComPtr<IDirect3D9> direct3D;
    D3DADAPTER_IDENTIFIER9 adapter;
    GetGameDevice().GetDirect3D(&direct3D);
    direct3D->GetAdapterIdentifier(0, 0, &adapter);
    // Message 99 carries the host's device id; a match stays silent.
    Deliver(99, {uint32_t{adapter.DeviceId}});
    EXPECT_THAT(log.TakeProblems(), IsEmpty());

    switches.secondAdapter = true;
    other.settings.DisplayAdapterID = 1;
    other.Start(*factory);
    EXPECT_EQ(OpenBusyView(other).frame.at(0), 0x61616161u);
    // The first adapter's id is sent to a context on the second, so the mismatch must reach that
    // context's listener and the log.
    other.Deliver(99, {uint32_t{adapter.DeviceId}});
    EXPECT_EQ(switches.extendedDevices, 2);
    EXPECT_THAT(other.contextListener.Take(), ElementsAre("OnError(6, GPU Process has different deviceId)"));
    // 1410 is the Windows error for a class that already exists: the second device registers the
    // same window class, and the pop-up above shows that it works regardless.
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre("A Assert failure: Could not register window class. Error:  1410",
                            "E GPU Process has different deviceId"));
    same.Stop();
    other.Stop();
}

TEST_F(Device, ThatFailsPartWayLeavesNothingAndTheNextViewStartsAfresh)
{
    // One refusal per object the device setup needs, each with the error it must log.
    const std::pair<Switches::Object, const char*> refusals[] = {
        {Switches::Device, "E Unable to initialize Direct3D9 device"},
        {Switches::VertexShader, "E Unable to create full-screen vertex shader!"},
        {Switches::PixelShader, "E Unable to create click-through pixel shader!"},
        {Switches::VertexDeclaration, "E Unable to create vertex declaration for click-through effect"},
        {Switches::VertexBuffer, "E Unable to create vertex buffer for click-through effect"},
        {Switches::SwapChain, "E Unable to get swap chain for click-through effect"},
        {Switches::EventQuery, "E Unable to create flush query"},
    };
    const ViewOptions options = Transparent(false);
    RecordingListener& refused = AddListener();
    for (const auto& [object, error] : refusals)
    {
        switches.refusedObjects = object;
        context->CreateView(&options, L"", &refused);
        Deliver(99, {1u});
        const Lines errors = log.TakeProblems();
        ASSERT_GE(errors.size(), 2u);
        // Only the last two lines are compared, as a refusal may log others before them.
        EXPECT_THAT(Lines(errors.end() - 2, errors.end()),
                    ElementsAre(error, "E Unable to ensure rendering device. View creation aborted!"));
        // Whatever was made before the refused object must have been released again.
        EXPECT_EQ(switches.defaultPoolResources, 0);
    }
    EXPECT_THAT(refused.Take(), IsEmpty());

    switches.refusedObjects = 0;
    EXPECT_TRUE(Hits(*OpenBusyView(*this).view, 0.5f, 0.5f));
}

TEST_F(Device, FallsBackThroughThreeClickThroughFormats)
{
    size_t refused = 0;
    // Each round refuses the format just used, so the next view has to take the next one. The left
    // half is painted with alpha 0x80 to prove that every format really carries alpha.
    for (const D3DFORMAT format : {D3DFMT_L8, D3DFMT_R16F, D3DFMT_X8R8G8B8})
    {
        RecordingListener& page = Open(Transparent(false));
        host.Paint(page.view->GetId(), {0, 0, 2, 3}, 0x80000000);
        Show(page);
        EXPECT_EQ(switches.lastTextureFormat, format);
        EXPECT_TRUE(Hits(*page.view, 0.1f, 0.1f) && !Hits(*page.view, 0.9f, 0.1f));
        switches.refusedFormats[refused++] = format;
    }
    // With all three formats refused, opening and showing a view still works but logs a failed
    // assertion.
    Show(Open(Transparent(false)));
    EXPECT_THAT(log.TakeProblems(),
                ElementsAre("A Assert failure: Unable to ensure click-through texture! "));
}

TEST_F(Device, ARefusedTextureCostsTheFrameItsExtrasAndKeepsThePreviousAlpha)
{
    RecordingListener& page = OpenBusyView(*this);
    switches.refusedObjects = Switches::OpenedTexture;
    EXPECT_EQ(Look(page), ".... .... ....");
    EXPECT_THAT(page.Take(), ElementsAre(CompositionFailed, "OnError(3, Click-through update failed)",
                                         StartsWith("OnDraw")));
    EXPECT_THAT(log.TakeProblems(), ElementsAre("W Unable to create composition texture for child",
                                                "E Unable to create shared texture from source one"));
    // The dots have an alpha of about 0.18 and would miss at 0.5. The hit shows that the alpha of
    // the earlier opaque frame is still in use.
    EXPECT_TRUE(Hits(*page.view, 0.5f, 0.5f));

    // This refusal strikes only the new pop-up, which needs a texture of its own; pop-up 1 already
    // has one and stays visible.
    switches.refusedObjects = Switches::DynamicTexture;
    Deliver(28, {1u, 2u, 1u, 0u, 1u, 1u, SharePicture("b")});
    EXPECT_EQ(Look(page), "a... .... ....");
    EXPECT_THAT(page.Take(), ElementsAre(CompositionFailed, StartsWith("OnDraw")));
    EXPECT_THAT(log.TakeProblems(), ElementsAre("W Unable to create context mem texture for child"));
}

TEST_F(Device, APlainOneSkipsItsWorkWhileLostAndIsResetWithAllViewsOfAllContexts)
{
    // Without the extended interface a plain device is made, again one for both contexts. Unlike
    // an extended one it can be lost and must then be reset.
    switches.no9Ex = true;
    Session other;
    other.Start(*factory);
    OpenBusyView(other);
    RecordingListener& page = OpenBusyView(*this);
    EXPECT_EQ(std::pair(switches.extendedDevices, switches.plainDevices), std::pair(0, 1));
    EXPECT_TRUE(Hits(*page.view, 0.5f, 0.5f));

    switches.deviceState = D3DERR_DEVICELOST;
    EXPECT_EQ(Look(page), ".... .... ....");
    EXPECT_FALSE(Hits(*page.view, 0.5f, 0.5f));

    switches.deviceState = D3DERR_DRIVERINTERNALERROR;
    EXPECT_EQ(Look(page), ".... .... ....");
    EXPECT_EQ(log.TakeProblems(), Lines(2, "E DirectX is reporting driver internal error"));

    // Direct3D 9 refuses to reset a device while default pool resources exist, so the views of
    // both contexts must give theirs up first. Reset and composition both happen within this one
    // frame.
    switches.deviceState = D3DERR_DEVICENOTRESET;
    EXPECT_EQ(Look(page), "a... .... ....");
    EXPECT_EQ(switches.deviceState, D3D_OK);
    Show(page, 0xFF000000);
    EXPECT_TRUE(Hits(*page.view, 0.5f, 0.5f));
    other.Stop();
}

TEST_F(Device, FreeingOneAdaptersResourcesLeavesTheQueriesOfAnotherAlone)
{
    Session other;
    switches.secondAdapter = true;
    other.settings.DisplayAdapterID = 1;
    other.Start(*factory);
    // Leaves the query issued but not fetched, so that freeing resources meets it in flight.
    const auto askAboutAnOpaqueFrame = [](Session& session) -> View& {
        RecordingListener& page = session.Open(Transparent(true));
        session.Show(page, 0xFF000000);
        page.view->IssueMouseOnViewQuery(0.5f, 0.5f);
        return *page.view;
    };
    View& here = askAboutAnOpaqueFrame(*this);
    View& there = askAboutAnOpaqueFrame(other);

    context->FreeRenderingResources();
    for (View* view : {&here, &there})
        view->FetchMouseOnViewQueryResult();
    EXPECT_FALSE(here.IsMouseOnView()) << "the query went with the resources of its adapter";
    EXPECT_TRUE(there.IsMouseOnView());
    other.Stop();
}

TEST_F(Device, WhatCannotBeMadeAfterItsOwnResetIsTriedAgain)
{
    switches.no9Ex = true;
    RecordingListener& page = OpenBusyView(*this);
    switches.deviceState = D3DERR_DEVICENOTRESET;
    // The reset itself can go ahead, but rebuilding afterwards fails. The next frame must try
    // again rather than take the device for complete.
    switches.refusedObjects = Switches::EventQuery;
    EXPECT_EQ(Look(page), ".... .... ....");
    EXPECT_THAT(log.TakeProblems(), Contains("E Unable to create flush query"));

    switches.refusedObjects = 0;
    EXPECT_EQ(Look(page), "a... .... ....");
}

TEST_F(Device, BetweenFreeingAndRecreatingFramesArriveWithoutExtras)
{
    RecordingListener& page = OpenBusyView(*this);
    context->FreeRenderingResources();
    EXPECT_EQ(Look(page), ".... .... ....");
    EXPECT_FALSE(Hits(*page.view, 0.5f, 0.5f));
    // Only the surfaces handed to the game remain in the default pool.
    EXPECT_EQ(switches.defaultPoolResources, std::ssize(page.surfaces));

    // A failed recreation returns false and logs once; the frame that follows adds no further
    // line.
    switches.refusedObjects = Switches::VertexBuffer;
    EXPECT_FALSE(context->RecreateRenderingResources());
    EXPECT_EQ(Look(page), ".... .... ....");
    EXPECT_THAT(log.TakeProblems(), SizeIs(1));

    switches.refusedObjects = 0;
    EXPECT_TRUE(context->RecreateRenderingResources());
    // The pop-up returns without a new message, so its placement outlives the freed resources.
    EXPECT_EQ(Look(page), "a... .... ....");
    page.view->Destroy();
    Uninitialize();
    EXPECT_EQ(switches.defaultPoolResources, 0);
}

// Runs in a process of its own, since unloading the library and leaving the program can only be
// judged by the exit code.
TEST(AGameThatLoadsTheLibraryItself, ExitsCleanlyAfterATextureView)
{
    for (const char* ending : {"unload", "exit"})
    {
        const StandIn::Handle game(StartProgram(std::string("LoadingGame.exe ") + ending));
        // Starts at 1 so that an exit code that was never read does not count as success.
        DWORD exitCode = 1;
        EXPECT_TRUE(WaitFor(game.get()) && GetExitCodeProcess(game.get(), &exitCode));
        EXPECT_EQ(exitCode, 0u) << ending;
    }
}
