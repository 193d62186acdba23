/*
 * Pins down the text and codes callers rely on when errors are wrapped, returned through a Result
 * or built from an errno value.
 */
#include "internal/common/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "internal/common/syserror.h"

namespace framehold::common {
namespace {

TEST(Error, WrapPrefixesTextAndKeepsCause) {
  Error inner("cannot capture display", "capture_failed");
  Error mid = Error::Wrap("capture display 1: ", inner);
  Error outer = Error::Wrap("capture: ", mid);
  EXPECT_EQ(outer.Text(), "capture: capture display 1: cannot capture display");
  // The code was given only to the innermost error, two wraps down, yet the outermost one must
  // still answer to it.
  EXPECT_TRUE(outer.Has("capture_failed"));
  EXPECT_FALSE(outer.Has("timeout"));
  ASSERT_NE(outer.Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->Text(), "capture display 1: cannot capture display");
  ASSERT_NE(outer.Cause()->Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->Cause()->Code(), "capture_failed");
}

TEST(Error, ResultCarriesErrorOrValue) {
  auto f = [](bool ok) -> Result<int> {
    // Both returns convert implicitly to Result<int>, the failure and the plain int alike.
    if (!ok) return Fail("boom");
    return 7;
  };
  EXPECT_EQ(f(true).value(), 7);
  EXPECT_EQ(f(false).error().Text(), "boom");
}

TEST(SysError, NamesTheOperationThePathAndTheCause) {
  // The errno value is passed in, so no open has to fail here.
  EXPECT_EQ(SysError("open", "/no/such", ENOENT).Text(),
            "open /no/such: No such file or directory");
  EXPECT_EQ(ErrnoText(EACCES), "Permission denied");
}

}  // namespace
}  // namespace framehold::common
