/*
 * Keeps the state of the game and paints it in software. WalkTo() charges health and sets a goal,
 * which Update() approaches by at most a hundredth of the width per call. Draw() paints from back
 * to front, since each layer covers the one before, and softens edges through Mix(), which the HUD
 * also uses to lay itself over the result.
 */
#include "Game.h"

#include <algorithm>
#include <cmath>

namespace
{

/// The top of a range of hills, as a fraction of the height.
float GetRidge(int range, float x)
{
    return 0.52f + 0.13f * range +
           (0.07f - 0.02f * range) *
               (std::sin(x * (9 - 2 * range) + 2 * range) + 0.4f * std::sin(x * 21 + range));
}

void DrawDisc(Picture& screen, float centreX, float centreY, float radius, uint32_t color)
{
    // The weight is the distance inward from the rim, so the last pixel fades out and Mix() clamps
    // the rest.
    for (int y = std::max(0, int(centreY - radius)); y < std::min(screen.height, int(centreY + radius) + 2);
         ++y)
    {
        for (int x = std::max(0, int(centreX - radius));
             x < std::min(screen.width, int(centreX + radius) + 2); ++x)
            screen.At(x, y) = Mix(screen.At(x, y), color, radius - std::hypot(x - centreX, y - centreY));
    }
}

} // namespace

uint32_t Mix(uint32_t under, uint32_t over, float weight)
{
    // A share of 256, not 255, makes full weight yield `over` exactly. Red and blue go through one
    // multiplication: the empty byte between them takes the low bits of red, and the sum still
    // fits in 32 bits.
    const auto share = static_cast<uint32_t>(256 * std::clamp(weight, 0.0f, 1.0f));
    const auto mix = [&](uint32_t mask) {
        return ((under & mask) * (256 - share) + (over & mask) * share) >> 8 & mask;
    };
    return 0xFF000000 | mix(0xFF00FF) | mix(0x00FF00);
}

void Game::WalkTo(float x)
{
    // The toll is for a walk across the whole width: on "Gentle", 0.3 to 0.8 costs 60 * 0.5 = 30.
    // It counts from the previous goal, even in mid-walk, so `goalX` must change last.
    const int toll = difficulty == "Gentle" ? 60 : difficulty == "Fair" ? 100 : 200;
    health = std::max(1, health - static_cast<int>(std::lround(toll * std::abs(x - goalX))));
    goalX = x;
}

void Game::DrinkPotion()
{
    if (potions > 0)
    {
        --potions;
        health = std::min(100, health + 15);
    }
}

void Game::Update() { heroX += std::clamp(goalX - heroX, -0.01f, 0.01f); }

void Game::Draw(Picture& screen) const
{
    const auto width = static_cast<float>(screen.width), height = static_cast<float>(screen.height);
    for (int y = 0; y < screen.height; ++y)
        std::fill_n(&screen.At(0, y), screen.width, Mix(0x34508C, 0xF6B078, y / (0.6f * height)));
    DrawDisc(screen, 0.22f * width, 0.2f * height, 0.11f * height, 0xFFE9B0);

    int range = 0;
    for (const uint32_t color : {0xFF7A6F96, 0xFF46607A, 0xFF27463F})
    {
        for (int x = 0; x < screen.width; ++x)
        {
            // With a top of 100.25, row 100 is covered by 0.75 and the rows below fully.
            const float top = GetRidge(range, x / width) * height;
            for (int y = static_cast<int>(top); y < screen.height; ++y)
                screen.At(x, y) = Mix(screen.At(x, y), color, y + 1 - top);
        }
        ++range;
    }

    const float x = heroX * width, feet = GetRidge(2, heroX) * height;
    DrawDisc(screen, x, feet - 13, 15, 0xD9482F);
    DrawDisc(screen, x, feet - 35, 9, 0xF7D9B5);
}
