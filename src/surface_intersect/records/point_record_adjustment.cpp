// Cosines, iso-parameter tests, adaptation to pieces and mates of
// intersection points.
#include "surface_intersect/records/point_record_adjustment.h"

#include <cmath>
#include <limits>

#include "eval/span_location.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/derivatives/surface_directions.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/resolution/pole_branches.h"
#include "query/point_on/pole_test.h"
#include "surface_intersect/records/ring_walk_internal.h"

namespace {

ks_ob *as_ob(ks_surface *s)
{
    return static_cast<ks_ob *>(s);
}

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

void set_flag(int *err, int code)
{
    if (err)
        *err = code;
}

// Normalises v in place; false (v untouched) when it is not finite or
// shorter than KS_tol_mach10.
bool normalise(double *v)
{
    if (!finite3(v))
        return false;
    const double l = std::sqrt(dot3(v, v));
    if (!(l >= KS_tol_mach10) || !std::isfinite(l))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
    return true;
}

// ------------------------------------------------------------ iso test

bool within_thousandth(double a, double target)
{
    return std::fabs(a - target) <= 0.001;
}

// Side test of the iso-parameter test on surface s (the other surface
// other) for the line pV[k] = constant through the side records p0, p1:
// *res 1, -1 or 0.  False with *err set when an evaluation or the closest
// point search fails.
bool iso_side(ks_surface *s, ks_surface *other, const ks_xssd_side &p0, const ks_xssd_side &p1,
              int k, int *res, int *err)
{
    const int j = 1 - k;
    *res = 0;
    if (!(std::fabs(p0.pV[k] - p1.pV[k]) < 0.001 * std::fabs(p0.pV[j] - p1.pV[j])))
        return true;
    const double d0 = p0.pV[j], d1 = p1.pV[j];
    const double a = p0.dpV[j], b = p1.dpV[j];
    int code = 0;
    if (d1 != d0) {
        const double ahead = d1 > d0 ? 1.0 : -1.0;
        if (within_thousandth(a, ahead) && within_thousandth(b, ahead))
            code = 1;
        else if (within_thousandth(a, -ahead) && within_thousandth(b, -ahead))
            code = -1;
    }
    double uv[2];
    uv[k] = p0.pV[k];
    uv[j] = (d0 + d1) / 2;
    double P[3], q[2], Q[3];
    if (ks_eval2_0(uv[0], uv[1], as_ob(s), P) < 0) {
        set_flag(err, 1);
        return false;
    }
    int e = 0;
    const int found = ks_cls_pt_srf(other, P, q, &e);
    if (e || !found) {
        set_flag(err, e ? e : 1);
        return false;
    }
    if (ks_eval2_0(q[0], q[1], as_ob(other), Q) < 0) {
        set_flag(err, 1);
        return false;
    }
    const double d[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
    if (std::sqrt(dot3(d, d)) < KS_tol_dist)
        *res = code == 1 ? 1 : -1;
    return true;
}

// The iso code of one surface: 1 / -1 on a line u = constant, 2 / -2 on
// v = constant, 0 on neither.
bool iso_code(ks_surface *s, ks_surface *other, const ks_xssd_side &p0, const ks_xssd_side &p1,
              int *pc, int *err)
{
    int r = 0;
    if (!iso_side(s, other, p0, p1, 0, &r, err))
        return false;
    if (r == 1 || r == -1) {
        *pc = r;
        return true;
    }
    if (!iso_side(s, other, p0, p1, 1, &r, err))
        return false;
    *pc = 2 * r;
    return true;
}

// ------------------------------------------------------------ pieces

// The parameter box u0, u1, v0, v1 of a piece: from its first node to the
// next node in u and in v.
bool piece_box(const ks_surface *piece, double box[4])
{
    const ks_snode *n = piece->node0;
    if (!n || !n->u || !n->v || !n->unext || !n->vnext || !n->unext->u || !n->vnext->v)
        return false;
    box[0] = *n->u;
    box[1] = *n->unext->u;
    box[2] = *n->v;
    box[3] = *n->vnext->v;
    return true;
}

bool in_box(const double *uv, const double box[4])
{
    const double t = KS_tol_knot;
    return uv[0] >= box[0] - t && uv[0] <= box[1] + t && uv[1] >= box[2] - t &&
           uv[1] <= box[3] + t;
}

// New parameters on a piece for a side that lies outside it: the closest
// point of x->V, within tol of it.
bool closest_on_piece(ks_surface *piece, const ks_xssd *x, double tol, double uv[2], int *err)
{
    int e = 0;
    double q[2];
    const int found = ks_cls_pt_srf(piece, x->V, q, &e);
    if (e) {
        set_flag(err, e);
        return false;
    }
    if (!found)
        return false;
    double P[3];
    if (ks_eval2_0(q[0], q[1], as_ob(piece), P) < 0) {
        set_flag(err, 1);
        return false;
    }
    if (!ks_q_dist(P, x->V, tol, 3))
        return false;
    uv[0] = q[0];
    uv[1] = q[1];
    return true;
}

bool crossing_branch(const ks_xss_sing_pt *b)
{
    return b->sense != 0 && b->status == 1 && b->degen == 0 &&
           ((b->signA[0] == 1 && b->signA[1] == -1) || (b->signA[0] == -1 && b->signA[1] == 1));
}

// New parameters for a side at a pole of its surface: the pole point of
// the branch leaving the pole most nearly along x's direction.  srf and
// piece are the singular side's, other and other_piece the other side's;
// own and far the side records.  want_start is the branch sense a start
// record needs (1 when the singular surface is A, -1 when it is B).
bool pole_on_piece(ks_surface *srf, ks_surface *piece, ks_surface *other,
                   ks_surface *other_piece, const ks_xssd *x, const ks_xssd_side &own,
                   const ks_xssd_side &far, int want_start, double uv[2], int *err)
{
    if (!srf || !other || !finite3(x->dV))
        return false;
    int flags[4] = {0, 0, 0, 0};
    if (!ks_q_srf_singular_pt(srf, own.pV, flags))
        return false;
    int edge = -1;
    for (int i = 0; i < 4; ++i)
        if (flags[i])
            edge = i;
    if (edge < 0)
        return false;
    double box[4];
    if (!piece_box(other_piece, box))
        return false;
    ks_find_snode((box[0] + box[1]) / 2, (box[2] + box[3]) / 2, other);
    int code = 0;
    ks_xss_sing_pt *list = ks_xss_at_singA(piece, edge, other, far.pV[0], far.pV[1], &code);
    if (code == 4)
        set_flag(err, 4); // work memory refused or an evaluation failed
    const bool start = x->s_e_i < 0;
    const int want = start ? want_start : -want_start;
    const double sgn = start ? 1.0 : -1.0;
    const ks_xss_sing_pt *best = nullptr;
    double best_score = -std::numeric_limits<double>::infinity();
    for (const ks_xss_sing_pt *b = list; b; b = b->next) {
        if (!crossing_branch(b) || b->sense != want)
            continue;
        const double score = sgn * dot3(b->dir, x->dV);
        if (score > best_score) {
            best_score = score;
            best = b;
        }
    }
    bool ok = false;
    if (best && best_score > KS_tol_parall) {
        uv[0] = best->uvA[0];
        uv[1] = best->uvA[1];
        ok = true;
    }
    ks_db_xss_sing_pt_lst(&list);
    return ok;
}

// The direction of the intersection at uvA on pieceA and uvB on pieceB
// into dV (kept when the normals are parallel or missing) and its parameter
// directions into dpA and dpB.
bool directions(ks_surface *pieceA, ks_surface *pieceB, const double *uvA, const double *uvB,
                double *dV, double *dpA, double *dpB, int *err)
{
    ks_surface *piece[2] = {pieceA, pieceB};
    const double *uv[2] = {uvA, uvB};
    double P[3], Su[2][3], Sv[2][3], N[2][3];
    bool normal[2];
    for (int k = 0; k < 2; ++k) {
        if (ks_eval2_1(uv[k][0], uv[k][1], as_ob(piece[k]), P, Su[k], Sv[k]) < 0) {
            set_flag(err, 1);
            return false;
        }
        normal[k] = ks_eval2_normal(uv[k][0], uv[k][1], as_ob(piece[k]), 1, N[k]) >= 0;
    }
    if (normal[0] && normal[1]) {
        double K[3];
        ks_V_AxB(N[1], N[0], K);
        if (std::sqrt(dot3(K, K)) > KS_tol_machsqrt)
            ks_V_unit_eps(K, dV, 3, KS_tol_mach10);
    }
    if (!finite3(dV)) {
        set_flag(err, 1); // no direction to map into the parameter planes
        return false;
    }
    int e = 0;
    ks_set_ssx_pdir(dV, Su[0], Sv[0], dpA, &e);
    if (!e)
        ks_set_ssx_pdir(dV, Su[1], Sv[1], dpB, &e);
    if (e) {
        set_flag(err, e);
        return false;
    }
    return true;
}

} // namespace

extern "C" int ks_xssd2_cos(ks_xssd *x0, ks_xssd *x1, double *c0, double *c1, double *c01)
{
    if (!x0 || !normalise(x0->dV))
        return 1;
    if (!x1 || !normalise(x1->dV))
        return 2;
    double ch[3] = {x1->V[0] - x0->V[0], x1->V[1] - x0->V[1], x1->V[2] - x0->V[2]};
    if (!normalise(ch))
        return 3;
    if (c0)
        *c0 = dot3(x0->dV, ch);
    if (c1)
        *c1 = dot3(x1->dV, ch);
    if (c01)
        *c01 = dot3(x0->dV, x1->dV);
    return 0;
}

extern "C" int ks_xssd_const_pc(ks_surface *srfA, ks_surface *srfB, ks_xssd *x0, ks_xssd *x1,
                                int *pcA, int *pcB, int *err)
{
    int a = 0, b = 0;
    const bool ok = srfA && srfB && x0 && x1 && iso_code(srfA, srfB, x0->a, x1->a, &a, err) &&
                    iso_code(srfB, srfA, x0->b, x1->b, &b, err);
    if (!srfA || !srfB || !x0 || !x1)
        set_flag(err, 1);
    if (!ok)
        a = b = 0;
    if (pcA)
        *pcA = a;
    if (pcB)
        *pcB = b;
    if (!ok)
        return 0;
    if (a < 0)
        return b <= 0 ? -1 : 0;
    if (a > 0)
        return b >= 0 ? 1 : 0;
    return (b > 0) - (b < 0);
}

extern "C" void ks_xssd_set_pcons(ks_xssd *x, int side, int flag)
{
    if (!x || !flag || (side != 0 && side != 1))
        return;
    ks_xssd_side &s = side == 0 ? x->a : x->b;
    const double du = s.dpV[0], dv = s.dpV[1];
    if (!std::isfinite(du) || !std::isfinite(dv))
        return;
    if (std::fabs(du) > std::fabs(dv))
        s.pc_on_s = du > 0 ? 1 : -1;
    else
        s.pc_on_s = dv > 0 ? 2 : -2;
}

extern "C" int ks_xssd_adj_to_spsp(ks_surface *srfA, ks_surface *srfB, ks_surface *pieceA,
                                   ks_surface *pieceB, ks_xssd *x, ks_xss_spAspB *spAspB,
                                   double tol, int *err)
{
    if (!x || !pieceA || !pieceB)
        return 0;
    x->spAspB = spAspB;
    double boxA[4], boxB[4];
    if (!piece_box(pieceA, boxA) || !piece_box(pieceB, boxB))
        return 0;
    const bool inA = in_box(x->a.pV, boxA), inB = in_box(x->b.pV, boxB);
    const bool special = x->a.sing || x->b.sing || x->ss_tan;
    if (inA && inB && special)
        return 1;
    // Work on copies so that a point that cannot be placed stays as it was.
    double uvA[2] = {x->a.pV[0], x->a.pV[1]}, uvB[2] = {x->b.pV[0], x->b.pV[1]};
    if (!inA) {
        const bool ok = x->a.sing
                            ? pole_on_piece(srfA, pieceA, srfB, pieceB, x, x->a, x->b, 1, uvA, err)
                            : closest_on_piece(pieceA, x, tol, uvA, err);
        if (!ok)
            return 0;
    }
    if (!inB) {
        const bool ok = x->b.sing
                            ? pole_on_piece(srfB, pieceB, srfA, pieceA, x, x->b, x->a, -1, uvB, err)
                            : closest_on_piece(pieceB, x, tol, uvB, err);
        if (!ok)
            return 0;
    }
    double dV[3] = {x->dV[0], x->dV[1], x->dV[2]};
    double dpA[2] = {x->a.dpV[0], x->a.dpV[1]}, dpB[2] = {x->b.dpV[0], x->b.dpV[1]};
    if (!special && !directions(pieceA, pieceB, uvA, uvB, dV, dpA, dpB, err))
        return 0;
    for (int i = 0; i < 2; ++i) {
        x->a.pV[i] = uvA[i];
        x->b.pV[i] = uvB[i];
        x->a.dpV[i] = dpA[i];
        x->b.dpV[i] = dpB[i];
    }
    for (int i = 0; i < 3; ++i)
        x->dV[i] = dV[i];
    return 1;
}

extern "C" ks_xssd *ks_find_xssd_mate(ks_xssd *x, ks_xssd *ring)
{
    if (!x || !ring)
        return nullptr;
    const int sx = ks_q_xssd_soe(x);
    if (sx == 0)
        return nullptr;
    const long n = ks_ringwalk::length(ring);
    ks_xssd *best = nullptr;
    double best_d2 = std::numeric_limits<double>::infinity();
    ks_xssd *r = ring;
    for (long i = 0; i < n; ++i, r = r->next) {
        if (r == x || ks_q_xssd_soe(r) != -sx)
            continue;
        ks_xssd *S = sx < 0 ? x : r, *E = sx < 0 ? r : x;
        double c0 = 0, c1 = 0, c01 = 0;
        if (ks_xssd2_cos(S, E, &c0, &c1, &c01) != 0 || !(c0 > 0) || !(c1 > 0))
            continue;
        const double ch[3] = {E->V[0] - S->V[0], E->V[1] - S->V[1], E->V[2] - S->V[2]};
        if (!(dot3(ch, x->dV) > 0))
            continue;
        const double d[3] = {r->V[0] - x->V[0], r->V[1] - x->V[1], r->V[2] - x->V[2]};
        const double d2 = dot3(d, d);
        if (d2 < best_d2) {
            best_d2 = d2;
            best = r;
        }
    }
    return best;
}
