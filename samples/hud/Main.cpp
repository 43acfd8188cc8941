// A small game with a HUD. Start with Hud.cpp: that is the part to copy.
// Usage: hud [--headless PICTURE.png]
#include "Main.h"

#include <windows.h>

#include <cstdio>

void Scene::Resize(int width, int height)
{
    screen = {width, height, std::vector<uint32_t>(size_t(width) * height)};
    hud.Resize(width, height);
}

void Scene::PlayFrame()
{
    game.Update();
    hud.Update();
    game.Draw(screen);
    hud.Draw(screen);
}

int main(int count, char** arguments)
try
{
    wchar_t executable[MAX_PATH];
    GetModuleFileNameW(nullptr, executable, MAX_PATH);

    Game game;
    Hud hud(game, std::filesystem::path(executable).parent_path(), StartWidth, StartHeight);
    Scene scene{game, hud, {}};
    scene.Resize(StartWidth, StartHeight);

    if (count > 1 && std::string_view(arguments[1]) == "--headless")
        Autoplay(scene, count > 2 ? arguments[2] : "demo.png");
    else
        PlayInWindow(scene);
}
catch (const std::exception& error)
{
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
