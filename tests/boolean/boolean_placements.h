// Rigid placements of the boolean tests' operands: 3 x 4 row-major
// matrices (x' = H[0..2] x + H[3], ...), as the host builders take them.
#ifndef KS_TESTS_BOOLEAN_BOOLEAN_PLACEMENTS_H
#define KS_TESTS_BOOLEAN_BOOLEAN_PLACEMENTS_H

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace boolplace {

using M34 = std::array<double, 12>;

inline M34 compose(const M34 &a, const M34 &b) // a after b
{
    M34 c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            c[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j];
        c[4 * i + 3] = a[4 * i] * b[3] + a[4 * i + 1] * b[7] + a[4 * i + 2] * b[11] + a[4 * i + 3];
    }
    return c;
}

inline M34 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; }

inline M34 shift(double x, double y, double z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}; }

inline M34 scale(double x, double y, double z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0}; }

// The rotation by angle (radians) about the axis (ax, ay, az).
inline M34 turn(double ax, double ay, double az, double angle)
{
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= n, ay /= n, az /= n;
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    return {c + ax * ax * k,      ax * ay * k - az * s, ax * az * k + ay * s, 0,
            ay * ax * k + az * s, c + ay * ay * k,      ay * az * k - ax * s, 0,
            az * ax * k - ay * s, az * ay * k + ax * s, c + az * az * k,      0};
}

// The point H^-1 X of a rigid placement H.
inline void local(const M34 &H, const double X[3], double out[3])
{
    const double d[3] = {X[0] - H[3], X[1] - H[7], X[2] - H[11]};
    for (int j = 0; j < 3; ++j)
        out[j] = H[j] * d[0] + H[4 + j] * d[1] + H[8 + j] * d[2];
}

// The identity and n rigid motions drawn from the seed: shifts up to 3 along
// each axis, turns by up to pi about axes leaning towards z.
inline std::vector<M34> drawn_placements(unsigned seed, int n)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<M34> placements = {identity()};
    for (int k = 0; k < n; ++k)
        placements.push_back(
            compose(shift(3 * u(g), 3 * u(g), 3 * u(g)), turn(u(g), u(g), u(g) + 1.5, M_PI * u(g))));
    return placements;
}

} // namespace boolplace

#endif
