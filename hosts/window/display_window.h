// SDL's video on a real display and the window on it: the display the environment names,
// its first contact bounded in time, the window at the desktop's size for the picture.
#pragma once

#include <SDL.h>

#include <string>

namespace window {

// False, with error saying why, when the environment names no display and chose no driver.
bool DisplayNamed(std::string& error);

// Starts SDL's video on the display the environment names, never on an invisible one;
// lost is called when the X display is gone, from the first connection on. On failure
// SDL is down again and error says why.
bool StartVideo(void (*lost)(), std::string& error);

// Opens the window at the largest whole multiple of the 4:3 picture (picture_width
// across) that fits the desktop; nullptr, with error, when it cannot.
SDL_Window* OpenWindow(int picture_width, std::string& error);

// The largest 4:3 rectangle in an area, centred.
SDL_Rect FitFourThree(int w, int h);

}  // namespace window
