// The plane z = 0 (the patch [-4, 4]^2) and a curved support standing on
// it, the exact cylinder of radius 2 about the z axis from z = -1 to z = 3
// or the exact sphere of radius 2 centred 1 above the plane, with the flips
// that turn both normals towards a ball of radius 0.2 outside the support
// and above the plane; the two-sided multi-surface fillet between them.
// Shared by the fillet's tests, which check the result against the exact
// rolling ball, and the benchmark, which times it.
#pragma once

#include <cmath>

#include "multi_fillet/entry_points/msf_entry_points.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/elementary/plane_constructors.h"

namespace msf_curved {

// Distance and fit tolerance, angle tolerance and ball radius of the pair.
constexpr double kTol = 1e-3, kAngleTol = 0.01, kRadius = 0.2;

inline ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

struct Pair {
    bool sphere;
    ks_ob *floor[1] = {nullptr}, *curved[1] = {nullptr};
    int flips0[1] = {0}, flips1[1] = {0};
    double rc;  // radius of the ball centres' circle
    double top; // height of the ball's contact with the curved support

    explicit Pair(bool sph) : sphere(sph)
    {
        const double P0[3] = {-4, -4, 0}, P1[3] = {4, -4, 0}, P2[3] = {-4, 4, 0};
        floor[0] = as_ob(ks_srf_pln(P0, P1, P2));
        int err = 0;
        if (sphere) {
            const double C[3] = {0, 0, 1};
            curved[0] = as_ob(ks_srf_sph(C, 2.0, &err));
            rc = std::sqrt(2.2 * 2.2 - 0.8 * 0.8);
            top = kRadius + kRadius * 0.8 / 2.2; // towards the sphere's centre
        } else {
            const double A0[3] = {0, 0, -1}, A1[3] = {0, 0, 3};
            curved[0] = as_ob(ks_srf_cyl(A0, A1, 2.0, &err));
            rc = 2.2;
            top = kRadius;
        }
        // Both normals towards the ball: the floor's is +z, the curved
        // support's is turned away from its centre.
        double d[4], P[3], N[3];
        if (curved[0] && ks_domain(curved[0], d) == 0 &&
            ks_eval2_0normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), curved[0], 1, P, N) >=
                0) {
            const double cz = sphere ? 1.0 : P[2];
            flips1[0] = P[0] * N[0] + P[1] * N[1] + (P[2] - cz) * N[2] > 0 ? 0 : 1;
        }
    }
    ~Pair()
    {
        ks_delete(&floor[0]);
        ks_delete(&curved[0]);
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;

    // The fillet, a new header each call: circular sections, least-squares
    // cubic fit within kTol (10 to 100 spans), continuity 1.
    int run(as_msf_header **h)
    {
        return as_msf(1, floor, flips0, 1, curved, flips1, 0, kTol, kAngleTol, kRadius, nullptr,
                      0, 0.0, 0, nullptr, 0, 0, 0, kTol, 10, 100, 3, 1, 0, h);
    }
    // Distance of P from the ball centres' circle.
    double from_centres(const double *P) const
    {
        return std::hypot(std::hypot(P[0], P[1]) - rc, P[2] - kRadius);
    }
    // Signed distance of P from the curved support.
    double from_support(const double *P) const
    {
        return sphere ? std::sqrt(P[0] * P[0] + P[1] * P[1] + (P[2] - 1) * (P[2] - 1)) - 2.0
                      : std::hypot(P[0], P[1]) - 2.0;
    }
};

} // namespace msf_curved
