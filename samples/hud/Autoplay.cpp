// A player for when nobody is watching. Like a real one, it goes by what is on the screen.
#include "Main.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

namespace
{

using namespace std::chrono_literals;

// The pixels of the HUD that are sampled to read the bar: at full health it covers columns 28 to
// 267, and row 55 crosses it.
constexpr int BarLeft = 28, BarWidth = 240, BarRow = 55;

// Plays one frame before the first check, so the input just sent gets a chance to act. A step that
// never comes true ends the run with an exception after 20 seconds.
void Await(Scene& scene, const std::string& step, const std::function<bool()>& hasHappened)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (scene.PlayFrame(); !hasHappened(); scene.PlayFrame())
    {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("This did not happen: " + step);
        std::this_thread::sleep_for(1ms);
    }
    std::printf("%s\n", step.c_str());
}

// Picture::At() checks no bounds, and the picture is empty until the first OnDraw(), so points
// beyond the right or lower edge read as transparent here.
uint32_t PixelAt(Picture& hud, int x, int y) { return x < hud.width && y < hud.height ? hud.At(x, y) : 0; }

/// Whether the health bar ends where it should.
bool ShowsHealth(Picture& hud, int health)
{
    // A health of 70 gives 28 + 240 * 70 / 100 = 196: column 195 must still have the bar's colour
    // and column 196 must not.
    const int end = BarLeft + BarWidth * health / 100;
    const uint32_t bar = PixelAt(hud, BarLeft, BarRow);
    return bar != 0 && PixelAt(hud, end - 1, BarRow) == bar && PixelAt(hud, end, BarRow) != bar;
}

void Save(const Picture& picture, const char* file)
{
    std::vector<uint8_t> rgb;
    for (const uint32_t pixel : picture.pixels)
        rgb.insert(rgb.end(), {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)});
    if (!stbi_write_png(file, picture.width, picture.height, 3, rgb.data(), 0))
        throw std::runtime_error(std::string("Cannot write ") + file);
    std::printf("The last frame is in %s\n", file);
}

} // namespace

void Autoplay(Scene& scene, const char* pictureFile)
{
    Game& game = scene.game;
    Hud& hud = scene.hud;
    Picture& shown = hud.GetPicture();
    const auto isMenuOpen = [&] { return PixelAt(shown, 850, 130) != 0; };

    Await(scene, "The HUD loaded game.hud through vexo:// and drew a full health bar",
          [&] { return hud.IsLoaded() && ShowsHealth(shown, 100); });

    hud.Click(640, 300);
    Await(scene, "A click on empty space went to the game: the hero walked, and a script event moved the bar",
          [&] { return game.health == 70 && ShowsHealth(shown, 70); });

    // 70 + 15 makes 85, and one of three potions is gone. Checking both the game and the picture
    // proves the way there and back.
    hud.Click(100, StartHeight - 36);
    Await(scene, "A click on the button came back as a call of DrinkPotion",
          [&] { return game.potions == 2 && ShowsHealth(shown, 85); });

    scene.Resize(960, 540);
    Await(scene, "The HUD followed a resize to 960x540", [&] { return PixelAt(shown, 850, 30) != 0; });

    hud.Click(850, 30);
    Await(scene, "The drop-down opened as a pop-up", isMenuOpen);

    // The pop-up must be gone before the next step, which would otherwise take the old one for a
    // new one.
    hud.Click(850, 130);
    Await(scene, "Its choice reached the game as an event",
          [&] { return game.difficulty == "Merciless" && !isMenuOpen(); });

    hud.Click(850, 30);
    hud.MouseMove(850, 100);
    // The hero can be compared for equality because Update() makes the last step exactly as long
    // as the distance left.
    Await(scene, "It opened again, and followed the mouse", [&] {
        return isMenuOpen() && PixelAt(shown, 930, 100) != PixelAt(shown, 930, 130) &&
               game.heroX == game.goalX;
    });
    Save(scene.screen, pictureFile);
}
