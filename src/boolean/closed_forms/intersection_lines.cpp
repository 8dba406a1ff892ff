// Straight intersection pieces.
#include "boolean/closed_forms/intersection_lines.h"

#include <cmath>

#include "boolean/closed_forms/planar_patch_pcurve_internal.h"
#include "topology/records/new_edge_records.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/records/topology_builders.h"

namespace {

// Builds the straight trimming edges shared by a pair of faces. The ring walk matches each start
// crossing on a given line with the nearest end crossing further along it, then hands the two to
// the piece builder. That makes a 3-D line and one uv curve per surface on the same parameter
// range, wraps them in twin edges and appends a record to each ring. New records go in at the
// back, so a failure is undone by taking records off the back.
double dot3(const double *A, const double *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

double dist3(const double *A, const double *B)
{
    const double d[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
    return std::sqrt(dot3(d, d));
}

// Line parameter of X when it lies on the line, else false.
bool on_line(const ks_ffxd *X, const double *P, const double *D, double tol, double cosmin, double *t)
{
    // With D of unit length, b2 - c * c is the squared distance of X from the line. For v = (3, 4,
    // 0) and D = (1, 0, 0) it is 25 - 9 = 16. The bound is absolute within distance 1 of P and
    // grows with the distance beyond that.
    const double v[3] = {X->P[0] - P[0], X->P[1] - P[1], X->P[2] - P[2]};
    const double b2 = dot3(v, v), c = dot3(v, D);
    if (!std::isfinite(b2) || !std::isfinite(c))
        return false;
    // The test is negated so that a NaN counts as off the line.
    if (!(b2 - c * c <= tol * tol * std::fmax(b2, 1.0)))
        return false;
    if (!(dot3(X->D, D) >= cosmin))
        return false;
    *t = c;
    return true;
}

// Edge tolerance of one side: the larger distance of the two points from
// the surface at their uv; 0 below KS_tol_mach10, at least KS_tol_dist.
double side_tol(ks_surface *srf, const ks_ffxd *X, const ks_ffxd *Y, bool sideA)
{
    double e = 0.0;
    const ks_ffxd *xs[2] = {X, Y};
    for (const ks_ffxd *x : xs) {
        const double *uv = sideA ? x->uvA : x->uvB;
        double S[3];
        // A point whose evaluation fails adds nothing to the tolerance; the other point alone then
        // decides it.
        if (ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(srf), S) < 0)
            continue;
        const double d = dist3(S, x->P);
        if (std::isfinite(d) && d > e)
            e = d;
    }
    if (e < KS_tol_mach10)
        return 0.0;
    return e < KS_tol_dist ? KS_tol_dist : e;
}

// The uv curve of one side on [0, d].  Null with *refused false when it
// cannot be made.
ks_curve *side_pcurve(ks_surface *srf, const ks_ffxd *X, const ks_ffxd *Y, bool sideA, double d, bool *refused)
{
    *refused = false;
    const double *u0 = sideA ? X->uvA : X->uvB;
    const double *u1 = sideA ? Y->uvA : Y->uvB;
    // A straight 3-D segment is in general not straight in the uv of a bilinear patch, so joining
    // the uv ends by a line could leave the segment.
    if (srf->stype == 21)
        return ks_pcrv_lin_plnq_st(srf, X->P, Y->P, 0.0, d, u0, u1, refused);
    const double du = u1[0] - u0[0], dv = u1[1] - u0[1];
    // Coinciding uv ends give no usable line. *refused stays false here, so the caller skips the
    // piece instead of reporting a memory failure.
    if (!std::isfinite(du) || !std::isfinite(dv) || std::sqrt(du * du + dv * dv) < KS_tol_dist)
        return nullptr;
    ks_curve *c = ks_crv_line_t2pt(0.0, d, u0, u1, 2);
    *refused = !c;
    return c;
}

void delete_te(ks_tedge *te)
{
    // ks_delete gets the address of this local copy, so the caller's te keeps its old value and
    // must not be used afterwards.
    ks_ob *ob = reinterpret_cast<ks_ob *>(te);
    ks_delete(&ob);
}

// Appends te's record at the end of *ring.  Null when refused.
KS_TEDL *append(KS_TEDL **ring, ks_tedge *te, const ks_ffxd *X, const ks_ffxd *Y, int lhs, int rhs)
{
    KS_TEDL *r = ks_bld_tedl_data(*ring, nullptr, X->V_id0, Y->V_id0, te, X->dir1, Y->dir1, lhs, rhs);
    // Only an empty ring gets a new head. Otherwise the head stays and the new record is
    // (*ring)->prev, which drop_back and the count in ks_tedls_linear rely on.
    if (r && !*ring)
        *ring = r;
    return r;
}

// Takes the last k records out of the ring at *ring.
void drop_back(KS_TEDL **ring, int k)
{
    for (int i = 0; i < k && *ring; ++i) {
        KS_TEDL *last = (*ring)->prev;
        // The last record is the head only when it is alone; the head is then cleared so it does
        // not point at a deleted record.
        if (last == *ring)
            *ring = nullptr;
        ks_db_tedl_one(&last);
    }
}

} // namespace

extern "C" {

int ks_tedl_ffxd_lin(ks_ffxd *X, ks_ffxd *Y, int gcon, int lhsA, int rhsA, int lhsB, int rhsB, ks_fAfBxd *pair,
                     KS_TEDL **ringA, KS_TEDL **ringB)
{
    if (!X || !Y || !pair || !pair->fA || !pair->fB || !pair->fA->srf || !pair->fB->srf || !ringA || !ringB)
        return 0;
    // The chord length ends the parameter range of all three curves, so the 3-D line has unit
    // speed: (0,0,0) to (3,4,0) runs over 0 to 5.
    const double d = dist3(X->P, Y->P);
    if (!std::isfinite(d) || d < KS_tol_dist)
        return 0;
    ks_surface *sA = pair->fA->srf, *sB = pair->fB->srf;
    const double tolA = side_tol(sA, X, Y, true), tolB = side_tol(sB, X, Y, false);
    ks_curve *c3 = ks_crv_line_t2pt(0.0, d, X->P, Y->P, 3);
    if (!c3)
        return 1;
    bool refused = false;
    ks_curve *pA = side_pcurve(sA, X, Y, true, d, &refused);
    if (!pA) {
        ks_db_crv(&c3);
        return refused ? 1 : 0;
    }
    ks_curve *pB = side_pcurve(sB, X, Y, false, d, &refused);
    if (!pB) {
        ks_db_crv(&c3);
        ks_db_crv(&pA);
        return refused ? 1 : 0;
    }
    // Once built, ta owns c3 and pA, so later exits delete the edge and no longer free these
    // curves themselves.
    ks_tedge *ta = ks_bld_te(nullptr, nullptr, nullptr, c3, tolA, 0, gcon, 0, pA, tolA, nullptr);
    if (!ta) {
        ks_db_crv(&c3);
        ks_db_crv(&pA);
        ks_db_crv(&pB);
        return 1;
    }
    // tb gets no 3-D curve of its own; it is tied to ta as its twin.
    ks_tedge *tb = ks_bld_te(nullptr, nullptr, nullptr, nullptr, tolB, 0, gcon, 0, pB, tolB, ta);
    if (!tb) {
        delete_te(ta);
        ks_db_crv(&pB);
        return 1;
    }
    KS_TEDL *ra = append(ringA, ta, X, Y, lhsA, rhsA);
    if (!ra) {
        delete_te(tb);
        // tb is already gone, so the link is cleared before deleting ta, which would otherwise
        // still refer to it.
        ta->twin = nullptr;
        delete_te(ta);
        return 1;
    }
    if (!append(ringB, tb, X, Y, lhsB, rhsB)) {
        delete_te(tb);
        ta->twin = nullptr;
        // ta already sits in ring A, so it goes out with its record and is not deleted separately.
        drop_back(ringA, 1);
        return 1;
    }
    return 0;
}

int ks_tedls_linear(ks_fAfBxd *pair, const double *P, const double *D, double tol, double cosmin, int gcon,
                    int lhsA, int rhsA, int lhsB, int rhsB, KS_TEDL **ringA, KS_TEDL **ringB)
{
    if (!pair || !pair->ffxd || !P || !D || !ringA || !ringB)
        return 0;
    int added = 0;
    ks_ffxd *X = pair->ffxd;
    do {
        double tx = 0.0;
        if (X->dir0 < 0 && on_line(X, P, D, tol, cosmin, &tx)) {
            ks_ffxd *best = nullptr;
            double tbest = 0.0;
            ks_ffxd *Y = pair->ffxd;
            do {
                double ty = 0.0;
                // From a start at 1, ends at 0.5, 4 and 2.5 give 2.5: the first lies behind, and
                // 2.5 replaces 4 as the smaller.
                if (Y != X && Y->dir0 > 0 && on_line(Y, P, D, tol, cosmin, &ty) && ty - tx > KS_tol_dist &&
                    (!best || ty < tbest)) {
                    best = Y;
                    tbest = ty;
                }
                Y = Y->next;
            } while (Y && Y != pair->ffxd);
            if (best) {
                // The builder also answers 0 when it adds nothing. Comparing the back record
                // before and after shows whether a piece was added; counting a skipped one would
                // make drop_back remove records that were there before this call.
                KS_TEDL *lastA = *ringA ? (*ringA)->prev : nullptr;
                if (ks_tedl_ffxd_lin(X, best, gcon, lhsA, rhsA, lhsB, rhsB, pair, ringA, ringB) != 0) {
                    drop_back(ringA, added);
                    drop_back(ringB, added);
                    return 1;
                }
                if ((*ringA ? (*ringA)->prev : nullptr) != lastA)
                    ++added;
            }
        }
        X = X->next;
    } while (X && X != pair->ffxd);
    return 0;
}
}
