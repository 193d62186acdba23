// A synthetic game-like frame for the capture benchmark: sky and terrain
// gradients, fractal texture, dithering noise, shapes and a HUD. Neither flat
// (which any encoder squeezes to nothing) nor pure noise (which no encoder
// compresses): the mix a real game screen has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace framehold::bench {

// BGRX pixels, rows width * 4 bytes apart, the same for every seed.
std::vector<std::uint8_t> GameFrame(int width, int height, std::uint32_t seed = 1);

// The frame (seed 1) written as a binary PPM file, for a test window to show.
void WriteGameFramePPM(const std::string& path, int width, int height);

}  // namespace framehold::bench
