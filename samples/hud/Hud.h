// Everything that the game has to do for its user interface is in this class.
#pragma once

#include "Game.h"

#include <Nerovast/NerovastUI.h>

#include <filesystem>
#include <map>
#include <optional>

namespace UI = Nerovast::UI;

class Hud final : UI::ViewListener, UI::ContextListener
{
public:
    /// `folder` holds the host and the page. Raises std::runtime_error when the host cannot be started.
    Hud(Game& game, const std::filesystem::path& folder, int width, int height);
    ~Hud() override;

    /// Once per frame: hears from the page, tells it of the game, and takes its newest picture.
    void Update();

    /// Blends that picture over the scene.
    void Draw(Picture& screen);

    void Resize(int width, int height);
    void MouseMove(int x, int y);

    /// The click goes to the page where that has painted something, and to the game elsewhere.
    void Click(int x, int y);

    bool IsLoaded() const { return m_isLoaded; }
    Picture& GetPicture() { return m_picture; }

private:
    void CreateSurface(bool usesSharedMemory, uint32_t width, uint32_t height,
                       UI::SurfaceResponse* response) override;
    void DestroySurface(UI::SurfaceHandle surface, bool usesSharedMemory) override;
    void OnViewCreated(UI::View* view) override { m_view = view; }
    void OnDraw(UI::SurfaceHandle surface, bool usesSharedMemory, uint32_t width, uint32_t height) override;
    void OnBindingsReady(int32_t, const wchar_t*, bool) override;
    void OnLoadFinished(int32_t, const wchar_t*, bool, int32_t, const UI::HTTPHeader*, uint32_t) override;
    void OnLoadFailed(int32_t, const wchar_t* url, bool, const char* error) override;
    void OnError(const UI::ErrorInfo& error) override;

    Game& m_game;
    UI::ViewContextFactory* m_factory = nullptr;
    UI::ViewContext* m_context = nullptr;
    UI::View* m_view = nullptr;
    bool m_isLoaded = false;

    std::map<UI::SurfaceHandle, const uint32_t*> m_surfaces; ///< Where each is mapped.
    Picture m_picture;
    std::optional<int> m_healthShown;
};
