/*
 * Checks how ConfigDirIn picks the settings folder from the two variables handed to it, without
 * touching the real environment.
 */
#include "internal/config/config_dir.h"

#include <gtest/gtest.h>

namespace framehold::config {
namespace {

TEST(ConfigDirIn, FollowsXdgThenHome) {
  using O = std::optional<std::string>;
  struct Case {
    O home, xdg;
    std::string want;  // "" for an error
  };
  // An absolute xdg wins and is cleaned, so "//xdg/./cfg/../c" gives /xdg/c/framehold. An empty or
  // relative one counts as unset and falls back to home, where empty also means unset; with
  // neither usable the result is an error.
  const Case cases[] = {
      {"/home/u", std::nullopt, "/home/u/.config/framehold"},
      {"/home/u/", std::nullopt, "/home/u/.config/framehold"},
      {"/home/u", "/xdg/", "/xdg/framehold"},
      {"/home/u", "//xdg/./cfg/../c", "/xdg/c/framehold"},
      {std::nullopt, "/xdg", "/xdg/framehold"},
      {"", "/xdg", "/xdg/framehold"},
      {"/home/u", "", "/home/u/.config/framehold"},
      {"/home/u", "relative/cfg", "/home/u/.config/framehold"},
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {"", "", ""},
      {std::nullopt, "relative", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home.value_or("<unset>") + " / " + c.xdg.value_or("<unset>"));
    auto got = ConfigDirIn(Environment{c.home, c.xdg});
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value()) << *got;
      // Whatever xdg held, the error has to name $HOME.
      EXPECT_NE(got.error().Text().find("$HOME"), std::string::npos);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().Text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace framehold::config
