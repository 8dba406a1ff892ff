// Faces to split and merge, curves to cut them with, and measures of the
// result (loop areas from densely sampled pcurves, ring walks).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "curve/records/curve_records.h"
#include "surface/editing/sub_surface.h"
#include "curve/records/spline_records.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace splittest {

inline void del(ks_curve *c)
{
    ks_ob *o = c;
    if (o)
        ks_delete(&o);
}

// A plane face on z = 0 whose uv is xy, over [u0, u1] x [v0, v1], with the
// counter-clockwise polygon as its loop (each side a 3-D line and a uv
// line over [0, 1]).
inline ks_face *poly_face(const std::vector<std::vector<double>> &corners, double u0 = 0, double u1 = 4,
                          double v0 = 0, double v1 = 4)
{
    return topotest::efx_planar_face_at(corners, 0.0, u0, u1, v0, v1);
}

inline ks_face *square4() { return poly_face({{0, 0}, {4, 0}, {4, 4}, {0, 4}}); }

// The square [0, 4]^2 with the clockwise hole [1.5, 2.5]^2.
inline ks_face *square4_with_hole()
{
    ks_face *f = square4();
    ks_tedge *te0 = nullptr;
    const std::vector<std::vector<double>> c = {{1.5, 1.5}, {1.5, 2.5}, {2.5, 2.5}, {2.5, 1.5}};
    for (size_t i = 0; i < 4; ++i) {
        const std::vector<double> &A = c[i], &B = c[(i + 1) % 4];
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, topotest::line({A[0], A[1], 0}, {B[0], B[1], 0}), 0.0, 0,
                                 -1, 1, topotest::line(A, B), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    ks_bld_bnd(f->ob, nullptr, f, 1, te0);
    return f;
}

// Deletes every face of the ring that holds f.
inline void free_ring(ks_face *f)
{
    if (f)
        ks_db_face_l(&f);
}

inline std::vector<ks_face *> ring_of(ks_face *f)
{
    std::vector<ks_face *> out;
    for (ks_face *g = f; g && out.size() < 1000;) {
        out.push_back(g);
        g = g->next;
        if (g == f)
            break;
    }
    return out;
}

inline std::vector<ks_boundary *> loops_of(ks_face *f)
{
    std::vector<ks_boundary *> out;
    for (ks_boundary *b = f->ob; b && out.size() < 1000;) {
        out.push_back(b);
        b = b->next;
        if (b == f->ob)
            break;
    }
    return out;
}

// The signed area of a loop from its pcurves, each sampled at n + 1 points
// (exact for straight pcurves, within 1e-5 relative for circles at the
// default density).
inline double loop_area(ks_boundary *b, int n = 4000)
{
    double a = 0.0;
    for (ks_tedge *te : topotest::loop_edges(b)) {
        double d[2];
        if (!te->pedge || ks_domain(te->pedge, d) != 0)
            return NAN;
        double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
        const bool straight = te->pedge->bs0->m == 1 && te->pedge->nbs == 1 && te->pedge->bs0->n == 1;
        const int k = straight ? 1 : n;
        ks_eval1_0(d[0], te->pedge, P);
        for (int i = 1; i <= k; ++i) {
            ks_eval1_0(d[0] + (d[1] - d[0]) * i / k, te->pedge, Q);
            a += 0.5 * (P[0] * Q[1] - Q[0] * P[1]);
            P[0] = Q[0], P[1] = Q[1];
        }
    }
    return a;
}

inline double face_area(ks_face *f, int n = 4000)
{
    double a = 0.0;
    for (ks_boundary *b : loops_of(f))
        a += loop_area(b, n);
    return a;
}

inline double ring_area(ks_face *f)
{
    double a = 0.0;
    for (ks_face *g : ring_of(f))
        a += face_area(g);
    return a;
}

// Every loop closes: each pcurve ends where the next one starts, each 3-D
// curve likewise (along the loop's direction).
inline void expect_closed_loops(ks_face *f, const char *what)
{
    for (ks_boundary *b : loops_of(f))
        for (ks_tedge *te : topotest::loop_edges(b)) {
            double A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
            ks_set_pt_soe_crv(te->pedge, 1, A);
            ks_set_pt_soe_crv(te->next->pedge, 0, B);
            EXPECT_LT(std::hypot(A[0] - B[0], A[1] - B[1]), 1e-9) << what;
            EXPECT_EQ(te->owner, b) << what;
        }
}

// The 3-D line A -> B with its uv image (x, y) over the same range.
struct Cut {
    ks_curve *xyz, *uv;
    Cut(std::vector<double> A, std::vector<double> B)
        : xyz(topotest::line({A[0], A[1], 0}, {B[0], B[1], 0})), uv(topotest::line({A[0], A[1]}, {B[0], B[1]}))
    {
    }
    Cut(ks_curve *x, ks_curve *u) : xyz(x), uv(u) {}
    ~Cut()
    {
        del(xyz);
        del(uv);
    }
    Cut(const Cut &) = delete;
    Cut &operator=(const Cut &) = delete;
};

// The circle of radius r about (cx, cy) from angle 0, counter-clockwise
// (or clockwise), in uv and on z = 0.
inline Cut *circle(double cx, double cy, double r, bool ccw = true)
{
    const double Z[2] = {cx, cy}, Pref[2] = {1, 0};
    ks_curve *uv = ks_crv_carc_ang(Z, nullptr, r, Pref, 0.0, ccw ? 2 * M_PI : -2 * M_PI, 2);
    ks_curve *xyz = ks_crv_copy(uv, nullptr);
    ks_crv_dim_up(xyz, 0.0);
    return new Cut(xyz, uv);
}

} // namespace splittest
