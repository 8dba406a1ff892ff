// The fillet of the benchmark: the top face z = 2 of the box [0, 2]^3
// (normal +z) against the cylinder of radius 0.5 about x = y = 1, z from
// -0.5 to 2.5, that stands out of it (normal outward); distance 0.2 from
// both, so the ball's centre runs on the circle of radius 0.7 about the
// axis at height 2.2.  Shared by the fillet tests, which check the result,
// and the benchmark, which times it.
#pragma once

#include <cmath>

#include "object/parametric/parametric.h"
#include "../support/owned_objects.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"

namespace sfil_bench {

constexpr double kDistance = 0.2, kRadius = 0.5, kFtol = 1e-3, kSintol = 0.01;

inline SurfacePtr top_face()
{
    const double P0[3] = {0, 0, 2}, P1[3] = {2, 0, 2}, P2[3] = {0, 2, 2};
    return SurfacePtr(ks_srf_pln(P0, P1, P2));
}

inline SurfacePtr cylinder()
{
    const double C0[3] = {1, 1, -0.5}, C1[3] = {1, 1, 2.5};
    int err = 0;
    return SurfacePtr(ks_srf_cyl(C0, C1, kRadius, &err));
}

// The signed distance that moves the cylinder outwards, whichever way its
// normal runs.
inline double outward(ks_surface *cyl)
{
    double P[3], N[3];
    if (ks_eval2_0normal(0.1, 0.3, reinterpret_cast<ks_ob *>(cyl), 1, P, N) < 0)
        return kDistance;
    return (P[0] - 1) * N[0] + (P[1] - 1) * N[1] > 0 ? kDistance : -kDistance;
}

// The tee of equal pipes: the cylinder of radius 1 about the x axis, x
// from -3 to 3, and the cylinder of radius 1 about the z axis standing on
// it from z = 0 to 3; a ball of radius 0.2 outside both.  The offsets meet
// on the two half ellipses z = |x|, x^2 + y^2 = 1.44, whose ends touch at
// (0, +-1.2, 0): there the two pipes touch and the fillet closes to a point.
constexpr double kTeeRadius = 0.2;

inline SurfacePtr tee_run()
{
    const double C0[3] = {-3, 0, 0}, C1[3] = {3, 0, 0};
    int err = 0;
    return SurfacePtr(ks_srf_cyl(C0, C1, 1, &err));
}

inline SurfacePtr tee_branch()
{
    const double C0[3] = {0, 0, 0}, C1[3] = {0, 0, 3};
    int err = 0;
    return SurfacePtr(ks_srf_cyl(C0, C1, 1, &err));
}

// The signed distance that moves a unit cylinder about the given axis (0 x,
// 2 z) outwards, whichever way its normal runs.
inline double tee_outward(ks_surface *cyl, int axis)
{
    double P[3], N[3];
    if (ks_eval2_0normal(0.1, 0.3, reinterpret_cast<ks_ob *>(cyl), 1, P, N) < 0)
        return kTeeRadius;
    double d = 0;
    for (int k = 0; k < 3; ++k)
        if (k != axis)
            d += P[k] * N[k];
    return d > 0 ? kTeeRadius : -kTeeRadius;
}

} // namespace sfil_bench
