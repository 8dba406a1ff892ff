// Surfaces meeting at a common pole, for the branch analysis there: cones
// and spheres turned about an axis through the origin and moved, with the
// common generators of two right circular cones of half-angle 45 degrees
// worked out in closed form.
#pragma once

#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "owned_objects.h"
#include "vec3.h"

namespace polefix {

using vec3::V3;

// The rotation of p by angle a about the unit axis k (Rodrigues).
inline V3 rotate(const V3 &p, const V3 &k, double a)
{
    const V3 kxp = vec3::cross(k, p);
    const double kp = vec3::dot(k, p), c = std::cos(a), s = std::sin(a);
    V3 r(3);
    for (int i = 0; i < 3; ++i)
        r[i] = p[i] * c + kxp[i] * s + k[i] * kp * (1.0 - c);
    return r;
}

// Turns every control point of s by angle a about the unit axis k through
// the origin, then moves it by t.  The points are stored Euclidean, so the
// weights stay.
inline void move(ks_surface *s, const V3 &k, double a, const V3 &t)
{
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext) {
            if (!n->Pw)
                continue;
            const V3 q = rotate({n->Pw[0], n->Pw[1], n->Pw[2]}, k, a);
            for (int i = 0; i < 3; ++i)
                n->Pw[i] = q[i] + t[i];
        }
}

// The right circular cone about z with apex at the origin and half-angle 45
// degrees: apex on v-min (side 0), or on v-max (side 2) when apex_last.
inline SurfacePtr cone45(bool apex_last)
{
    if (!apex_last)
        return anasrf::cone(0.0, 1.0);
    return anasrf::revolve(KS_CONE, 4, {1, 0}, {1, 0}, {1, 1}, 1, {0, 1}, false);
}

// Unit direction of the generator of cone45 at angle a about z.
inline V3 generator(double a)
{
    return vec3::unit({std::cos(a), std::sin(a), 1.0});
}

// The common generators of cone45 and cone45 turned by alpha (0 < alpha <
// 90 degrees) about the horizontal axis at angle beta: a generator at angle
// a about z lies on the turned cone when it makes 45 degrees with the turned
// axis, which gives cos(a - beta + 90 degrees) = tan(alpha / 2).
inline std::vector<double> common_generator_angles(double alpha, double beta)
{
    const double g = beta - M_PI / 2, w = std::acos(std::tan(alpha / 2));
    return {g + w, g - w};
}

} // namespace polefix
