// Side conditions of a surface fit turned into sample data.
#include "fit/surface_set/side_conditions_internal.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "curve/editing/curve_edit.h"
#include "curve/procedural/iso_curve.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "fit/surface_set/boundary_samplers_internal.h"
#include "fit/surface_set/set_boundary_internal.h"
#include "fit/surface_set/set_corners_internal.h"
#include "fit/surface_set/set_geometry_internal.h"
#include "least_squares/surface_deviation.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/curve_closest/spline_closest_point.h"
#include "query/surface_closest/surface_closest_point.h"

using ks_set::dist_l1;

// Turns the conditions along a region's four sides into sample points, normals and strip points
// per segment. run_sides walks each side curve from its start; a segment is free, follows a side
// of its neighbour or crosses the neighbour, and the parameter K where it ends is where the next
// one starts. Searches for points, sides and crossings supply those ends. Once a side is complete
// its junctions are reconciled, and the corners follow after all four sides. The caller allocates
// the row arrays first and frees them with the same segment counts.
ks_spline *ks_srf_side_bs(ks_surface *s, int side)
{
    if (!s || side < 0 || side > 3 || !s->node0 || !s->noden)
        return nullptr;
    double dom[4];
    ks_set::srf_domain(s, dom);
    switch (side) {
    case 0: return ks_bs_srf_u_v(1, dom[1], s, nullptr);
    case 1: return ks_bs_srf_u_v(0, dom[2], s, nullptr);
    case 2: return ks_bs_srf_u_v(1, dom[3], s, nullptr);
    default: return ks_bs_srf_u_v(0, dom[0], s, nullptr);
    }
}

namespace {

template <class T> T *zalloc(int n)
{
    void *p = ks_al_mem(sizeof(T) * static_cast<size_t>(n));
    if (p)
        std::memset(p, 0, sizeof(T) * static_cast<size_t>(n));
    return static_cast<T *>(p);
}

// n must be the count given to zalloc, because the byte size is handed back to the memory hook.
template <class T> void zfree(T **p, int n)
{
    if (!*p)
        return;
    void *m = *p;
    ks_dal_mem(&m, sizeof(T) * static_cast<size_t>(n));
    *p = nullptr;
}

// Frees the rows of one side's segments but keeps the arrays that hold them. Points and normals
// share the count cnt[j], so a count must describe its rows until they are freed. Null arrays are
// skipped, which lets a half-allocated side pass through.
void clear_side(int ns, int *cnt, double ***pts, double ***nmls, int *scnt, double ***spts)
{
    for (int j = 0; j < ns; ++j) {
        const int c = cnt ? cnt[j] : 0, s = scnt ? scnt[j] : 0;
        if (pts)
            ks_dal_pdps(&pts[j], c, 3);
        if (nmls)
            ks_dal_pdps(&nmls[j], c, 3);
        if (spts)
            ks_dal_pdps(&spts[j], s, 3);
        if (cnt)
            cnt[j] = 0;
        if (scnt)
            scnt[j] = 0;
    }
}

} // namespace

int ks_srf_set_side_data_alloc(const int *n_segs, int **cnt, double ****pts, double ****nmls,
                               int **scnt, double ****spts)
{
    if (!n_segs || !cnt || !pts || !nmls || !scnt || !spts)
        return 1;
    // Every pointer is nulled before the first allocation, so that the cleanup after a refusal
    // meets either null or a real array.
    for (int i = 0; i < 4; ++i) {
        if (n_segs[i] < 1 || n_segs[i] > INT_MAX / 64)
            return 1;
        cnt[i] = scnt[i] = nullptr;
        pts[i] = nmls[i] = spts[i] = nullptr;
    }
    for (int i = 0; i < 4; ++i) {
        const int ns = n_segs[i];
        cnt[i] = zalloc<int>(ns);
        scnt[i] = zalloc<int>(ns);
        pts[i] = zalloc<double **>(ns);
        nmls[i] = zalloc<double **>(ns);
        spts[i] = zalloc<double **>(ns);
        if (!cnt[i] || !scnt[i] || !pts[i] || !nmls[i] || !spts[i]) {
            ks_srf_set_side_data_free(n_segs, cnt, pts, nmls, scnt, spts);
            return 1;
        }
    }
    return 0;
}

// last is inclusive: after a failure on side 2, sides 0, 1 and 2 are cleared. The arrays
// themselves stay and can be filled again.
void ks_srf_set_side_data_clear(const int *n_segs, int last, int **cnt, double ****pts,
                                double ****nmls, int **scnt, double ****spts)
{
    if (!n_segs || !cnt || !pts || !nmls || !scnt || !spts)
        return;
    for (int i = 0; i <= last && i < 4; ++i)
        clear_side(n_segs[i], cnt[i], pts[i], nmls[i], scnt[i], spts[i]);
}

void ks_srf_set_side_data_free(const int *n_segs, int **cnt, double ****pts, double ****nmls,
                               int **scnt, double ****spts)
{
    if (!n_segs || !cnt || !pts || !nmls || !scnt || !spts)
        return;
    // The rows go first, since their counts are stored in the arrays freed below.
    ks_srf_set_side_data_clear(n_segs, 3, cnt, pts, nmls, scnt, spts);
    for (int i = 0; i < 4; ++i) {
        const int ns = n_segs[i];
        zfree(&cnt[i], ns);
        zfree(&scnt[i], ns);
        zfree(&pts[i], ns);
        zfree(&nmls[i], ns);
        zfree(&spts[i], ns);
    }
}

// Gives the rank used at junctions. Outside a refit a crossing code maps to the level of its
// positive partner: -1 gives 0, -2 gives 1, -3 gives 2. A refit keeps negative codes, which
// jct_pair then ranks with the free segments.
int ks_srf_set_level(const ks_surface *J, int c, int refit)
{
    if (!J)
        return 0;
    if (refit || c >= 0)
        return c;
    return -c - 1;
}

namespace {

// The point-on test on a one-parameter object with the given domain.
int pt_on_ob(ks_ob *ob, double a, double b, bool found, double tc, const double *P, double G,
             double *t, double *Q, double *T)
{
    // Candidates are tried in order and the first within G wins, not the nearest. A candidate that
    // cannot be evaluated is passed over.
    double cand[3] = {a, b, tc};
    const int k = found ? 3 : 2;
    for (int i = 0; i < k; ++i) {
        double X[3];
        if (ks_eval1_0(cand[i], ob, X) < 0 || !ks_set::finite3(X))
            continue;
        if (!(dist_l1(X, P) <= G))
            continue;
        if (T && ks_eval1_t(cand[i], ob, T) < 0)
            return 1;
        *t = cand[i];
        // Callers may hand in one array as both P and Q. P has been read for the last time by now,
        // and it stays unchanged if no candidate fits.
        if (Q)
            ks_set::copy(X, Q);
        return 0;
    }
    return 1;
}

} // namespace

// Finds the parameter at which bs passes within G of P, measured as the sum of coordinate
// differences. An end within G beats a closer inner point, and on a closed spline the start beats
// the end. Q receives the point on the spline, not P.
int ks_srf_set_pt_on_bs(ks_spline *bs, const double *P, double G, double *t, double *Q, double *T)
{
    if (!bs || !P || !t || bs->dim != 3 || !ks_set::finite3(P) || !std::isfinite(G))
        return 1;
    // Ends first: the closest-point search is only needed when neither holds.
    for (int e = 0; e < 2; ++e)
        if (!pt_on_ob(reinterpret_cast<ks_ob *>(bs), e ? ks_set::bs_end(bs) : ks_set::bs_start(bs),
                      e ? ks_set::bs_end(bs) : ks_set::bs_start(bs), false, 0.0, P, G, t, Q, T))
            return 0;
    // Reached only when neither end was accepted; the closest point must still pass the same G
    // test.
    int err = 0;
    double tc = 0.0;
    const int found = ks_cls_pt_bs(bs, P, &tc, &err);
    if (!found || err)
        return 1;
    return pt_on_ob(reinterpret_cast<ks_ob *>(bs), tc, tc, false, 0.0, P, G, t, Q, T);
}

// Works like ks_srf_set_pt_on_bs, but over a chain of splines, so the end parameter comes from the
// last one, bs0->prev.
int ks_srf_set_pt_on_crv(ks_curve *crv, const double *P, double G, double *t, double *Q,
                         double *T)
{
    if (!crv || !crv->bs0 || !P || !t || !ks_set::finite3(P) || !std::isfinite(G))
        return 1;
    ks_ob *ob = reinterpret_cast<ks_ob *>(crv);
    const double a = ks_set::crv_start(crv), b = ks_set::crv_end(crv);
    for (int e = 0; e < 2; ++e)
        if (!pt_on_ob(ob, e ? b : a, e ? b : a, false, 0.0, P, G, t, Q, T))
            return 0;
    int err = 0;
    double tc = 0.0;
    const int found = ks_cls_pt_crv(crv, P, &tc, &err);
    if (!found || err)
        return 1;
    return pt_on_ob(ob, tc, tc, false, 0.0, P, G, t, Q, T);
}

// The limit G here is a straight-line distance, unlike the coordinate sum used for splines and
// curves. uv is written only on success.
int ks_srf_set_pt_on_srf(ks_surface *J, const double *P, double G, double uv[2])
{
    if (!J || !P || !uv || !ks_set::finite3(P) || !std::isfinite(G))
        return 1;
    int err = 0;
    double w[2];
    if (!ks_cls_pt_srf(J, P, w, &err) || err)
        return 1;
    double X[3];
    if (ks_eval2_0(w[0], w[1], reinterpret_cast<ks_ob *>(J), X) < 0 || !(ks_set::dist(X, P) <= G))
        return 1;
    uv[0] = w[0];
    uv[1] = w[1];
    return 0;
}

// Looks for the side of J that passes through P, trying sides 0 to 3 and taking the first that
// fits. Mode 0 asks for the point alone, mode 1 also for a tangent parallel to T, and mode 2 for
// both at an end of the side. Near a corner of J two sides lie within G; the tangent tells them
// apart, while mode 0 takes the lower number.
int ks_srf_side_match(ks_surface *J, const double *P, const double *T, double G, int mode, int *M,
                      int *reversed, ks_spline **S, double *l)
{
    if (!J || !P || !M || !reversed || !l || mode < 0 || mode > 2 || (mode && !T))
        return 1;
    if (S)
        *S = nullptr;
    const double tol = 0.034907;
    for (int side = 0; side < 4; ++side) {
        ks_spline *bs = ks_srf_side_bs(J, side);
        if (!bs)
            return 1;
        ks_ob *ob = reinterpret_cast<ks_ob *>(bs);
        bool ok = false;
        double par = 0.0;
        int par_res = 0;
        if (mode == 2) {
            // Both ends are tested separately, because on a closed side both may lie at P while
            // only one has a parallel tangent.
            for (int e = 0; e < 2 && !ok; ++e) {
                const double te = e ? ks_set::bs_end(bs) : ks_set::bs_start(bs);
                double X[3], Te[3];
                if (ks_eval1_0(te, ob, X) < 0 || !(dist_l1(X, P) <= G) || ks_eval1_t(te, ob, Te) < 0)
                    continue;
                par_res = ks_q_V_parallel_tol(Te, T, tol, 3);
                if (par_res != 0) {
                    ok = true;
                    par = te;
                }
            }
        } else {
            double tt = 0.0, Q[3], Tq[3];
            // Tangents are requested only in mode 1, so a failed tangent evaluation cannot spoil a
            // pure point match.
            if (!ks_srf_set_pt_on_bs(bs, P, G, &tt, Q, mode == 1 ? Tq : nullptr)) {
                if (mode == 0) {
                    ok = true;
                } else {
                    par_res = ks_q_V_parallel_tol(Tq, T, tol, 3);
                    ok = par_res != 0;
                }
                par = tt;
            }
        }
        if (ok) {
            *M = side;
            *l = par;
            *reversed = mode != 0 && par_res == -1 ? 1 : 0;
            // The caller owns the spline left in *S and must delete it. Mode 0 hands none over,
            // even when S is given.
            if (mode != 0 && S)
                *S = bs;
            else
                ks_db_bs(&bs);
            return 0;
        }
        ks_db_bs(&bs);
    }
    return 1;
}

namespace {

// Corners run round the domain: 0 (umin, vmin), 1 (umax, vmin), 2 (umax, vmax), 3 (umin, vmax).
void corner_uv(const double dom[4], int c, double uv[2])
{
    uv[0] = c == 1 || c == 2 ? dom[2] : dom[0];
    uv[1] = c >= 2 ? dom[3] : dom[1];
}

} // namespace

// Finds the smallest parameter of crv beyond t at which it meets Jn, with the uv there. Without
// crossing the candidates are Jn's corners projected onto the curve; with it they are the
// intersections of the curve with Jn's sides. No candidate gives 1, with K and uv untouched.
int ks_srf_set_next_start(ks_curve *crv, ks_surface *Jn, int crossing, double G, double t, double *K,
                          double uv[2])
{
    if (!crv || !crv->bs0 || !Jn || !K || !uv || !std::isfinite(G) || !std::isfinite(t))
        return 1;
    ks_ob *ob = reinterpret_cast<ks_ob *>(crv);
    // One past the end marks "nothing found" and still lets a hit at the end itself count: on [0,
    // 1] the limit is 2, so s = 1 is accepted.
    const double limit = ks_set::crv_end(crv) + 1.0;
    double best = limit, best_uv[2] = {0.0, 0.0};
    double Pt[3];
    if (ks_eval1_0(t, ob, Pt) < 0)
        return 1;
    double dom[4];
    ks_set::srf_domain(Jn, dom);
    if (!crossing) {
        for (int c = 0; c < 4; ++c) {
            double cuv[2], E[3], X[3], s = 0.0;
            corner_uv(dom, c, cuv);
            int err = 0;
            if (ks_eval2_0(cuv[0], cuv[1], reinterpret_cast<ks_ob *>(Jn), E) < 0)
                return 1;
            // No closest point without an error only rules out this corner; an error ends the
            // search.
            if (!ks_cls_pt_crv(crv, E, &s, &err)) {
                if (err)
                    return 1;
                continue;
            }
            if (err)
                return 1;
            if (ks_eval1_0(s, ob, X) < 0)
                return 1;
            // Asking for s > t is not enough, since a corner at the current start may project
            // slightly beyond t. Its curve point must therefore also lie more than G away from the
            // start point.
            if (dist_l1(E, X) < G && s > t && dist_l1(Pt, X) > G && s < best) {
                best = s;
                best_uv[0] = cuv[0];
                best_uv[1] = cuv[1];
            }
        }
    } else {
        for (int k = 0; k < 4; ++k) {
            ks_spline *S = ks_srf_side_bs(Jn, k);
            if (!S)
                return 1;
            ks_curve *sc = ks_bld_crv(3);
            if (!sc) {
                ks_db_bs(&S);
                return 1;
            }
            // From here S belongs to sc and goes with it, so the later exits delete only the
            // curve.
            ks_crv_app_bs(sc, S);
            ks_set_form_crv(sc);
            KS_XCC_HEADER *h = ks_bld_ccxh_eps(crv, sc, G, nullptr);
            if (!h) {
                ks_db_crv(&sc);
                return 1;
            }
            int err = 0;
            ks_x_crv_crv_eps(h, &err);
            if (err) {
                ks_db_ccxh_eps(&h);
                ks_db_crv(&sc);
                return 1;
            }
            // Three classes in turn: both overlap marks, B-to-A, A-to-B.
            double cs = limit, cr = 0.0;
            // A later class is looked at only if the earlier ones gave nothing. An overlap at s =
            // 0.7 is thus taken before a plain A-to-B mark at 0.4 on the same side.
            for (int cls = 0; cls < 3 && !(cs < limit); ++cls) {
                ks_ccxd_eps *r = h->ccxd0;
                if (!r)
                    break;
                do {
                    const bool in = cls == 0 ? (r->md_A_to_B && r->md_B_to_A)
                                  : cls == 1 ? r->md_B_to_A != 0
                                             : r->md_A_to_B != 0;
                    // r->s is the parameter on crv and r->t the one on the side curve. As with the
                    // corners, hits at the current start are kept out by both parameter and
                    // distance.
                    if (in && r->s > t && r->s < limit && dist_l1(r->A, Pt) > G && r->s < cs) {
                        cs = r->s;
                        cr = r->t;
                    }
                    r = r->next;
                } while (r != h->ccxd0);
            }
            ks_db_ccxh_eps(&h);
            ks_db_crv(&sc);
            // Between the four sides the smallest parameter wins, whichever class it came from.
            if (cs < best) {
                best = cs;
                ks_set::side_uv(dom, k, cr, best_uv);
            }
        }
    }
    if (!(best < limit))
        return 1;
    *K = best;
    uv[0] = best_uv[0];
    uv[1] = best_uv[1];
    return 0;
}

namespace {

void midpoint(double *A, double *B)
{
    for (int c = 0; c < 3; ++c)
        A[c] = B[c] = 0.5 * (A[c] + B[c]);
}

} // namespace

// Average of two unit normals as two levels of equal rank share them: NB
// is turned to NA's side first when they point apart, and turned back.
void ks_srf_set_nml_average(double *NA, double *NB)
{
    // With NA = (0, 0, 1) and NB = (0, -0.6, -0.8) the dot product is negative, so the mean is (0,
    // 0.3, 0.9). NA becomes about (0, 0.316, 0.949) and NB its opposite.
    const bool neg = ks_set::dot(NA, NB) < 0.0;
    double M[3];
    for (int c = 0; c < 3; ++c)
        M[c] = 0.5 * (NA[c] + (neg ? -NB[c] : NB[c]));
    double U[3];
    // If the mean has no direction NA stays as it is, and NB still takes over NA's line below.
    if (ks_set::unit(M, U))
        ks_set::copy(U, NA);
    for (int c = 0; c < 3; ++c)
        NB[c] = neg ? -NA[c] : NA[c];
}

namespace {

// Makes the two samples at a junction agree. The segment with the higher level imposes its point
// and normal: with levels 2 and 1 the previous segment's values overwrite the next one's. Equal
// positive levels share the mean of both. When neither level is positive only the points are
// averaged and the normals stay.
void jct_pair(int Lp, int Ln, double *A, double *B, double *NA, double *NB)
{
    if (Lp <= 0 && Ln <= 0) {
        midpoint(A, B);
    } else if (Lp <= 0) {
        // The ranked segment wins; a normal of the other one (a negative
        // code of the refit) follows the point.
        ks_set::copy(B, A);
        if (NA && NB)
            ks_set::copy(NB, NA);
    } else if (Ln <= 0) {
        ks_set::copy(A, B);
        if (NA && NB)
            ks_set::copy(NA, NB);
    } else if (Lp < Ln) {
        ks_set::copy(B, A);
        if (NA && NB)
            ks_set::copy(NB, NA);
    } else if (Ln < Lp) {
        ks_set::copy(A, B);
        if (NA && NB)
            ks_set::copy(NA, NB);
    } else {
        midpoint(A, B);
        if (NA && NB)
            ks_srf_set_nml_average(NA, NB);
    }
}

} // namespace

// Joins the last row of each segment to the first row of the next, so the rows must run in the
// side's direction. Rows in between are not touched.
void ks_srf_set_jct_fix(int n_segs, const int *levels, const int *counts, double ***pts,
                        double ***nmls)
{
    if (!levels || !counts || !pts)
        return;
    for (int j = 1; j < n_segs; ++j) {
        const int p = j - 1;
        // A segment without samples has no end row to adjust, so both junctions beside it are left
        // alone.
        if (counts[p] < 1 || counts[j] < 1 || !pts[p] || !pts[j])
            continue;
        double *A = pts[p][counts[p] - 1], *B = pts[j][0];
        double *NA = nmls && nmls[p] ? nmls[p][counts[p] - 1] : nullptr;
        double *NB = nmls && nmls[j] ? nmls[j][0] : nullptr;
        jct_pair(levels[p], levels[j], A, B, NA, NB);
    }
}

namespace {

// One neighbour-side knot line w next to side i inside sigma (0 when none).
double inner_knot(const ks_surface *s, int i)
{
    // Repeated end knots carry the side's own value, so the walk goes on until the value changes.
    // For knots 0, 0, 0.25, 1, 1 both opposite sides get 0.25; with a single span the result is
    // the opposite side's value.
    const ks_snode *nd;
    switch (i) {
    case 0:
        for (nd = s->node0; nd; nd = nd->vnext)
            if (*nd->v > *s->node0->v)
                return *nd->v;
        return *s->noden->v;
    case 2:
        for (nd = s->noden; nd; nd = nd->vprev)
            if (*nd->v < *s->noden->v)
                return *nd->v;
        return *s->node0->v;
    case 1:
        for (nd = s->noden; nd; nd = nd->uprev)
            if (*nd->u < *s->noden->u)
                return *nd->u;
        return *s->node0->u;
    default:
        for (nd = s->node0; nd; nd = nd->unext)
            if (*nd->u > *s->node0->u)
                return *nd->u;
        return *s->noden->u;
    }
}

// Strip depth from a single surface: a tenth of the smaller distance of the
// segment's ends from the knot line next to side i.
int strip_depth(ks_surface *sg, int i, double ts, double te, const double *Ps, const double *Pe,
                double *N)
{
    const double w = inner_knot(sg, i);
    double A[3], B[3];
    ks_ob *ob = reinterpret_cast<ks_ob *>(sg);
    const bool along_u = i == 0 || i == 2;
    // w is a v value for sides 0 and 2 and a u value for 1 and 3, hence the swapped arguments.
    if (ks_eval2_0(along_u ? ts : w, along_u ? w : ts, ob, A) < 0 ||
        ks_eval2_0(along_u ? te : w, along_u ? w : te, ob, B) < 0)
        return 1;
    // Taking the smaller distance keeps the strip within the narrower end: distances 2 and 3 give
    // a depth of 0.2.
    const double a = ks_set::dist(Ps, A), b = ks_set::dist(Pe, B);
    *N = 0.1 * (a < b ? a : b);
    return 0;
}

// End of a free refit segment: the smallest parameter on the side spline
// among the next neighbour's corners whose closest point lies within G.
int refit_free_end(ks_spline *bs, ks_surface *Jn, double G, double *K)
{
    // A non-final free segment needs a real neighbour after it, because that neighbour's corners
    // define where it ends.
    if (!Jn)
        return 1;
    double dom[4];
    ks_set::srf_domain(Jn, dom);
    bool any = false;
    double best = 0.0;
    for (int c = 0; c < 4; ++c) {
        double cuv[2], E[3], X[3], s = 0.0;
        corner_uv(dom, c, cuv);
        int err = 0;
        if (ks_eval2_0(cuv[0], cuv[1], reinterpret_cast<ks_ob *>(Jn), E) < 0)
            return 1;
        if (!ks_cls_pt_bs(bs, E, &s, &err) || err)
            return 1;
        if (ks_eval1_0(s, reinterpret_cast<ks_ob *>(bs), X) < 0)
            return 1;
        // The flag any lets the first accepted corner set best, whatever its parameter value.
        if (dist_l1(E, X) <= G && (!any || s < best)) {
            best = s;
            any = true;
        }
    }
    if (!any)
        return 1;
    *K = best;
    return 0;
}

// Holds one segment's samples until run_sides stores them. It has no destructor, so leaving early
// with filled rows means freeing them by hand.
struct Seg {
    int cnt = 0, scnt = 0;
    double **pts = nullptr, **nmls = nullptr, **spts = nullptr;
};

// Shared walk for the fit and the refit. Returns 1 when a side curve, an evaluation or a segment
// end fails, 2 for free samples, 3 for an unmatched side, 4 for a segment's far end, 5 for side
// samples, 6 for corner spans, 7 for a point not on the neighbour and 8 for crossing samples.
// Strip depth failures share 5 and 8.
int run_sides(bool refit, ks_surface *single, ks_curve **crvs, int *n_segs, ks_surface ***seg_srfs,
              int **seg_conds, double x, int n, double cpts[4][3], double cnmls[4][3], int **cnt,
              double ****pts, double ****nmls, int **scnt, double ****spts)
{
    // For x = 0.01 the matching distance G is 0.02 in a fit and 0.1 in a refit, and the density d
    // is 5. At x = 0.0001 d rises to 50.
    const double G = (refit ? 10.0 : 2.0) * x;
    const double d = 0.5 / std::sqrt(x);
    double Lc[4] = {0, 0, 0, 0};
    // Nothing has been stored yet, so this exit needs no clearing.
    if (!single && ks_srf_set_corner_spans(crvs, Lc))
        return 6;
    int code = 0;
    int side = 0;
    for (side = 0; side < 4 && !code; ++side) {
        const int i = side;
        ks_curve *own = nullptr;
        ks_curve *Gm = crvs ? crvs[i] : nullptr;
        // With a single surface the side curve is built here from that surface's own side. It
        // takes over bs and is deleted at the end of this side's turn.
        if (single) {
            ks_spline *bs = ks_srf_side_bs(single, i);
            own = bs ? ks_bld_crv(3) : nullptr;
            if (!own) {
                ks_db_bs(&bs);
                code = 1;
                break;
            }
            ks_crv_app_bs(own, bs);
            ks_set_form_crv(own);
            Gm = own;
        }
        ks_ob *gob = reinterpret_cast<ks_ob *>(Gm);
        const double gend = ks_set::crv_end(Gm);
        double t = ks_set::crv_start(Gm);
        double P[3], T[3];
        if (ks_eval1_0(t, gob, P) < 0 || ks_eval1_t(t, gob, T) < 0)
            code = 1;
        for (int j = 0; j < n_segs[i] && !code; ++j) {
            ks_surface *J = seg_srfs[i][j];
            const int c = seg_conds[i][j];
            const int L = ks_srf_set_level(J, c, 0);
            const bool last = j == n_segs[i] - 1;
            double Ps[3], Ts[3];
            // The branches below overwrite P and T with the segment's end, which the next segment
            // starts from, so the start is saved first.
            ks_set::copy(P, Ps);
            ks_set::copy(T, Ts);
            const double ts = t;
            // The last segment runs to the end of the side; other segments replace K.
            double K = gend;
            Seg sg;
            if (!J) {
                if (!last) {
                    double uvn[2];
                    // A free segment stops where the next neighbour begins. Its own code chooses
                    // the search: negative looks for crossings with the neighbour's sides,
                    // otherwise for its corners.
                    if (refit ? refit_free_end(Gm->bs0, seg_srfs[i][j + 1], G, &K)
                              : ks_srf_set_next_start(Gm, seg_srfs[i][j + 1], c < 0, G, t, &K, uvn)) {
                        code = 1;
                        break;
                    }
                }
                const int r = refit ? ks_bs_span_samples(Gm->bs0, t, K, d, &sg.cnt, &sg.pts)
                                    : ks_crv_span_samples(Gm, t, K, d, &sg.cnt, &sg.pts);
                if (r) {
                    code = 2;
                    break;
                }
                if (ks_eval1_0(K, gob, P) < 0 || ks_eval1_t(K, gob, T) < 0) {
                    // The rows are not in the side arrays yet, so the clearing after the loop
                    // would miss them.
                    ks_dal_pdps(&sg.pts, sg.cnt, 3);
                    code = 2;
                    break;
                }
            } else if (refit || c >= 0) {
                // In a refit negative codes come this way too, so the crossing branch is never
                // taken there.
                int M = 0, rev = 0;
                ks_spline *S = nullptr;
                double l = 0.0, e = 0.0;
                // The first segment may start anywhere along the neighbour's side (mode 1), while
                // later ones must start at one of its ends (mode 2).
                if (ks_srf_side_match(J, Ps, Ts, G, j == 0 ? 1 : 2, &M, &rev, &S, &l) || !S) {
                    ks_db_bs(&S);
                    code = 3;
                    break;
                }
                int bad = 0;
                if (last) {
                    // The neighbour's side may run past the region's corner, so the end is the
                    // spot on S that matches the end of the side curve. P and T then come from S.
                    if (ks_eval1_0(K, gob, P) < 0 || ks_srf_set_pt_on_bs(S, P, G, &e, P, T))
                        bad = 1;
                } else {
                    // An inner segment uses the neighbour's side up to its far end, which is the
                    // start of S when it runs against our side. K is that point's place on the
                    // side curve.
                    e = rev ? ks_set::bs_start(S) : ks_set::bs_end(S);
                    double Q[3];
                    if (ks_eval1_0(e, reinterpret_cast<ks_ob *>(S), Q) < 0)
                        bad = 1;
                    else if (refit ? ks_srf_set_pt_on_bs(Gm->bs0, Q, G, &K, P, T)
                                   : ks_srf_set_pt_on_crv(Gm, Q, G, &K, P, T))
                        bad = 1;
                }
                if (bad) {
                    ks_db_bs(&S);
                    code = 4;
                    break;
                }
                // Lc is filled only for a chained boundary; with a single surface strip_depth
                // replaces this zero.
                double N = 0.1 * Lc[i];
                if (single && strip_depth(single, i, ts, K, Ps, P, &N)) {
                    ks_db_bs(&S);
                    code = 5;
                    break;
                }
                const int r = ks_srf_side_samples(J, M, S, l, e, c, d, n, N, &sg.cnt, &sg.pts, &sg.nmls,
                                                  &sg.scnt, &sg.spts);
                ks_db_bs(&S);
                if (r) {
                    code = 5;
                    break;
                }
            } else {
                double uvs[2], uve[2];
                // The region's corner may lie inside J, so the first start is found by closest
                // point. Later starts lie on a side of J, which the curve crosses at some angle,
                // so mode 0 ignores the tangent.
                if (j == 0) {
                    if (ks_srf_set_pt_on_srf(J, Ps, G, uvs)) {
                        code = 7;
                        break;
                    }
                } else {
                    int M = 0, rev = 0;
                    double l = 0.0, dom[4];
                    if (ks_srf_side_match(J, Ps, Ts, G, 0, &M, &rev, nullptr, &l)) {
                        code = 3;
                        break;
                    }
                    ks_set::srf_domain(J, dom);
                    ks_set::side_uv(dom, M, l, uvs);
                }
                if (last) {
                    if (ks_eval1_0(K, gob, P) < 0 || ks_srf_set_pt_on_srf(J, P, G, uve)) {
                        code = 7;
                        break;
                    }
                } else {
                    // An inner segment ends where the side curve next meets one of J's own sides.
                    if (ks_srf_set_next_start(Gm, J, 1, G, t, &K, uve)) {
                        code = 1;
                        break;
                    }
                    if (ks_eval1_0(K, gob, P) < 0 || ks_eval1_t(K, gob, T) < 0) {
                        code = 1;
                        break;
                    }
                }
                double N = 0.1 * Lc[i];
                if (single && strip_depth(single, i, ts, K, Ps, P, &N)) {
                    code = 8;
                    break;
                }
                // An empty or backward segment is refused before sampling. In the uv plane the
                // region lies to the left of sides 0 and 1 and to the right of 2 and 3, which is
                // the split that i < 2 passes on.
                if (!(K > t) ||
                    ks_crv_on_srf_samples(Gm, t, K, J, uvs, uve, L, d, n, N, i < 2, &sg.cnt, &sg.pts,
                                          &sg.nmls, &sg.scnt, &sg.spts)) {
                    code = 8;
                    break;
                }
            }
            // Storing happens only after the segment has succeeded; from here the clearing below
            // can find its rows.
            cnt[i][j] = sg.cnt;
            pts[i][j] = sg.pts;
            nmls[i][j] = sg.nmls;
            scnt[i][j] = sg.scnt;
            spts[i][j] = sg.spts;
            t = K;
        }
        if (!code) {
            for (int j = 1; j < n_segs[i]; ++j) {
                // Levels are worked out per pair with the refit flag, and the offset arrays make
                // each pair look like a side of two segments.
                int lv[2] = {ks_srf_set_level(seg_srfs[i][j - 1], seg_conds[i][j - 1], refit),
                             ks_srf_set_level(seg_srfs[i][j], seg_conds[i][j], refit)};
                ks_srf_set_jct_fix(2, lv, cnt[i] + j - 1, pts[i] + j - 1, nmls[i] + j - 1);
            }
        }
        // The breaks above leave only the segment loop, so the side curve is deleted here on
        // failure as well.
        if (own)
            ks_db_crv(&own);
        if (code)
            break;
    }
    if (code) {
        // side still names the failed side, so its finished segments are cleared along with the
        // earlier sides.
        ks_srf_set_side_data_clear(n_segs, side, cnt, pts, nmls, scnt, spts);
        return code;
    }
    // Corners come last because they take the samples of all four sides, with the junctions
    // already settled.
    ks_srf_set_corners(single, n_segs, seg_srfs, seg_conds, x, refit ? 1 : 0, cnt, pts, nmls, cpts,
                       cnmls);
    return 0;
}

// Expects the arrays of ks_srf_set_side_data_alloc to be in place; it allocates nothing itself.
bool segs_ok(int *n_segs, ks_surface ***seg_srfs, int **seg_conds, int **cnt, double ****pts,
             double ****nmls, int **scnt, double ****spts)
{
    if (!n_segs || !seg_srfs || !seg_conds || !cnt || !pts || !nmls || !scnt || !spts)
        return false;
    for (int i = 0; i < 4; ++i)
        if (n_segs[i] < 1 || !seg_srfs[i] || !seg_conds[i] || !cnt[i] || !pts[i] || !nmls[i] ||
            !scnt[i] || !spts[i])
            return false;
    return true;
}

} // namespace

int ks_srf_set_sides(ks_surface *single, ks_curve **crvs, int *n_segs, ks_surface ***seg_srfs,
                     int **seg_conds, double x, int n, double cpts[4][3], double cnmls[4][3],
                     int **cnt, double ****pts, double ****nmls, int **scnt, double ****spts)
{
    // x must be positive because the sample density divides by its square root.
    if (!segs_ok(n_segs, seg_srfs, seg_conds, cnt, pts, nmls, scnt, spts) || !cpts || !cnmls ||
        !std::isfinite(x) || !(x > 0.0) || n < 1)
        return 1;
    if (single && (single->dim != 3 || !single->node0))
        return 1;
    // The four curves are needed only without a single surface; with one they are ignored.
    if (!single) {
        if (!crvs)
            return 1;
        for (int i = 0; i < 4; ++i)
            if (!crvs[i] || !crvs[i]->bs0)
                return 1;
    }
    return run_sides(false, single, single ? nullptr : crvs, n_segs, seg_srfs, seg_conds, x, n, cpts,
                     cnmls, cnt, pts, nmls, scnt, spts);
}

// Samples along srf's own four sides, so no boundary curves are passed and strip depths come from
// srf's knot lines.
int ks_srf_set_sides_refit(ks_surface *srf, int *n_segs, ks_surface ***seg_srfs, int **seg_conds,
                           double x, int n, double cpts[4][3], double cnmls[4][3], int **cnt,
                           double ****pts, double ****nmls, int **scnt, double ****spts)
{
    if (!srf || srf->dim != 3 || !srf->node0 ||
        !segs_ok(n_segs, seg_srfs, seg_conds, cnt, pts, nmls, scnt, spts) || !cpts || !cnmls ||
        !std::isfinite(x) || !(x > 0.0) || n < 1)
        return 1;
    return run_sides(true, srf, nullptr, n_segs, seg_srfs, seg_conds, x, n, cpts, cnmls, cnt, pts,
                     nmls, scnt, spts);
}
