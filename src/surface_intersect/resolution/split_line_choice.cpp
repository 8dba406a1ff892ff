// Choice of the split line of a pair of bispan pieces.
#include "surface_intersect/resolution/split_line_choice.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "query/derivatives/derivative_grids.h"
#include "query/derivatives/surface_directions.h"
#include "surface/control_net/surface_box.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/resolution/interior_search.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The estimate of the middle of the curve between two points moves from the
// chord's middle along the two tangents by this fraction of the chord.
constexpr double kTangentPull = 0.1745942669596414;

// Visits the members of a ring from head along next, each once, while f
// answers true.  The walk also ends at a null link and when it runs into a
// loop that does not come back to the head (a trailing cursor at half speed
// catches up), so a broken ring cannot hold it.
template <typename T, typename F> void walk_ring(T *head, F &&f)
{
    T *slow = head;
    bool move_slow = false;
    for (T *p = head; p;) {
        if (!f(p))
            return;
        p = p->next;
        if (p == head)
            return;
        if (move_slow)
            slow = slow->next;
        move_slow = !move_slow;
        if (p == slow)
            return;
    }
}

// True when the ring at head (null: empty) leads back to its head, so
// that walks which only stop there end.
template <typename T> bool ring_closed(T *head)
{
    if (!head)
        return true;
    T *last = head;
    walk_ring(head, [&](T *p) {
        last = p;
        return true;
    });
    return last->next == head;
}

// The parameter box of a patch: [lo[0], hi[0]] x [lo[1], hi[1]].
struct Domain {
    double lo[2] = {kNaN, kNaN};
    double hi[2] = {kNaN, kNaN};

    double len(int d) const { return hi[d] - lo[d]; }
    double mid(int d) const { return 0.5 * (lo[d] + hi[d]); }
};

// The patch's domain from its first and last knot node; false unless both
// directions are finite and of positive extent.
bool domain_of(const ks_surface *patch, Domain &dom)
{
    dom = Domain();
    if (!patch || !patch->node0)
        return false;
    ks_get_corner_uv(patch->node0, 0, &dom.lo[0], &dom.lo[1]);
    ks_get_corner_uv(patch->node0, 2, &dom.hi[0], &dom.hi[1]);
    for (int d = 0; d < 2; ++d)
        if (!std::isfinite(dom.lo[d]) || !std::isfinite(dom.hi[d]) || !(dom.hi[d] > dom.lo[d]))
            return false;
    return true;
}

bool planar(const ks_surface *s)
{
    return s && (s->stype == KS_PLANE || s->stype == KS_PLNQUAD);
}

// A piece is planar when its surface is; its patch carries the surface's
// type code when the surface is not at hand.
bool planar_piece(const ks_xss_piece *p)
{
    return planar(p->srf ? p->srf : p->bez);
}

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Point and partials to second order of a patch at a uv point.
struct Eval2 {
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    ks_spoint c[6];
    ks_spoint *grid = nullptr;

    bool at(ks_surface *srf, const double *uv)
    {
        grid = ks_set_sp2(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], P, Su, Sv, Suu, Suv, Svv);
        if (ks_eval_srf(uv[0], uv[1], 2, 2, srf, grid) < 0)
            return false;
        for (const double *a : {P, Su, Sv, Suu, Suv, Svv})
            if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2]))
                return false;
        return true;
    }
};

// Sum of the box extents in x, y and z of a patch's control points; false
// when the box cannot be had.
bool box_extent(ks_surface *patch, double *sum)
{
    double lo[3], hi[3];
    ks_mmbox box;
    box.min = lo;
    box.max = hi;
    ks_snode *const cursor = patch->node;
    patch->node = patch->node0;
    const ks_mmbox *b = ks_box_spsp(patch, &box);
    patch->node = cursor;
    if (!b)
        return false;
    double s = 0.0;
    for (int k = 0; k < 3; ++k)
        s += hi[k] - lo[k];
    if (!std::isfinite(s) || s < 0.0)
        return false;
    *sum = s;
    return true;
}

// 1 when a closed intersection loop may lie around the common normal c:
// seen as heights over A's tangent plane at the feet, the two surfaces
// differ by a definite quadratic form that curves towards the gap between
// them, and the gap is small enough for the form to close it within the
// patches' size.
bool loop_around(const ks_cnormd *c, ks_surface *patchA, ks_surface *patchB)
{
    Eval2 ea, eb;
    if (!ea.at(patchA, c->pVa) || !eb.at(patchB, c->pVb))
        return false;
    double n[3];
    ks_V_AxB(ea.Su, ea.Sv, n);
    double U[3] = {0, 0, 0}, W1[3] = {0, 0, 0}, W2[3] = {0, 0, 0};
    ks_V_basis_3d(n, U, W1, W2);
    if (U[0] == 0.0 && U[1] == 0.0 && U[2] == 0.0)
        return false;

    double a0[3] = {0, 0, 0}, a1[2] = {0, 0}, a2[1] = {0};
    double b0[3] = {0, 0, 0}, b1[2] = {0, 0}, b2[1] = {0};
    double *outA[3] = {a0, a1, a2};
    double *outB[3] = {b0, b1, b2};
    ks_der2_srf_tan_fr(ea.grid, W1, W2, U, outA);
    ks_der2_srf_tan_fr(eb.grid, W1, W2, U, outB);
    double qc = a2[0] - b2[0];
    double qb = 2.0 * (a1[1] - b1[1]);
    double qd = a0[2] - b0[2];
    if (!std::isfinite(qc) || !std::isfinite(qb) || !std::isfinite(qd))
        return false;

    double r1[2], r2[2];
    const int roots = ks_slv_quad_hom(qc, qb, qd, r1, r2);
    if (roots == 1 || roots == 2 || roots == -1)
        return false;

    double gap[3] = {ea.P[0] - eb.P[0], ea.P[1] - eb.P[1], ea.P[2] - eb.P[2]};
    const double e = dot3(gap, U);
    if (e > 0.0) {
        qc = -qc;
        qb = -qb;
        qd = -qd;
    }
    const double m = 0.5 * (qc + qd);
    const double r = std::sqrt(0.25 * (qc - qd) * (qc - qd) + 0.25 * qb * qb);
    const double l1 = m - r, l2 = m + r;

    double sa = 0.0, sb = 0.0;
    if (!box_extent(patchA, &sa) || !box_extent(patchB, &sb))
        return false;
    const double h = 100.0 * (sa + sb) * (sa + sb);
    const double e2 = 2.0 * std::fabs(e);
    return m > KS_tol_mach && l1 >= KS_tol_mach && e2 <= l1 * h && e2 <= l2 * h;
}

// The weight of a common normal as split place, with the side and direction
// it splits; false when it is rejected.
bool cnorm_weight(const ks_cnormd *c, const ks_xss_spAspB *pair, const ks_xssd *points,
                  const ks_surface *patchA, const ks_surface *patchB, const Domain &domA,
                  const Domain &domB, int *side, int *dir, double *weight)
{
    const double tk = KS_tol_knot;
    if (!(std::fabs(c->dist) >= KS_tol_dist))
        return false;
    const double *pv[2] = {c->pVa, c->pVb};
    const Domain *dom[2] = {&domA, &domB};
    for (int s = 0; s < 2; ++s)
        for (int d = 0; d < 2; ++d)
            if (!(pv[s][d] >= dom[s]->lo[d] - tk && pv[s][d] <= dom[s]->hi[d] + tk))
                return false;

    const bool pa = planar(patchA), pb = planar(patchB);
    const bool may[2] = {pa == pb || pb, pa == pb || pa};

    // Scores of A u, A v, B u, B v.
    double score[4] = {0.0, 0.0, 0.0, 0.0};
    for (int s = 0; s < 2; ++s) {
        const Domain &D = *dom[s];
        double x[2];
        bool end[2];
        for (int d = 0; d < 2; ++d) {
            const double p = pv[s][d];
            x[d] = 2.0 * std::fabs(p - D.mid(d)) / D.len(d);
            end[d] = std::fabs(p - D.lo[d]) <= tk || std::fabs(p - D.hi[d]) <= tk;
        }
        if (end[0] && end[1]) {
            // A corner of A rejects the normal; a corner of B only gives B
            // nothing to split.
            if (s == 0)
                return false;
            continue;
        }
        if (!may[s])
            continue;
        if (end[0])
            score[2 * s + 1] = 2.0 - x[1];
        else if (end[1])
            score[2 * s] = 2.0 - x[0];
        else {
            score[2 * s] = 1.0 - x[0];
            score[2 * s + 1] = 1.0 - x[1];
        }
    }
    for (int k = 0; k < 4; ++k)
        if (score[k] > 0.0 &&
            !ks_q_uv_split_ok(k / 2, k % 2, pv[k / 2][k % 2], pair, points, patchA, patchB))
            score[k] = 0.0;

    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (score[k] > score[best])
            best = k;
    double w = score[best];
    if (!(w > 0.0))
        return false;
    if (w > 1.0)
        w -= 1.0;
    *side = best / 2;
    *dir = best % 2;
    *weight = w;
    return true;
}

// What one piece offers: split in direction dir at value, worth score.
struct Candidate {
    int dir = 0;
    double score = 0.0;
    double value = kNaN;
};

// The parameters in direction d of one side that a gap must keep clear of:
// the points of the ring, the common normals on the intersection and the
// inactive points of the pair lying in both pieces.
struct Parameters {
    const ks_xss_piece *A, *B;
    const ks_xss_spAspB *pair;
    ks_xssd *points;
    int side, d;
    double f, g; // the side's domain in d

    // f(kind, p, other): kind 0 point, 1 common normal, 2 inactive point; p
    // the parameter in d, other the one in the other direction.  Entries
    // whose parameters are not finite are left out.
    template <typename F> void each(F &&fn) const
    {
        const double tk = KS_tol_knot;
        walk_ring(points, [&](ks_xssd *x) {
            const double p = ks_xssd_get_uorv(0, d, side, x);
            const double o = ks_xssd_get_uorv(0, 1 - d, side, x);
            if (std::isfinite(p) && std::isfinite(o))
                fn(0, p, o);
            return true;
        });
        if (!pair)
            return;
        const ks_snode *nodeA = A->bez ? A->bez->node0 : nullptr;
        const ks_snode *nodeB = B->bez ? B->bez->node0 : nullptr;
        walk_ring(pair->cnormd0, [&](ks_cnormd *c) {
            if (!(std::fabs(c->dist) < KS_tol_dist))
                return true;
            const int where = ks_q_cnorm_nodes_overlap(c, nodeA, nodeB);
            if (where != 3 && where != 4)
                return true;
            const double *pv = side ? c->pVb : c->pVa;
            const double p = pv[d], o = pv[1 - d];
            if (p >= f - tk && p <= g + tk && std::isfinite(o))
                fn(1, p, o);
            return true;
        });
        walk_ring(pair->inact0, [&](ks_xss_inact *in) {
            if (!ks_q_inact_in_spsp(in, A, B))
                return true;
            const double p = ks_get_uorv_srfno_inact(in, side, d);
            const double o = ks_get_uorv_srfno_inact(in, side, 1 - d);
            if (p >= f - tk && p <= g + tk && std::isfinite(o))
                fn(2, p, o);
            return true;
        });
    }
};

// The best gap of one side in direction d.
Candidate best_gap(const Parameters &ps)
{
    const double f = ps.f, g = ps.g, A = g - f;
    Candidate out;
    out.dir = ps.d;

    long n = 0, n_pt = 0, n_cn = 0, n_in = 0;
    double lo = kInf, hi = -kInf, olo = kInf, ohi = -kInf;
    double pt[2] = {0.0, 0.0}, w = 0.0;
    ps.each([&](int kind, double p, double o) {
        ++n;
        if (kind == 0) {
            if (n_pt < 2)
                pt[n_pt] = p;
            ++n_pt;
        } else if (kind == 1) {
            ++n_cn;
        } else {
            w = p;
            ++n_in;
        }
        lo = std::min(lo, p);
        hi = std::max(hi, p);
        olo = std::min(olo, o);
        ohi = std::max(ohi, o);
    });
    if (n == 0) {
        out.value = 0.5 * (f + g);
        return out;
    }

    // Two points and an inactive point beyond both: split between them.
    if (n_pt == 2 && n_cn == 0 && n_in == 1) {
        const double t = std::min(pt[0], pt[1]), c = std::max(pt[0], pt[1]);
        if (t > w + 0.01 * A) {
            out.value = 0.5 * (t + w);
            out.score = (t - w) / A;
            return out;
        }
        if (w > c + 0.01 * A) {
            out.value = 0.5 * (c + w);
            out.score = (w - c) / A;
            return out;
        }
    }

    const double spread = hi - lo;
    if (spread < 1e-4 * A || spread < 10.0 * KS_tol_dist || spread < 100.0 * KS_tol_knot) {
        out.value = (lo - f > g - hi) ? 0.5 * (lo + f) : 0.5 * (hi + g);
        return out;
    }

    // Gap k lies between the sorted entries k and k + 1.  Its lower entry
    // p has k + 1 entries at or below it and the smallest entry above it as
    // upper entry; equal scores go to the lower gap.
    const double E = 0.001 * A;
    const double Aw = A + (ohi - olo);
    double best = -kInf, best_lo = kNaN, best_up = kNaN;
    ps.each([&](int, double p, double) {
        long at_or_below = 0;
        double q = kInf;
        ps.each([&](int, double r, double) {
            if (r <= p)
                ++at_or_below;
            else if (r < q)
                q = r;
        });
        if (q == kInf)
            return;
        const double gap = q - p;
        if (!(gap > E && gap > KS_tol_knot))
            return;
        const long k = at_or_below - 1;
        const double balance = static_cast<double>(std::min(k + 1, n - 1 - k)) / n;
        const double score = gap / Aw + balance;
        if (score > best || (score == best && p < best_lo)) {
            best = score;
            best_lo = p;
            best_up = q;
        }
    });
    if (best == -kInf) {
        out.value = 0.501 * hi + 0.499 * lo;
        return out;
    }
    out.value = 0.501 * best_up + 0.499 * best_lo;
    out.score = best;
    return out;
}

// The candidate of side s (0 A, 1 B) from the pair's counts.
Candidate side_candidate(int s, const ks_xss_piece *pieceA, const ks_xss_piece *pieceB,
                         const ks_xss_spAspB *pair, ks_xssd *points, const Domain &D, int n_x,
                         int n_c, int n_i)
{
    Candidate out;
    const ks_xss_piece *piece = s ? pieceB : pieceA;

    if (n_x == 0 && n_c == 0 && n_i == 0) {
        // The longer side, in the middle.
        out.dir = D.len(0) > D.len(1) ? 0 : 1;
        out.score = D.len(out.dir) / D.len(1 - out.dir);
        out.value = D.mid(out.dir);
        return out;
    }

    if (n_x == 1 && n_c == 0 && n_i == 0 && points) {
        // Halfway from the point to the domain end its curve runs to.
        const ks_xssd *x = points;
        const double sign = ks_q_xssd_soe(x) == 1 ? -1.0 : 1.0;
        double p[2], dp[2];
        for (int d = 0; d < 2; ++d) {
            p[d] = ks_xssd_get_uorv(0, d, s, x);
            dp[d] = sign * ks_xssd_get_uorv(1, d, s, x);
        }
        const int d = std::fabs(dp[0]) > std::fabs(dp[1]) ? 0 : 1;
        const double end = dp[d] > 0.0 ? D.hi[d] : D.lo[d];
        out.dir = d;
        out.value = 0.5 * (p[d] + end);
        out.score = 1.0 + std::fabs(end - p[d]) / D.len(d);
        return out;
    }

    if (n_x == 2 && n_c == 0 && n_i == 0 && points) {
        // The estimated middle of the curve between the two points.
        const ks_xssd *l = ks_q_xssd_soe(points) == 1 ? points->next : points;
        const ks_xssd *m = l ? l->next : nullptr;
        if (!l || !m)
            return out;
        double pl[2], pm[2], dl[2], dm[2], D2[2];
        for (int d = 0; d < 2; ++d) {
            pl[d] = ks_xssd_get_uorv(0, d, s, l);
            pm[d] = ks_xssd_get_uorv(0, d, s, m);
            dl[d] = ks_xssd_get_uorv(1, d, s, l);
            dm[d] = ks_xssd_get_uorv(1, d, s, m);
            D2[d] = pm[d] - pl[d];
        }
        const double o = std::hypot(D2[0], D2[1]);
        if (o < KS_tol_knot) {
            out.dir = 0;
            out.value = 0.501 * pl[0] + 0.499 * pm[0];
            return out;
        }
        const int d = std::fabs(D2[0]) > std::fabs(D2[1]) ? 0 : 1;
        out.dir = d;
        out.value = 0.5 * (pl[d] + pm[d]) + kTangentPull * o * dl[d] - kTangentPull * o * dm[d];
        out.score = 0.5;
        return out;
    }

    Candidate c[2];
    for (int d = 0; d < 2; ++d) {
        const Parameters ps{pieceA, pieceB, pair, points, s, d, D.lo[d], D.hi[d]};
        c[d] = best_gap(ps);
    }
    const double su = c[0].score, sv = c[1].score;
    bool take_u;
    if (piece->nsplit && piece->split_dir == 1)
        take_u = su > 0.001 || su > sv; // the last split ran in v
    else if (piece->nsplit && piece->split_dir == 0)
        take_u = sv <= 0.001 && sv <= su; // the last split ran in u
    else
        take_u = su > sv;
    return c[take_u ? 0 : 1];
}

} // namespace

extern "C" {

int ks_q_uv_split_ok(int side, int dir, double x, const ks_xss_spAspB *spAspB,
                     const ks_xssd *xssds, const ks_surface *pieceA_patch,
                     const ks_surface *pieceB_patch)
{
    if ((side != 0 && side != 1) || (dir != 0 && dir != 1) || !std::isfinite(x))
        return 0;
    Domain D;
    if (!domain_of(side ? pieceB_patch : pieceA_patch, D))
        return 0;
    const double c = std::max(10.0 * KS_tol_knot, 1e-4 * D.len(dir));
    bool ok = true;
    auto clear = [&](double p) {
        if (std::fabs(p - x) <= c)
            ok = false;
        return ok;
    };
    walk_ring(xssds, [&](const ks_xssd *p) { return clear(ks_xssd_get_uorv(0, dir, side, p)); });
    if (ok && spAspB) {
        walk_ring(static_cast<const ks_cnormd *>(spAspB->cnormd0), [&](const ks_cnormd *p) {
            if (!(std::fabs(p->dist) < KS_tol_dist))
                return true;
            return clear((side ? p->pVb : p->pVa)[dir]);
        });
        if (ok)
            walk_ring(static_cast<const ks_xss_inact *>(spAspB->inact0),
                      [&](const ks_xss_inact *p) {
                          return clear(ks_get_uorv_srfno_inact(p, side, dir));
                      });
    }
    return ok ? 1 : 0;
}

ks_cnormd *ks_get_cnorm_spsp_interior(ks_xss_spAspB *spAspB, ks_xssd *xssds, ks_surface *patchA,
                                      ks_surface *patchB, int *side, int *dir, double *weight)
{
    if (!side || !dir || !weight)
        return nullptr;
    *side = -1;
    *dir = -1;
    *weight = 0.0;
    Domain domA, domB;
    if (!spAspB || !patchA || !patchB || patchA->dim != 3 || patchB->dim != 3 ||
        !domain_of(patchA, domA) || !domain_of(patchB, domB))
        return nullptr;

    ks_cnormd *best = nullptr;
    walk_ring(spAspB->cnormd0, [&](ks_cnormd *c) {
        int s = -1, d = -1;
        double w = 0.0;
        if (cnorm_weight(c, spAspB, xssds, patchA, patchB, domA, domB, &s, &d, &w) &&
            (!best || w > *weight) && loop_around(c, patchA, patchB)) {
            best = c;
            *side = s;
            *dir = d;
            *weight = w;
        }
        return true;
    });
    return best;
}

int ks_xss_spsp_split(ks_xss_piece *pieceA, ks_xss_piece *pieceB, ks_xss_spAspB *spAspB,
                      ks_xssd **xssds, int *side, int *dir, double *value, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    Domain domA, domB;
    if (!pieceA || !pieceB || !side || !dir || !value || !domain_of(pieceA->bez, domA) ||
        !domain_of(pieceB->bez, domB)) {
        *err = 1;
        return 0;
    }
    ks_xssd *points = xssds ? *xssds : nullptr;
    // The counting of the pair's points walks each ring until it comes back
    // to its head; a broken ring would hold it for ever.
    if (!ring_closed(points) ||
        (spAspB && (!ring_closed(spAspB->cnormd0) || !ring_closed(spAspB->inact0)))) {
        *err = 1;
        return 0;
    }

    // A separated common normal with a loop around it.
    {
        int s = -1, d = -1;
        double w = 0.0;
        const ks_cnormd *c =
            ks_get_cnorm_spsp_interior(spAspB, points, pieceA->bez, pieceB->bez, &s, &d, &w);
        if (c && w > 0.001) {
            const double x = (s ? c->pVb : c->pVa)[d];
            if (std::isfinite(x)) {
                *side = s;
                *dir = d;
                *value = x;
                return 2;
            }
        }
    }

    int n_x = 0, n_c = 0, n_i = 0;
    ks_num_xssd_cnorm_inact(pieceA, pieceB, xssds, spAspB, &n_x, &n_c, &n_i);

    // Nothing known in the pair: look for a point inside it.
    if (n_x == 0 && n_c == 0 && n_i == 0 &&
        !(ks_get_srf_type(pieceA->srf) != 0 && ks_get_srf_type(pieceB->srf) != 0)) {
        double uvA[2] = {domA.mid(0), domA.mid(1)}, uvB[2] = {domB.mid(0), domB.mid(1)};
        const int found = ks_xss_spsp_interior_search(pieceA->bez, uvA, domA.lo, domA.hi,
                                                      pieceB->bez, uvB, domB.lo, domB.hi,
                                                      KS_tol_dist, 20);
        const bool finite = std::isfinite(uvA[0]) && std::isfinite(uvA[1]);
        if (found == 1 && finite) {
            double PA[3], SuA[3], SvA[3], NA[3], PB[3], NB[3], T[3];
            if (ks_eval_srf_1_n(uvA[0], uvA[1], pieceA->bez, PA, SuA, SvA, NA) == 0 &&
                ks_eval_srf_1_n(uvB[0], uvB[1], pieceB->bez, PB, nullptr, nullptr, NB) == 0 &&
                ks_set_ssx_dir(NB, NA, T) == 0) {
                double duv[2];
                ks_set_ssx_pdir(T, SuA, SvA, duv, err);
                if (*err)
                    return 0;
                *side = 0;
                *dir = std::fabs(duv[0]) > std::fabs(duv[1]) ? 0 : 1;
                *value = uvA[*dir];
                return 1;
            }
        } else if ((found == 2 || found == 3) && finite) {
            *side = 0;
            *dir = 0;
            *value = uvA[0];
            return 1;
        }
    }

    Candidate ca = side_candidate(0, pieceA, pieceB, spAspB, points, domA, n_x, n_c, n_i);
    Candidate cb = side_candidate(1, pieceA, pieceB, spAspB, points, domB, n_x, n_c, n_i);
    // A value that is not finite offers nothing.
    if (!std::isfinite(ca.value) || !std::isfinite(ca.score))
        ca.score = 0.0;
    if (!std::isfinite(cb.value) || !std::isfinite(cb.score))
        cb.score = 0.0;
    if (ca.score == 0.0 && cb.score == 0.0)
        return 0;

    // A curved piece is split before a planar one.
    const bool pa = planar_piece(pieceA), pb = planar_piece(pieceB);
    if (pa && !pb && cb.score > 0.0)
        cb.score = ca.score + 1.0;
    else if (pb && !pa && ca.score > 0.0)
        ca.score = cb.score + 1.0;

    const Candidate &c = ca.score > cb.score ? ca : cb;
    if (!std::isfinite(c.value))
        return 0;
    *side = ca.score > cb.score ? 0 : 1;
    *dir = c.dir;
    *value = c.value;
    return 1;
}

} // extern "C"
