// The surface intersection benchmark's two pairs: a bicubic over 8 x 8
// seeded random control points against a vertical wall crossing it, and a
// NURBS cylinder against a sphere whose intersection is one closed curve.
// The benchmark (bench/surface_intersection_bench.cpp) times them; the
// driver tests check the accuracy of the same results.
#pragma once

#include <random>

#include "../query/surface_closest_point_bench_set.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"

namespace ssx_bench {

// The wall: the plane through P0, P1, P2 (nearly x = 3.5), as a bounded
// parallelogram that holds the bicubic's section.
constexpr double kWallP0[3] = {3.4, -2, -5}, kWallP1[3] = {3.6, 10, -5},
                 kWallP2[3] = {3.4, -2, 5};

inline SurfacePtr bicubic()
{
    std::mt19937 rng(scls_bench::kSeed);
    return scls_bench::bicubic8(rng);
}

inline SurfacePtr wall() { return SurfacePtr(ks_srf_pln(kWallP0, kWallP1, kWallP2)); }

// Cylinder x^2 + y^2 = 1 for z in [-2, 2]; sphere of radius 1 about
// (0.5, 0, 0.3).  They meet where x = 0.25 + (z - 0.3)^2 on the cylinder:
// one closed curve, away from the sphere's poles.
constexpr double kCylR = 1.0, kSphC[3] = {0.5, 0.0, 0.3}, kSphR = 1.0;

inline SurfacePtr cylinder()
{
    const double C0[3] = {0, 0, -2}, C1[3] = {0, 0, 2};
    int e = 0;
    return SurfacePtr(ks_srf_cyl(C0, C1, kCylR, &e));
}

inline SurfacePtr sphere()
{
    int e = 0;
    return SurfacePtr(ks_srf_sph(kSphC, kSphR, &e));
}

// The fitting tolerance both cases run with.
constexpr double kFtol = 1e-8;

} // namespace ssx_bench
