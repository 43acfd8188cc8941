/*
 * Runs the page that serves as the HUD and joins it to the game. The constructor starts the
 * library and asks for a view, with this object as listener to both context and view. Update()
 * then drives everything: messages from the host arrive in the callbacks, a changed health goes
 * out as an event, and OnDraw() copies new frames into a picture that Draw() blends over the
 * game's. Clicks go to the page or to the game, whichever owns the pixel, and the page reaches the
 * game through two script handlers.
 */
#include "Hud.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

namespace
{

/// Makes a script handler of any function.
template <class Function>
class Handler final : public UI::IEventHandler
{
public:
    explicit Handler(Function function) : m_function(std::move(function)) {}

    void Invoke(UI::ArgumentsBinder* arguments) override { m_function(*arguments); }
    void* GetTarget() override { return nullptr; }

private:
    Function m_function;
};

} // namespace

// CreateView() only sends a request, so the object is usable before it has a view. Methods that
// can be called that early check `m_view` first.
Hud::Hud(Game& game, const std::filesystem::path& folder, int width, int height) : m_game(game)
{
    const UI::FactorySettings factorySettings{.HostDirectory = folder.c_str()};
    const UI::ContextSettings contextSettings;
    m_factory = UI::InitializeNerovastUI(UI::SDKVersion, &factorySettings);
    m_context = m_factory ? m_factory->CreateContext(&contextSettings, this) : nullptr;
    if (!m_context)
    {
        // A constructor that throws gets no destructor call, so the factory has to be ended here.
        if (m_factory)
            m_factory->Uninitialize();
        throw std::runtime_error("Nerovast UI did not start; Nerovast_UI.log says why");
    }

    UI::ViewOptions options;
    options.Width = width;
    options.Height = height;
    options.UsesSharedMemory = true;
    options.IsTransparent = true;
    options.SupportClickThrough = true;
    m_context->CreateView(&options, (L"vexo:///" + (folder / "game.hud").generic_wstring()).c_str(), this);
}

Hud::~Hud()
{
    // Destroyed before its context, the view hands its surfaces back.
    if (m_view)
        m_view->Destroy();
    m_context->Uninitialize();
    m_factory->Uninitialize();
}

void Hud::Update()
{
    m_context->ProcessMessages();

    // Events wait until the page has loaded. Several changes between two calls become one event
    // with the latest health.
    if (m_isLoaded && m_healthShown != m_game.health)
    {
        m_healthShown = m_game.health;
        UI::ScriptEventWriter* event = UI::GetScriptEventWriter(m_view);
        event->BeginEvent("HealthChanged", 1);
        event->GetBinder()->Bind(m_game.health);
        event->EndEvent();
    }

    m_context->DrawViews();
}

void Hud::Draw(Picture& screen)
{
    // After a resize the two pictures can differ in size until a new frame arrives, so only their
    // common part is blended.
    for (int y = 0; y < std::min(screen.height, m_picture.height); ++y)
    {
        for (int x = 0; x < std::min(screen.width, m_picture.width); ++x)
        {
            if (const uint32_t pixel = m_picture.At(x, y); pixel >> 24 != 0)
                screen.At(x, y) = Mix(screen.At(x, y), pixel, (pixel >> 24) / 255.0f);
        }
    }
}

void Hud::Resize(int width, int height)
{
    if (m_view)
        m_view->Resize(width, height);
}

void Hud::MouseMove(int x, int y)
{
    if (m_view)
        m_view->MouseEvent({.Type = UI::MouseEventData::Kind::Move, .X = x, .Y = y});
}

void Hud::Click(int x, int y)
{
    // A click before the view exists is dropped and does not reach the game either.
    if (!m_view)
        return;

    // A view in shared memory has its answer at once. For a texture view, poll the status over a frame or
    // two.
    const float across = (x + 0.5f) / m_view->GetWidth(), down = (y + 0.5f) / m_view->GetHeight();
    m_view->IssueMouseOnViewQuery(across, down);
    m_view->FetchMouseOnViewQueryResult();
    // The fraction across the view doubles as the goal of the walk: column 850 of 960 gives 850.5
    // / 960, about 0.886.
    if (!m_view->IsMouseOnView())
        return m_game.WalkTo(across);

    using Mouse = UI::MouseEventData;
    for (const Mouse::Kind type : {Mouse::Kind::Down, Mouse::Kind::Up})
        m_view->MouseEvent(
            {.Type = type, .X = x, .Y = y, .Button = Mouse::MouseButton::Left, .ClickCount = 1});
}

// Makes an unnamed mapping backed by the page file, 4 bytes a pixel, so 960 by 540 takes 2,073,600
// bytes. If that fails, the null handle becomes the 0 that reports no surface.
void Hud::CreateSurface(bool, uint32_t width, uint32_t height, UI::SurfaceResponse* response)
{
    const HANDLE memory =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4 * width * height, nullptr);
    const auto surface = reinterpret_cast<UI::SurfaceHandle>(memory);
    // The entry must exist before Signal(), which may call DestroySurface() before it returns, and
    // that looks the handle up.
    if (memory)
        m_surfaces[surface] = static_cast<const uint32_t*>(MapViewOfFile(memory, FILE_MAP_READ, 0, 0, 0));
    response->Signal(surface);
}

void Hud::DestroySurface(UI::SurfaceHandle surface, bool)
{
    // Taking the entry out of the map also yields the address to unmap. The handle must be one
    // that CreateSurface() stored.
    UnmapViewOfFile(m_surfaces.extract(surface).mapped());
    CloseHandle(reinterpret_cast<HANDLE>(surface));
}

void Hud::OnDraw(UI::SurfaceHandle surface, bool, uint32_t width, uint32_t height)
{
    // The surface is the host's again after this call. A game with a GPU would upload it to a texture here.
    const uint32_t* pixels = m_surfaces.at(surface);
    m_picture.width = static_cast<int>(width);
    m_picture.height = static_cast<int>(height);
    // The bytes blue, green, red, alpha read as a little-endian number are 0xAARRGGBB, just what
    // Picture holds, so the rows can be copied unchanged.
    m_picture.pixels.assign(pixels, pixels + size_t{width} * height);
}

void Hud::OnBindingsReady(int32_t, const wchar_t*, bool)
{
    // The answer is bound after the potion is drunk, so the page gets the number left: 2 after the
    // first. With none left it gets 0 and health stays as it is.
    const auto drinkPotion = [this](UI::ArgumentsBinder& call) {
        m_game.DrinkPotion();
        if (UI::Binder* result = call.BeginResult())
        {
            result->Bind(m_game.potions);
            call.EndResult();
        }
    };
    m_view->RegisterCallHandler("DrinkPotion", new Handler(drinkPotion));

    const auto chooseDifficulty = [this](UI::ArgumentsBinder& event) {
        const char* text = nullptr;
        size_t length = 0;
        event.GetArgument(0)->Read(text, length);
        // Checked after the read, so an argument that is not a text leaves the difficulty as it
        // was.
        if (!event.HasErrors())
            m_game.difficulty.assign(text, length);
    };
    m_view->RegisterEventHandler("DifficultyChosen", new Handler(chooseDifficulty));
}

void Hud::OnLoadFinished(int32_t, const wchar_t*, bool, int32_t, const UI::HTTPHeader*, uint32_t)
{
    m_isLoaded = true;
}

// `m_isLoaded` stays as it was, so if the first load fails, Update() sends no health events.
void Hud::OnLoadFailed(int32_t, const wchar_t* url, bool, const char* error)
{
    std::fprintf(stderr, "Cannot load %ls: %s\n", url, error);
}

// Overrides the method of both listener classes, so errors of the context and of the view end up
// here.
void Hud::OnError(const UI::ErrorInfo& error)
{
    std::fprintf(stderr, "UI error %d: %s\n", error.code, error.text);
}
