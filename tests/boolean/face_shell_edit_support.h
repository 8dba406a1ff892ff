// Checks shared by the face and shell edit tests: the agreement of p-curves
// with 3-D edges, boundary corners, face normals and allocation sweeps.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "eval/surface_normals.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/point_on/point_on_surface.h"
#include "object/topology/tedge_accessors.h"
#include "topology_fixtures.h"

namespace edits {

inline double dist(const std::vector<double> &a, const std::vector<double> &b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

inline std::vector<double> srf_point(ks_surface *srf, double u, double v)
{
    std::vector<double> P(3, NAN);
    double uv[2] = {u, v};
    EXPECT_GE(ks_eval2_0(uv[0], uv[1], srf, P.data()), 0);
    return P;
}

// Every trimming edge of the face with a 3-D curve (own or twin's) runs on
// it: the surface at the p-curve's point s is the curve's point at s, or at
// -s for a reversed edge.
inline void expect_edges_on_curves(ks_face *face, const char *what)
{
    for (ks_tedge *te : topotest::edges_of(face)) {
        ks_curve *c = ks_edge_of_te(te);
        if (!c || !te->pedge)
            continue;
        const std::vector<double> d = topotest::domain_of(te->pedge);
        for (double f : {0.0, 0.3, 1.0}) {
            const double s = d[0] + f * (d[1] - d[0]);
            const std::vector<double> uv = topotest::point_at(te->pedge, s, 2);
            const std::vector<double> X = topotest::point_at(c, te->revedge == 1 ? -s : s, 3);
            EXPECT_LT(dist(srf_point(face->srf, uv[0], uv[1]), X), 1e-9) << what << " at " << f;
        }
    }
}

// The 3-D points where the face's loops pass from edge to edge, in loop
// order from each loop's first edge.
inline std::vector<std::vector<double>> corners(ks_face *face)
{
    std::vector<std::vector<double>> out;
    for (ks_tedge *te : topotest::edges_of(face)) {
        const std::vector<double> d = topotest::domain_of(te->pedge);
        const std::vector<double> uv = topotest::point_at(te->pedge, d[0], 2);
        out.push_back(srf_point(face->srf, uv[0], uv[1]));
    }
    return out;
}

// Whether every point of a lies near some point of b, and back.
inline bool same_point_sets(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b)
{
    auto covered = [](const std::vector<std::vector<double>> &x, const std::vector<std::vector<double>> &y) {
        for (const auto &P : x) {
            bool hit = false;
            for (const auto &Q : y)
                hit = hit || dist(P, Q) < 1e-9;
            if (!hit)
                return false;
        }
        return true;
    };
    return a.size() == b.size() && covered(a, b) && covered(b, a);
}

// The face's unit normal (flip flag applied) where the point X lies on it.
inline std::vector<double> face_normal_at(ks_face *face, const std::vector<double> &X)
{
    double u = 0.0, v = 0.0;
    int err = 0;
    EXPECT_EQ(ks_pt_on_srf(face->srf, X.data(), &u, &v, 1e-9, &err), 1);
    std::vector<double> P(3), N(3, NAN);
    EXPECT_GE(ks_eval_face_0_n(u, v, face, P.data(), N.data()), 0);
    return N;
}

// Builds with counting hooks, refuses allocation k of act (k = 0, 1 ...)
// until a run meets no refusal: each refused run must answer failure
// (act false) unless tolerated is set, for operations whose inner services
// may do without an allocation and still give a whole answer, which act
// then checks.  check(state, failed) inspects what a failed run must have
// left unchanged; once undo has freed what build made nothing may remain
// allocated.  The run without refusal must succeed.
template <class State>
void refusal_sweep(std::function<State()> build, std::function<bool(State &)> act,
                   std::function<void(State &, bool failed)> check, std::function<void(State &)> undo,
                   const char *what, bool tolerated = false)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        State s = build();
        mem.fail_once(k);
        const bool ok = act(s);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_TRUE(ok) << what;
        } else if (!tolerated) {
            EXPECT_FALSE(ok) << what << " refusal " << k;
        }
        check(s, !ok);
        undo(s);
        EXPECT_EQ(mem.live(), 0u) << what << " refusal " << k;
        if (!refused)
            break;
    }
}

} // namespace edits
