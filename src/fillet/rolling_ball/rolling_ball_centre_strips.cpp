// The initial strips of a rolling-ball fillet: the offsets of both surfaces
// by the ball radius, their intersection traced into point segments, the
// segments keyed and cut at creases, position gaps and unfillable bridges
// of the surfaces, and one strip of sections per kept segment.
#include <cmath>
#include <cstring>

#include "curve/fitting/cubic_bezier.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "fillet/rolling_ball/rolling_ball_section_solve_internal.h"
#include "fillet/rolling_ball/rolling_ball_strips.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/refusal_watch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "surface_construction/offset_surface.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersect/records/surface_pair_records.h"
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "fillet/common/fillet_vectors_internal.h"

namespace {

using ks_filv::dot3;
using ks_filv::cross3;
using ks_filv::dist3;
using ks_filv::unit3;

constexpr double kPi = 3.14159265358979323846;

// The side codes of a point segment carry this construction's marks.
int &key_of(ks_xss_ptseg *g) { return g->lhsA; }
int &keep_of(ks_xss_ptseg *g) { return g->lhsB; }

// Detaches the points after p (up to the segment's last) into a ring of
// their own, which the new segment after g takes over; g ends at p.  The
// new segment, or null (nothing changed) when memory is refused.
ks_xss_ptseg *split_after(ks_xss_ptseg *g, ks_xssd *p, int key, int keep)
{
    ks_xssd *first = p->next, *last = g->xssd1;
    ks_xss_ptseg *n = ks_bld_xss_ptseg(g->next, first, last, key, g->rhsA, keep, g->rhsB);
    if (!n)
        return nullptr;
    ks_xssd *after = last->next; // g's ring beyond its last point (normally g->xssd0)
    p->next = after;
    after->prev = p;
    last->next = first;
    first->prev = last;
    g->xssd1 = p;
    return n;
}

// ------------------------------------------------------------ creases

// The knot bounds of the span of the offset that the node starts.
bool span_bounds(const ks_snode *nd, double *ul, double *uh, double *vl, double *vh)
{
    if (!nd || !nd->u || !nd->v)
        return false;
    *ul = *nd->u;
    *vl = *nd->v;
    const ks_snode *a = nd->unext;
    while (a && a->u && *a->u <= *ul)
        a = a->unext;
    const ks_snode *b = nd->vnext;
    while (b && b->v && *b->v <= *vl)
        b = b->vnext;
    if (!a || !a->u || !b || !b->v)
        return false;
    *uh = *a->u;
    *vh = *b->v;
    return true;
}

// Point and partials of srf at (u, v) on the patch that the direction
// (du, dv) points into; false when that side lies outside the domain.
bool one_side(ks_surface *srf, double u, double v, double du, double dv, double *P, double *Su,
              double *Sv)
{
    if (!ks_find_snode_dir(u, v, du, dv, srf))
        return false;
    ks_eval_bisp_1(u, v, srf, P, Su, Sv);
    return std::isfinite(dot3(P, P) + dot3(Su, Su) + dot3(Sv, Sv));
}

enum { kCrease = 0, kGap = 1, kSmooth = 2 };

// Across the knot line in one direction (dir 0: u, 1: v) at (u, v).
int knot_line(ks_surface *srf, double u, double v, int dir, double c)
{
    double Pl[3], Sul[3], Svl[3], Pr[3], Sur[3], Svr[3];
    const double du = dir == 0 ? 1.0 : 0.0, dv = dir == 0 ? 0.0 : 1.0;
    if (!one_side(srf, u, v, -du, -dv, Pl, Sul, Svl) || !one_side(srf, u, v, du, dv, Pr, Sur, Svr))
        return kSmooth;
    double Tl[3], Tr[3];
    if (!unit3(dir == 0 ? Sul : Svl, Tl, KS_tol_mach10) ||
        !unit3(dir == 0 ? Sur : Svr, Tr, KS_tol_mach10))
        return kSmooth;
    if (dot3(Tl, Tr) < c) {
        double nl[3], nr[3], a[3], b[3];
        if (dir == 0) {
            cross3(Tl, Svr, a);
            cross3(Tr, Svr, b);
        } else {
            cross3(Sur, Tl, a);
            cross3(Sur, Tr, b);
        }
        if (!unit3(a, nl, KS_tol_mach10) || !unit3(b, nr, KS_tol_mach10) || dot3(nl, nr) < c)
            return kCrease;
    }
    return dist3(Pl, Pr) > KS_tol_dist ? kGap : kSmooth;
}

// What the base surface does at the point's knot lines, if any.
int crease_test(ks_surface *base, const ks_xssd_side &sd, double c)
{
    double ul, uh, vl, vh;
    if (!span_bounds(sd.node, &ul, &uh, &vl, &vh))
        return kSmooth;
    double u = sd.pV[0], v = sd.pV[1];
    bool on_u = false, on_v = false;
    if (std::fabs(u - ul) <= KS_tol_knot) {
        u = ul;
        on_u = true;
    } else if (std::fabs(u - uh) <= KS_tol_knot) {
        u = uh;
        on_u = true;
    }
    if (std::fabs(v - vl) <= KS_tol_knot) {
        v = vl;
        on_v = true;
    } else if (std::fabs(v - vh) <= KS_tol_knot) {
        v = vh;
        on_v = true;
    }
    int r = kSmooth;
    if (on_u)
        r = knot_line(base, u, v, 0, c);
    if (r == kCrease)
        return r;
    if (on_v) {
        const int rv = knot_line(base, u, v, 1, c);
        if (rv < kSmooth)
            return rv;
    }
    return r;
}

// ------------------------------------------------------------ gaps

bool curvature_fits(ks_surface *srf, double *uv, double d)
{
    double k[2], pdir[2][3], pduv[2][2], adir[2][3], aduv[2][2];
    int err = 0;
    ks_curva_srf(srf, uv, k, pdir, pduv, adir, aduv, &err);
    if (err || !std::isfinite(k[0]) || !std::isfinite(k[1]))
        return false;
    return !(k[0] * d > 0.99 || k[1] * d > 0.99);
}

// Whether the ball can roll across the gap between q and r.
bool fillable(const as_pfi_h *h, const ks_xssd *q, const ks_xssd *r)
{
    ks_spline *bridge = ks_Bez_end_dir(q->V, q->dV, r->V, r->dV, 3);
    if (!bridge)
        return false;
    const double t0 = *bridge->node0->t, t1 = *bridge->noden->t;
    // A plane fits any ball.
    ks_rbf::PlaneFrame pf;
    const bool flatA = ks_rbf::plane_frame(h->srfA, &pf);
    const bool flatB = ks_rbf::plane_frame(h->srfB, &pf);
    bool ok = true;
    for (int k = 1; k <= 5 && ok; ++k) {
        const double f = k / 6.0;
        double P[3], T[3];
        if (ks_eval_bs_0_t(t0 + f * (t1 - t0), reinterpret_cast<ks_ob *>(bridge), P, T) < 0 ||
            !unit3(T, T, KS_tol_mach10) || !std::isfinite(dot3(P, P))) {
            ok = false;
            break;
        }
        double uvA[2], uvB[2];
        for (int i = 0; i < 2; ++i) {
            uvA[i] = q->a.pV[i] + f * (r->a.pV[i] - q->a.pV[i]);
            uvB[i] = q->b.pV[i] + f * (r->b.pV[i] - q->b.pV[i]);
        }
        // The gap asks only where the ball touches: the contact parameters.
        double X[3];
        if (ks_rbf::solve_contacts(h, P, T, uvA, uvB, 0.1 * KS_tol_dist, X) <= 0) {
            if (rma_clspt_srf(h->srfA, P, 0, uvA) < 0 || rma_clspt_srf(h->srfB, P, 0, uvB) < 0) {
                ok = false;
                break;
            }
        }
        ok = (flatA || curvature_fits(h->srfA, uvA, h->dA)) &&
             (flatB || curvature_fits(h->srfB, uvB, h->dB));
    }
    ks_Bez_ret(&bridge);
    return ok;
}

// ------------------------------------------------------------ sections

// The contact data of one side of a chain point: the direction scaled to a
// unit image on the offset, the base point and tangent.
bool contact(ks_surface *off, ks_surface *base, const ks_xssd_side &sd, double duv[2],
             double P[3], double T[3])
{
    double Q[3], Su[3], Sv[3];
    if (ks_eval_srf_1(sd.pV[0], sd.pV[1], off, Q, Su, Sv) < 0)
        return false;
    double img[3];
    for (int i = 0; i < 3; ++i)
        img[i] = sd.dpV[0] * Su[i] + sd.dpV[1] * Sv[i];
    const double l = std::sqrt(dot3(img, img));
    if (!(l >= KS_tol_mach10) || !std::isfinite(l))
        return false;
    duv[0] = sd.dpV[0] / l;
    duv[1] = sd.dpV[1] / l;
    if (ks_eval_srf_1(sd.pV[0], sd.pV[1], base, P, Su, Sv) < 0)
        return false;
    for (int i = 0; i < 3; ++i)
        T[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    return true;
}

// One strip from a kept segment; false when memory is refused.
bool strip_from(as_pfi_h *h, ks_xss_ptseg *g)
{
    ks_xssd *p0 = g->xssd0, *p1 = g->xssd1;
    if (!p0 || !p1)
        return true;
    int closed = 0;
    if (p0->V_id == p1->V_id && dist3(p0->V, p1->V) <= 0.1 * KS_tol_dist &&
        dot3(p0->dV, p1->dV) > std::cos(kPi / 1000.0))
        closed = 1;
    as_pfi_srf *st = as_pfi_bld_srf(h, 0, closed, nullptr, key_of(g));
    if (!st)
        return false;
    double s = 0.0;
    for (ks_xssd *p = p0;; p = p->next) {
        const bool counted = p == p0 || p->V_id != p->prev->V_id;
        if (counted) {
            if (p != p0)
                s += dist3(p->V, p->prev->V);
            double duvA[2], duvB[2], PA[3], PB[3], TA[3], TB[3];
            if (contact(h->offA, h->srfA, p->a, duvA, PA, TA) &&
                contact(h->offB, h->srfB, p->b, duvB, PB, TB)) {
                if (!as_pfi_bld_xse(st, nullptr, s, p->a.pV, p->b.pV, PA, PB, p->V, p->dV, duvA,
                                    duvB, TA, TB, 0))
                    return false;
            }
        }
        if (p == p1)
            break;
    }
    return true;
}

// ------------------------------------------------------------ the walks

// Keys every segment of the ring in order and cuts it at creases and
// position gaps; false when memory is refused.
bool key_and_cut(as_pfi_h *h, ks_xss_ptseg *ring)
{
    double ang = h->ang;
    const double lo = 0.1 * kPi / 180.0, hi = kPi / 180.0;
    if (!(ang >= lo))
        ang = lo;
    if (ang > hi)
        ang = hi;
    const double c = std::cos(ang);
    // The original segments, before any cut inserts one.
    int n = 0;
    ks_xss_ptseg *g = ring;
    do {
        ++n;
        g = g->next;
    } while (g != ring);
    int key = 0;
    g = ring;
    for (int i = 0; i < n; ++i) {
        ks_xss_ptseg *next = g->next;
        key_of(g) = ++key;
        ks_xss_ptseg *cur = g;
        ks_xssd *p = cur->xssd0 != cur->xssd1 ? cur->xssd0->next : cur->xssd1;
        while (p != cur->xssd1) {
            int r = kSmooth;
            if (p->s_e_i < 0) {
                r = crease_test(h->srfA, p->a, c);
                if (r == kSmooth)
                    r = crease_test(h->srfB, p->b, c);
            }
            if (r == kSmooth) {
                p = p->next;
                continue;
            }
            if (r == kCrease)
                ++key;
            ks_xss_ptseg *cut = split_after(cur, p->prev, key, 1);
            if (!cut)
                return false;
            cur = cut;
            p = cur->xssd0->next;
        }
        g = next;
    }
    return true;
}

// Marks every segment kept and cuts out its unfillable gaps; false when
// memory is refused.
bool cut_gaps(as_pfi_h *h, ks_xss_ptseg *ring)
{
    ks_xss_ptseg *g = ring;
    do {
        keep_of(g) = 1;
        ks_xssd *q = g->xssd0;
        while (q != g->xssd1) {
            ks_xssd *r = q->next;
            if (!(q->s_e_i < 0 && r->s_e_i > 0 && q->V_id != r->V_id) || fillable(h, q, r)) {
                q = r;
                continue;
            }
            ks_xss_ptseg *pair = g;
            if (q != g->xssd0) {
                pair = split_after(g, q->prev, key_of(g), 0);
                if (!pair)
                    return false;
            }
            keep_of(pair) = 0;
            if (r == pair->xssd1) {
                g = pair;
                break;
            }
            ks_xss_ptseg *rest = split_after(pair, r, key_of(pair), 1);
            if (!rest)
                return false;
            g = rest;
            q = g->xssd0;
        }
        g = g->next;
    } while (g != ring);
    int raise = 0;
    g = ring;
    do {
        key_of(g) += raise;
        if (keep_of(g) == 0)
            ++raise;
        g = g->next;
    } while (g != ring);
    return true;
}

} // namespace

extern "C" int as_pfi_initial(as_pfi_h *h)
{
    if (!h || !h->srfA || !h->srfB)
        return 1;
    ks_mem::RefusalWatch watch;
    if (!h->offA)
        h->offA = ks_srf_prc_off(h->srfA, h->dA, 1);
    if (!h->offB)
        h->offB = ks_srf_prc_off(h->srfB, h->dB, 1);
    // An offset made while memory was refused may have lost its closed form.
    if (!h->offA || !h->offB || watch.refused())
        return 1;
    if (!std::isfinite(h->eps) || !std::isfinite(h->ctol) || !std::isfinite(h->ang))
        return 2;

    const double e = h->eps > KS_tol_dist ? h->eps : KS_tol_dist;
    ks_Hspsp spsp;
    std::memset(&spsp, 0, sizeof spsp);
    spsp.srfA = h->offA;
    spsp.srfB = h->offB;
    spsp.eps = h->eps;
    spsp.ftol = h->ctol;
    KS_XSS_HEADER segs;
    std::memset(&segs, 0, sizeof segs);
    segs.id = KS_XSS_HEADER_ID;
    segs.srfA = h->offA;
    segs.srfB = h->offB;
    segs.eps = h->eps;
    segs.ftol = h->ctol;

    // The overlap test answers "apart" also when its boxes were refused.
    const int overlap = ks_xss_q_srf2_ov(h->offA, h->offB, e);
    int rc = watch.refused() ? 2 : 0;
    if (!rc && overlap) {
        int err = 0, vid = 1;
        ks_xss_tree_prep(h->offA, h->offB, 0, e, &spsp.treeA, &spsp.treeB, &err);
        if (!err && (!spsp.treeA || !spsp.treeB))
            err = 1;
        if (!err)
            ks_xss_g_exbi_all(&spsp, e, &err);
        ks_xss_db_ve(&spsp.ve);
        if (!err)
            ks_xss_dstrb_cnorm(&spsp, &segs, e, &vid, &err);
        if (!err)
            ks_xss_dstrb_exbi(&spsp, &vid, &err);
        if (!err)
            ks_xss_resolve(&spsp, &segs, e, &vid, &err);
        if (err || watch.refused())
            rc = 2;
        if (!rc && segs.pseg0) {
            if (!key_and_cut(h, segs.pseg0) || !cut_gaps(h, segs.pseg0))
                rc = 2;
            ks_xss_ptseg *g = segs.pseg0;
            if (!rc) {
                do {
                    if (keep_of(g) == 1 && !strip_from(h, g))
                        rc = 2;
                    g = g->next;
                } while (!rc && g != segs.pseg0);
            }
            if (!rc && watch.refused())
                rc = 2;
        }
    }
    ks_db_Hspsp_contents(&spsp);
    ks_db_Hsegs_contents(&segs);
    return rc;
}
