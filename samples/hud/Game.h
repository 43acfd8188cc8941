// The game itself, which knows nothing of its user interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Pixels are 0xAARRGGBB, in rows from the top.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t& At(int x, int y) { return pixels[size_t(y) * width + x]; }
};

/// `weight` of `over`, from 0 to 1, and the rest of `under`. The result is opaque.
uint32_t Mix(uint32_t under, uint32_t over, float weight);

struct Game
{
    /// `x` is a fraction of the window's width. Walking tires the hero.
    void WalkTo(float x);
    void DrinkPotion();

    void Update();
    void Draw(Picture& screen) const;

    int health = 100;
    int potions = 3;
    std::string difficulty = "Gentle";
    float heroX = 0.3f;
    float goalX = 0.3f;
};
