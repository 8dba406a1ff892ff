// Boundary segments, loop walks and loop measures for the tests of the
// loop operations and boundary cuts of face splitting.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "object/model/attributes.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace loopfx {

// A boundary segment of face: one straight trimming edge per step of the
// polyline pts (pedge from pts[i] to pts[i + 1] over [0, 1], 3-D edge the
// same segment at z = 0), in a loop record of the given btype that is not
// in the face's ring.
inline ks_boundary *segment(ks_face *face, const std::vector<std::vector<double>> &pts, int btype = -1)
{
    ks_tedge *te0 = nullptr;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const std::vector<double> &A = pts[i], &B = pts[i + 1];
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, topotest::line({A[0], A[1], 0}, {B[0], B[1], 0}), 0.0,
                                 0, -1, 1, topotest::line(A, B), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    return ks_bld_bnd(nullptr, nullptr, face, btype, te0);
}

// The trimming edges of a loop in ring order (at most 1000).
inline std::vector<ks_tedge *> edges(const ks_boundary *b)
{
    std::vector<ks_tedge *> out;
    if (!b || !b->te0)
        return out;
    ks_tedge *t = b->te0;
    do {
        out.push_back(t);
        t = t->next;
    } while (t && t != b->te0 && out.size() < 1000);
    return out;
}

// The loops of a face in ring order (at most 100).
inline std::vector<ks_boundary *> loops(const ks_face *f)
{
    std::vector<ks_boundary *> out;
    if (!f || !f->ob)
        return out;
    ks_boundary *b = f->ob;
    do {
        out.push_back(b);
        b = b->next;
    } while (b && b != f->ob && out.size() < 100);
    return out;
}

// The faces of the ring holding f (at most 100).
inline std::vector<ks_face *> faces(ks_face *f)
{
    std::vector<ks_face *> out;
    ks_face *g = f;
    do {
        out.push_back(g);
        g = g->next;
    } while (g && g != f && out.size() < 100);
    return out;
}

inline std::vector<double> end_of(ks_curve *pc, int end)
{
    double P[16] = {0};
    ks_set_pt_soe_crv(pc, end, P);
    return {P[0], P[1]};
}

// Signed area in the parameter plane enclosed by a loop, from its pcurves
// sampled densely (positive counter-clockwise).
inline double uv_area(const ks_boundary *b, int samples = 64)
{
    double a = 0.0;
    for (ks_tedge *te : edges(b)) {
        std::vector<double> d = topotest::domain_of(reinterpret_cast<ks_ob *>(te->pedge));
        std::vector<double> prev = topotest::point_at(reinterpret_cast<ks_ob *>(te->pedge), d[0], 2);
        for (int i = 1; i <= samples; ++i) {
            std::vector<double> p =
                topotest::point_at(reinterpret_cast<ks_ob *>(te->pedge), d[0] + (d[1] - d[0]) * i / samples, 2);
            a += prev[0] * p[1] - p[0] * prev[1];
            prev = p;
        }
    }
    return a / 2;
}

// Every trimming edge of the loop is owned by it and its pcurve ends where
// the next one's starts.
inline void expect_closed_loop(const ks_boundary *b, const char *what)
{
    for (ks_tedge *te : edges(b)) {
        EXPECT_EQ(te->owner, b) << what;
        EXPECT_EQ(te->next->prev, te) << what;
        std::vector<double> e = end_of(te->pedge, 1), s = end_of(te->next->pedge, 0);
        EXPECT_NEAR(e[0], s[0], 1e-12) << what;
        EXPECT_NEAR(e[1], s[1], 1e-12) << what;
    }
}

// Deletes every face of the ring holding f.
inline void free_faces(ks_face *f)
{
    for (ks_face *g : faces(f))
        topotest::free_hand_face(g);
}

// The trimming edge of a loop whose pcurve ends at (u, v).
inline ks_tedge *ending_at(ks_boundary *b, double u, double v)
{
    for (ks_tedge *te : edges(b)) {
        std::vector<double> e = end_of(te->pedge, 1);
        if (std::fabs(e[0] - u) < 1e-12 && std::fabs(e[1] - v) < 1e-12)
            return te;
    }
    return nullptr;
}

} // namespace loopfx
