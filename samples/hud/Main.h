#pragma once

#include "Hud.h"

inline constexpr int StartWidth = 800;
inline constexpr int StartHeight = 450;

/// The game, its user interface, and the picture of both.
struct Scene
{
    void Resize(int width, int height);
    void PlayFrame();

    Game& game;
    Hud& hud;
    Picture screen;
};

/// Plays in a window until that is closed.
void PlayInWindow(Scene& scene);

/// Plays a fixed script, and saves its last frame. Raises std::runtime_error when a step does not happen.
void Autoplay(Scene& scene, const char* pictureFile);
