// Sign agreement of three values.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/sign_test.h"

namespace {

// A zero does not simply agree with its neighbours: (0, 1, 0) gives 1 but (1, 0, 1) gives 0, and a
// NaN in front gives 0.
TEST(SignTest, ThreeValues)
{
    struct Case {
        double a, b, c;
        int want;
    } cases[] = {{1, 1, 1, 1},  {0, 1, 0, 1},   {0, 0, 0, 1},  {1, 0, 1, 0},   {-1, -1, -1, 1},
                 {-1, 0, 0, 1}, {1, -1, 1, 0},  {-1, 1, 1, 0}, {1, 1, -1, 0},  {std::nan(""), 1, 1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(ks_q_sign_3v(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
}

} // namespace
