// The point/face classification benchmark's face and points: the plane
// square [0, 10]^2 with 20 holes on a 5 x 4 grid, seeded random in size and
// turn: every other hole an exact rational circle, the rest polynomial
// ovals (closed quadratics about a turned ellipse).  Optionally each loop
// carries a slot: a short straight cut into the material and its reversed
// twin (continuity code -2).  All loops are prepared for trimming.  The
// benchmark (bench/face_point_classification_bench.cpp) builds the same face
// and points from the same seed; the topology test checks the answers
// against winding numbers and counts the allocations of the queries.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "../support/surface_fixtures.h"
#include "curve/conics/circular_arcs.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "topology/boundary/boundary_preparation.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"

namespace fpc_bench {

constexpr unsigned kSeed = 10105u;
constexpr int kQueries = 1000000;
constexpr double kSide = 10.0;
constexpr double kPi = 3.14159265358979323846;

struct Hole {
    double cx, cy, rx, ry, turn;
    bool rational; // a circle of radius rx
};

// Centres (1 + 2i, 1.25 + 2.5j); radii 0.3 .. 0.8, so that holes, slots and
// the outer square stay well apart.
inline std::vector<Hole> holes(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> radius(0.3, 0.8), turn(0.0, kPi);
    std::vector<Hole> out;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i) {
            Hole h{1.0 + 2.0 * i, 1.25 + 2.5 * j, radius(rng), radius(rng), turn(rng), (i + j) % 2 == 0};
            out.push_back(h);
        }
    return out;
}

// A one-spline curve over bs (taken over).
inline ks_curve *curve_of(ks_spline *bs)
{
    if (!bs)
        return nullptr;
    bs->next = bs->prev = bs;
    ks_curve *c = ks_bld_crv(bs->dim);
    if (!c) {
        ks_db_bs(&bs);
        return nullptr;
    }
    c->bs0 = c->bs = bs;
    c->nbs = 1;
    return c;
}

// The uv segment from A to B over [t0, t1].
inline ks_curve *segment(const double *A, const double *B, double t0 = 0.0, double t1 = 1.0)
{
    ks_spline *bs = ks_bld_bs_kn(2, nullptr, nullptr, 0, 1, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    for (int k = 0; k < 2; ++k) {
        bs->node0->Pw[k] = A[k];
        bs->noden->Pw[k] = B[k];
    }
    *bs->node0->t = t0;
    *bs->noden->t = t1;
    return curve_of(bs);
}

// The point at angle a (clockwise as a grows) of the hole's ellipse (its
// circle when rational).
inline void hole_point(const Hole &h, double a, double *P)
{
    const double x = h.rx * std::cos(-a), y = (h.rational ? h.rx : h.ry) * std::sin(-a);
    P[0] = h.cx + x * std::cos(h.turn) - y * std::sin(h.turn);
    P[1] = h.cy + x * std::sin(h.turn) + y * std::cos(h.turn);
}

// The hole's loop curve, clockwise, starting and ending at hole_point(0).
// The oval is the clamped quadratic over the 12-gon of the ellipse points at
// angles 2 pi k / 12 - pi / 12, from the middle of its first side round to
// it again: it passes through every side's middle, tangent continuous.
inline ks_curve *hole_curve(const Hole &h)
{
    if (h.rational) {
        double Z[2] = {h.cx, h.cy}, R[2];
        hole_point(h, 0.0, R);
        const double N[3] = {0, 0, 1};
        return ks_crv_carc_ang(Z, N, h.rx, R, 0.0, -2.0 * kPi, 2);
    }
    const int sides = 12;
    std::vector<std::vector<double>> Q(sides);
    for (int k = 0; k < sides; ++k) {
        Q[k].resize(2);
        hole_point(h, 2.0 * kPi * k / sides - kPi / sides, Q[k].data());
    }
    ks_spline *bs = ks_bld_bs_kn(2, nullptr, nullptr, 0, 2, sides, 0, 0, 1);
    if (!bs)
        return nullptr;
    ks_cnode *c = bs->node0;
    for (int k = 0; k <= sides + 1; ++k, c = c->next) {
        if (k == 0 || k == sides + 1) {
            c->Pw[0] = 0.5 * (Q[0][0] + Q[1][0]);
            c->Pw[1] = 0.5 * (Q[0][1] + Q[1][1]);
        } else {
            const std::vector<double> &P = Q[static_cast<size_t>(k % sides)];
            c->Pw[0] = P[0];
            c->Pw[1] = P[1];
        }
    }
    bs->form = -2;
    return curve_of(bs);
}

// Links a straight cut from P out to P + d and back as two twin trimming
// edges with continuity code -2 after te in its loop; answers the edge back.
inline ks_tedge *add_slot(ks_tedge *te, const double *P, const double *d)
{
    const double Q[2] = {P[0] + d[0], P[1] + d[1]};
    ks_tedge *out = ks_bld_te(te->next, te, te->owner, nullptr, 0.0, -1, -2, 1, segment(P, Q), 0.0, nullptr);
    return ks_bld_te(out->next, out, te->owner, nullptr, 0.0, -1, -2, 1, segment(Q, P), 0.0, out);
}

// The face: the counter-clockwise outer square, then the holes.  With slots,
// the outer loop has a cut up from (4, 0) and every hole one outwards from
// its start point.  Null when a loop cannot be prepared.
inline ks_face *holed_face(const std::vector<Hole> &hs, bool slots)
{
    const double C[4][2] = {{0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}};
    ks_tedge *te0 = nullptr;
    for (int i = 0; i < 4; ++i) {
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, -1, -1, 1, segment(C[i], C[(i + 1) % 4]),
                                 0.0, nullptr);
        te0 = te0 ? te0 : te;
    }
    if (slots) {
        // Split the bottom side at (4, 0) and cut in there, slanted.
        const double A[2] = {4, 0}, d[2] = {0.2, 0.5};
        ks_bld_te(te0->next, te0, nullptr, nullptr, 0.0, -1, -1, 1, segment(A, C[1]), 0.0, nullptr);
        ks_ob *old = te0->pedge;
        ks_delete(&old);
        te0->pedge = segment(C[0], A);
        add_slot(te0, A, d);
    }
    ks_boundary *outer = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
    for (const Hole &h : hs) {
        ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, -1, -1, 1, hole_curve(h), 0.0, nullptr);
        ks_boundary *b = ks_bld_bnd(nullptr, outer, nullptr, 1, te);
        int err = 0;
        ks_tes_pre_bnd(te, te, nullptr, &err);
        if (err)
            return nullptr;
        if (!b)
            return nullptr;
        if (slots) {
            // Outwards from the loop's start point, 0.15 along the radius.
            double dom[2], P[2];
            ks_domain(reinterpret_cast<ks_ob *>(te->pedge), dom);
            ks_eval1_0(dom[0], reinterpret_cast<ks_ob *>(te->pedge), P);
            const double r = std::hypot(P[0] - h.cx, P[1] - h.cy);
            const double d[2] = {0.15 * (P[0] - h.cx) / r, 0.15 * (P[1] - h.cy) / r};
            add_slot(te, P, d);
        }
    }
    return ks_bld_face(nullptr, nullptr, nullptr,
                       srftest::make_surface(3, 1, 1, {0, kSide}, {0, kSide},
                                             {0, 0, 0, kSide, 0, 0, 0, kSide, 0, kSide, kSide, 0}),
                       0, 0, outer);
}

// Uniform points over [-0.5, 10.5]^2, drawn after the holes.
inline std::vector<double> queries(std::mt19937 &rng, int n)
{
    std::uniform_real_distribution<double> U(-0.5, kSide + 0.5);
    std::vector<double> P(static_cast<size_t>(n) * 2);
    for (double &x : P)
        x = U(rng);
    return P;
}

} // namespace fpc_bench
