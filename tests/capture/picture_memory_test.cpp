// The memory of one capture's picture kept for the next, and made ready
// ahead of the first.
#include "internal/capture/picture_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "internal/capture/rows.h"

namespace framehold::capture {
namespace {

using namespace std::chrono_literals;

TEST(PictureMemory, KeepsTheLargestPictureForTheNext) {
  auto pictures = PictureMemory::Make();
  const std::uint8_t* first = nullptr;
  {
    auto a = pictures->Take(1 << 20);
    ASSERT_GE(a->size(), 1u << 20);
    std::memset(a->data(), 5, a->size());
    first = a->data();
    EXPECT_EQ(pictures->Kept(), 0u);  // held: not kept
  }
  EXPECT_EQ(pictures->Kept(), 1u << 20);
  {
    // A smaller picture takes the kept memory; a larger one needs its own.
    auto small = pictures->Take(1000);
    EXPECT_EQ(small->data(), first);
    auto large = pictures->Take(2 << 20);
    EXPECT_NE(large->data(), first);
    EXPECT_EQ(pictures->Kept(), 0u);
  }
  EXPECT_EQ(pictures->Kept(), 2u << 20);
  // Memory that outlives its keeper is simply given back.
  auto held = pictures->Take(4096);
  pictures.reset();
  held.reset();
}

TEST(PictureMemory, PreparesMemoryAheadOfTheFirstPicture) {
  auto pictures = PictureMemory::Make();
  pictures->Prepare([] { return std::size_t{3} << 20; });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (pictures->Kept() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(pictures->Kept(), std::size_t{3} << 20);
  pictures->Prepare([] { return std::size_t{0}; });  // nothing to make
  EXPECT_EQ(pictures->Take(std::size_t{3} << 20)->size(), std::size_t{3} << 20);
}

// The picture read into kept memory is the source's, whatever the memory
// held before.
TEST(PictureMemory, ReadAllReadsIntoTheKeptMemory) {
  auto pictures = PictureMemory::Make();
  for (std::uint8_t value : {std::uint8_t{1}, std::uint8_t{200}}) {
    std::vector<std::uint8_t> pixels(64 * 8 * 4, value);
    auto source = MemoryRows({pixels.data(), 64, 8, 64 * 4, PixelFormat::RGBX}, {}, 3);
    auto all = ReadAll(*source, pictures.get());
    ASSERT_TRUE(all);
    auto band = (*all)->Band(0, 8);
    ASSERT_TRUE(band);
    auto strip = (*band)->Next();
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->height, 8u);
    EXPECT_EQ(std::memcmp(strip->data, pixels.data(), pixels.size()), 0);
  }
  EXPECT_EQ(pictures->Kept(), 64u * 8 * 4);
}

}  // namespace
}  // namespace framehold::capture
