#include "platform/geom/geom.hpp"

#include <gtest/gtest.h>

namespace platform::geom {
namespace {

TEST(Affine, ComposeAppliesRightFirstAndInverts) {
  const Affine m = Affine::translate(10, 0) * Affine::scale(2);
  const Point p = m * Point{1, 1};
  EXPECT_EQ(p, (Point{12, 2}));
  const Point back = m.inverse() * p;
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 1, 1e-12);
  EXPECT_EQ(m.determinant(), 4);
}

}  // namespace
}  // namespace platform::geom
