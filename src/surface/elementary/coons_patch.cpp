/*
 * Fills a closed boundary of curves with a surface: the sum of two surfaces spanned between
 * opposite sides, minus a patch through the corners that both have in common. ks_srf_4bs first
 * copies, orders and orients loosely given curves, while ks_srf_2bsu_2bsv takes curves already in
 * place and checks their corners; both end in coons_sum, which brings the three parts to common
 * degrees and knots before merging them. ks_srf_4bs_4dbs works the same way with cubic spans that
 * also meet given cross derivatives, and computes its bicubic corner patch itself. The parts are
 * temporary and are deleted whether or not the merge succeeds.
 */
#include "surface/elementary/coons_patch.h"

#include <cmath>
#include <utility>

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/forms/spline_compat.h"
#include "curve/editing/spline_extend.h"
#include "curve/records/spline_records.h"
#include "eval/curve_eval.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/surface/surface_attributes.h"
#include "surface/knots/knot_insertion.h"
#include "surface/elementary/ruled_surface.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_join.h"
#include "surface/control_net/surface_nodes.h"

namespace {

// Ignores null and clears the caller's pointer, so an exit can pass each part without knowing
// which ones were built.
void delete_srf(ks_surface *&s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
        s = nullptr;
    }
}

void delete_bs(ks_spline *&s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
        s = nullptr;
    }
}

// The first three coordinates of the control point at node (its Euclidean
// position, also for homogeneous storage).
bool point3(const ks_spline *bs, const ks_cnode *node, double *P)
{
    if (!node || !node->Pw)
        return false;
    // Only rat == -1 leads to a division: Pw[dim] is then the weight, and (2, 4, 6, 2) with dim 3
    // gives (1, 2, 3). A zero weight leaves the coordinates undivided.
    const double w = bs->rat == -1 ? node->Pw[bs->dim] : 1.0;
    for (int k = 0; k < 3; ++k)
        P[k] = (w != 0.0 && w != 1.0) ? node->Pw[k] / w : node->Pw[k];
    return true;
}

bool first3(const ks_spline *bs, double *P) { return point3(bs, bs->node0, P); }
bool last3(const ks_spline *bs, double *P) { return point3(bs, ks_cnd_bs_right(bs), P); }

// Writes t0 and t1 before judging them, so they may be used only when the answer is true: both
// ends finite and the length positive.
bool domain_of(const ks_spline *bs, double *t0, double *t1)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    *t0 = *bs->node0->t;
    *t1 = *bs->noden->t;
    return std::isfinite(*t0) && std::isfinite(*t1) && *t1 > *t0;
}

void set_patch_domain(ks_surface *q, double u0, double u1, double v0, double v1)
{
    *q->node0->u = u0;
    *q->noden->u = u1;
    *q->node0->v = v0;
    *q->noden->v = v1;
    ks_boxdel(reinterpret_cast<ks_ob *>(q));
}

// R1 + R2 - Q after bringing R1 and Q to b's degree and knots in v and R2
// and Q to a's in u; R1, R2 and Q are consumed.
ks_surface *coons_sum(ks_surface *R1, ks_surface *R2, ks_surface *Q, ks_spline *a, ks_spline *b)
{
    // A null part is allowed: the work is skipped, the other parts are still deleted and the
    // answer is null.
    bool ok = R1 && R2 && Q;
    // R1 is linear in v and Q in both directions, so b->m - 1 steps reach b's degree: two steps
    // for a cubic. Degrees come before knots, because b's knot vector fits only a surface of b's
    // degree.
    for (int i = 1; ok && i < b->m; ++i)
        ok = ks_srf_deg_up(R1, 1) == 0 && ks_srf_deg_up(Q, 1) == 0;
    for (int i = 1; ok && i < a->m; ++i)
        ok = ks_srf_deg_up(R2, 0) == 0 && ks_srf_deg_up(Q, 0) == 0;
    if (ok)
        ok = ks_srf_crv_knots(R1, b, 1) == 0 && ks_srf_crv_knots(Q, b, 1) == 0 &&
             ks_srf_crv_knots(R2, a, 0) == 0 && ks_srf_crv_knots(Q, a, 0) == 0;
    // On the edge v = v0, R1 gives the boundary curve, while R2 and Q both give the straight line
    // between its corners and cancel. This holds only when the side curves share their corners.
    ks_surface *R12 = ok ? ks_srf_merge(R1, R2, 1) : nullptr;
    ks_surface *S = R12 ? ks_srf_merge(R12, Q, 0) : nullptr;
    // These are copies of the caller's pointers; the caller's own are left dangling and must not
    // be used again.
    delete_srf(R1);
    delete_srf(R2);
    delete_srf(Q);
    delete_srf(R12);
    if (S) {
        ks_set_poleuv(S);
        ks_set_formuv(S);
    }
    return S;
}

// A working boundary curve with copies of its end points.
struct side_curve {
    ks_spline *bs = nullptr;
    // May differ from the curve's own end once end points have been paired, since pairing
    // overwrites these copies and not the control points.
    double s[3] = {0, 0, 0};
    double e[3] = {0, 0, 0};
};

bool meets(const double *p, const double *q)
{
    const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= 100.0 * KS_tol_dist;
}

// Keeps the copied ends in step with the curve; when the reversal fails they stay unswapped.
bool reverse(side_curve &c)
{
    if (ks_bs_dir_rev(c.bs) != 0)
        return false;
    for (int k = 0; k < 3; ++k)
        std::swap(c.s[k], c.e[k]);
    return true;
}

} // namespace

extern "C" {

// The first digit of each name is the u end and the second the v end, so P10 goes to the unext
// neighbour of P00 and P01 to the vnext one.
ks_surface *ks_srf_bilin(const double *P00, const double *P01, const double *P10,
                         const double *P11)
{
    if (!P00 || !P01 || !P10 || !P11)
        return nullptr;
    ks_surface *q = ks_get_bi_Bez(1, 1, 0, 0, 3);
    if (!q)
        return nullptr;
    ks_snode *n00 = q->node0;
    ks_snode *n10 = n00->unext;
    ks_snode *n01 = n00->vnext;
    ks_snode *n11 = n10->vnext;
    for (int k = 0; k < 3; ++k) {
        n00->Pw[k] = P00[k];
        n10->Pw[k] = P10[k];
        n01->Pw[k] = P01[k];
        n11->Pw[k] = P11[k];
    }
    ks_boxdel(reinterpret_cast<ks_ob *>(q));
    ks_set_poleuv(q);
    ks_set_formuv(q);
    return q;
}

// Sorts the copies into a (v start), b (u end), c (v end) and d (u start), with a and c running
// along u, b and d along v. The caller's curves are only copied.
ks_surface *ks_srf_4bs(ks_spline *bs1, ks_spline *bs2, ks_spline *bs3, ks_spline *bs4)
{
    ks_spline *slot[4] = {bs1, bs2, bs3, bs4};
    // A missing curve is replaced by the fourth.
    for (int i = 0; i < 3; ++i) {
        if (slot[i])
            continue;
        // The fourth slot can fill one gap only, so fewer than three curves give null.
        if (!slot[3])
            return nullptr;
        slot[i] = slot[3];
        slot[3] = nullptr;
    }
    const bool three = slot[3] == nullptr;
    for (int i = 0; i < 4; ++i)
        if (slot[i] && (slot[i]->dim != 3 || !slot[i]->node0 || !slot[i]->noden))
            return nullptr;

    side_curve cv[4]; // a, b, c, d
    // With three curves the third becomes d, and c stays empty until the apex is known.
    const int src[4] = {0, 1, three ? -1 : 2, three ? 2 : 3};
    bool ok = true;
    for (int i = 0; ok && i < 4; ++i) {
        if (src[i] < 0)
            continue;
        double t0 = 0, t1 = 0;
        ok = domain_of(slot[src[i]], &t0, &t1);
        if (ok)
            ok = (cv[i].bs = ks_bs_copy(slot[src[i]], nullptr, nullptr)) != nullptr;
        // The ends are read after the trim, because first3 and last3 take the end control points,
        // which are the curve's end points only for clamped ends.
        if (ok)
            ok = ks_bs_end_trim(t0, t1, cv[i].bs) >= 0;
        if (ok)
            ok = first3(cv[i].bs, cv[i].s) && last3(cv[i].bs, cv[i].e);
    }
    // Later swaps exchange whole entries, so cv still owns each copy whatever its role, and one
    // pass frees them all.
    auto cleanup = [&]() {
        for (side_curve &c : cv)
            delete_bs(c.bs);
    };
    if (!ok) {
        cleanup();
        return nullptr;
    }

    // Pair the end points: each one not yet paired takes the nearest free
    // end point of another curve and lends it its coordinates.
    {
        // Entries 0 to 3 are the starts and 4 to 7 the ends, so i and i + 4 belong to the same
        // curve.
        double *ep[8];
        int owner[8];
        bool present[8];
        for (int i = 0; i < 4; ++i) {
            ep[i] = cv[i].s;
            ep[i + 4] = cv[i].e;
            owner[i] = owner[i + 4] = i;
            present[i] = present[i + 4] = cv[i].bs != nullptr;
        }
        bool paired[8] = {false, false, false, false, false, false, false, false};
        for (int i = 0; i < 8; ++i) {
            if (!present[i] || paired[i])
                continue;
            int best = -1;
            double bestd = 0.0;
            for (int j = 0; j < 8; ++j) {
                // The owner test keeps a closed or very short curve from pairing with itself.
                if (j == i || !present[j] || paired[j] || owner[j] == owner[i])
                    continue;
                const double dx = ep[i][0] - ep[j][0], dy = ep[i][1] - ep[j][1],
                             dz = ep[i][2] - ep[j][2];
                const double d2 = dx * dx + dy * dy + dz * dz;
                // The limit is on the squared distance, so ends more than about 316 apart stay
                // unpaired. On equal distances the later entry wins.
                if (d2 <= 99999.0 && (best < 0 || d2 <= bestd)) {
                    best = j;
                    bestd = d2;
                }
            }
            if (best >= 0) {
                // Paired ends become identical, so meets finds them at distance zero below even
                // where the curves leave a gap.
                for (int k = 0; k < 3; ++k)
                    ep[best][k] = ep[i][k];
                paired[i] = paired[best] = true;
            }
        }
    }

    // For a loop round the unit square, a runs (0,0) to (1,0), b to (1,1), c to (0,1) and d back
    // to (0,0). Here d.e meets a.s, so d is reversed; b already starts at a.e; c.s meets b.e, so c
    // is reversed and runs (0,1) to (1,1).
    side_curve &a = cv[0];
    side_curve &b = cv[1];
    side_curve &c = cv[2];
    side_curve &d = cv[3];
    // d starts where a starts.
    bool c_swapped_in = false;
    if (meets(a.s, d.s)) {
    } else if (meets(a.s, d.e)) {
        ok = reverse(d);
    } else if (!three && meets(a.s, c.s)) {
        std::swap(c, d);
        c_swapped_in = true;
    } else if (!three && meets(a.s, c.e)) {
        ok = reverse(c);
        std::swap(c, d);
        c_swapped_in = true;
    }
    // Neither c nor d touches a's start, so b is tried and trades places with d.
    if (ok && !c_swapped_in && !meets(a.s, d.s)) {
        if (meets(a.s, b.s)) {
            std::swap(b, d);
        } else if (meets(a.s, b.e)) {
            ok = reverse(b);
            std::swap(b, d);
        }
    }
    // Three-sided: c is the apex, a degenerate line at d's end.
    if (ok && three) {
        // Built only now because d must have its final direction: its end is then the corner
        // opposite side a.
        c.bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, 1, 1, 0, 0, 1);
        ok = c.bs != nullptr;
        if (ok) {
            for (ks_cnode *n = c.bs->node0; n; n = n->next)
                for (int k = 0; k < 3; ++k)
                    n->Pw[k] = d.e[k];
            for (int k = 0; k < 3; ++k)
                c.s[k] = c.e[k] = d.e[k];
            ks_box_set(reinterpret_cast<ks_ob *>(c.bs), d.e, d.e);
        }
    }
    // b starts where a ends.
    if (ok) {
        if (meets(a.e, b.s)) {
        } else if (meets(a.e, b.e)) {
            ok = reverse(b);
        } else if (meets(a.e, c.s)) {
            std::swap(b, c);
        } else if (meets(a.e, c.e)) {
            ok = reverse(c);
            std::swap(b, c);
        }
    }
    // c ends where b ends.
    if (ok && !meets(b.e, c.e) && meets(b.e, c.s))
        ok = reverse(c);

    if (ok) {
        for (side_curve &w : cv)
            ks_bs_re_par(0.0, w.bs);
        // A ruled surface joins its two curves parameter by parameter, so opposite sides need one
        // degree and knot vector. The domains are read afterwards, as the ranges of the result.
        ok = ks_bs_compat_eps(a.bs, 100.0 * KS_tol_dist, c.bs, 100.0 * KS_tol_dist) == 0 &&
             ks_bs_compat_eps(b.bs, 100.0 * KS_tol_dist, d.bs, 100.0 * KS_tol_dist) == 0;
    }
    ks_surface *S = nullptr;
    double a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    if (ok)
        ok = domain_of(a.bs, &a0, &a1) && domain_of(b.bs, &b0, &b1);
    if (ok) {
        ks_surface *R1 = ks_srf_rule(a.bs, c.bs, b0, b1, 1);
        ks_surface *R2 = ks_srf_rule(d.bs, b.bs, a0, a1, 0);
        double A0[3], A1[3], C0[3], C1[3];
        ks_surface *Q = nullptr;
        // The corners are read from the curves again, since the copies in cv may hold a
        // neighbour's coordinates.
        if (first3(a.bs, A0) && last3(a.bs, A1) && first3(c.bs, C0) && last3(c.bs, C1))
            Q = ks_srf_bilin(A0, C0, A1, C1);
        if (Q)
            set_patch_domain(Q, a0, a1, b0, b1);
        // Takes over R1, R2 and Q, null or not, but still reads a and b, so cleanup has to follow.
        S = coons_sum(R1, R2, Q, a.bs, b.bs);
    }
    cleanup();
    return S;
}

// Neither reorders nor reverses: bsu[0] and bsu[1] lie at the v start and end, bsv[0] and bsv[1]
// at the u start and end, and each pair must already be compatible.
ks_surface *ks_srf_2bsu_2bsv(ks_spline **bsu, ks_spline **bsv)
{
    if (!bsu || !bsv || !bsu[0] || !bsu[1] || !bsv[0] || !bsv[1])
        return nullptr;
    if (!ks_q_bs2_compat(bsu[0], bsu[1]) || !ks_q_bs2_compat(bsv[0], bsv[1]))
        return nullptr;
    for (int i = 0; i < 2; ++i)
        if (bsu[i]->dim != 3 || bsv[i]->dim != 3)
            return nullptr;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    if (!domain_of(bsu[0], &u0, &u1) || !domain_of(bsv[1], &v0, &v1))
        return nullptr;
    double F[4][3], L[4][3]; // first and last of bsu[0], bsu[1], bsv[0], bsv[1]
    ks_spline *all[4] = {bsu[0], bsu[1], bsv[0], bsv[1]};
    for (int i = 0; i < 4; ++i)
        if (!first3(all[i], F[i]) || !last3(all[i], L[i]))
            return nullptr;
    auto differ = [](const double *p, const double *q) {
        const double s = std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) + std::fabs(p[2] - q[2]);
        // Written as a negation so that a NaN coordinate counts as a difference.
        return !(s <= KS_tol_dist);
    };
    // Corners in turn: (u0, v0), (u0, v1), (u1, v0), (u1, v1).
    if (differ(F[0], F[2]) || differ(F[1], L[2]) || differ(L[0], F[3]) || differ(L[1], L[3]))
        return nullptr;
    ks_surface *Q = ks_srf_bilin(F[0], F[1], L[0], L[1]);
    if (Q)
        set_patch_domain(Q, u0, u1, v0, v1);
    ks_surface *R1 = ks_srf_rule(bsu[0], bsu[1], v0, v1, 1);
    ks_surface *R2 = ks_srf_rule(bsv[0], bsv[1], u0, u1, 0);
    return coons_sum(R1, R2, Q, bsu[0], bsv[1]);
}

// bs[0] and bs[2] run along u at v0 and v1, bs[1] and bs[3] along v at u1 and u0. Each dbs curve
// is its side displaced by the cross derivative, point plus derivative, and not the derivative
// alone.
ks_surface *ks_srf_4bs_4dbs(ks_spline **bs, ks_spline **dbs, double *twist_err)
{
    if (twist_err)
        *twist_err = 0.0;
    if (!bs || !dbs)
        return nullptr;
    for (int i = 0; i < 4; ++i) {
        if (!bs[i] || !dbs[i] || bs[i]->dim != 3 || dbs[i]->dim != 3 || bs[i]->rat ||
            dbs[i]->rat || bs[i]->m != 3 || dbs[i]->m != 3 || !bs[i]->node0 || !dbs[i]->node0)
            return nullptr;
    }
    // The construction needs one knot vector across each pair of sides.
    if (!ks_q_bs2_compat(bs[0], dbs[0]) || !ks_q_bs2_compat(bs[0], bs[2]) ||
        !ks_q_bs2_compat(bs[0], dbs[2]) || !ks_q_bs2_compat(bs[1], dbs[1]) ||
        !ks_q_bs2_compat(bs[1], bs[3]) || !ks_q_bs2_compat(bs[1], dbs[3]))
        return nullptr;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    if (!domain_of(bs[0], &u0, &u1) || !domain_of(bs[1], &v0, &v1))
        return nullptr;
    // A cubic Bezier control point lies a third of the domain length times the end derivative away
    // from its end point.
    const double hu = (u1 - u0) / 3.0;
    const double hv = (v1 - v0) / 3.0;

    double f[4][3], l[4][3], df[4][3], dl[4][3];
    for (int i = 0; i < 4; ++i)
        if (!first3(bs[i], f[i]) || !last3(bs[i], l[i]) || !first3(dbs[i], df[i]) ||
            !last3(dbs[i], dl[i]))
            return nullptr;

    ks_surface *H1 = ks_srf_2bs_2dbs(bs[0], dbs[0], bs[2], dbs[2], v0, v1, 1);
    ks_surface *H2 = ks_srf_2bs_2dbs(bs[3], dbs[3], bs[1], dbs[1], u0, u1, 0);
    ks_surface *T = ks_get_bi_Bez(3, 3, 0, 0, 3);
    bool ok = H1 && H2 && T;
    double B[4][4][3]; // B[i][j]: i along u, j along v
    for (int k = 0; ok && k < 3; ++k) {
        B[0][0][k] = f[0][k];
        // Equals f + hu * (df - f), where df - f is the derivative: with hu = 0.5, f = 2 and df =
        // 4 it gives 3. At the far end the step is subtracted.
        B[1][0][k] = (1 - hu) * f[0][k] + hu * df[3][k];
        B[2][0][k] = (1 + hu) * f[1][k] - hu * df[1][k];
        B[3][0][k] = f[1][k];
        B[0][1][k] = (1 - hv) * f[0][k] + hv * df[0][k];
        B[0][2][k] = (1 + hv) * f[2][k] - hv * df[2][k];
        B[0][3][k] = f[2][k];
        B[1][3][k] = (1 - hu) * l[3][k] + hu * dl[3][k];
        B[2][3][k] = (1 + hu) * l[1][k] - hu * dl[1][k];
        B[3][3][k] = l[1][k];
        B[3][1][k] = (1 - hv) * l[0][k] + hv * dl[0][k];
        B[3][2][k] = (1 + hv) * l[2][k] - hv * dl[2][k];
    }
    // Corner twists from the displaced curves.
    double W[4][3]; // (u0, v0), (u0, v1), (u1, v0), (u1, v1)
    if (ok) {
        struct corner {
            const double *P;
            ks_spline *Dv;
            double v;
            ks_spline *Du;
            double u;
        } corners[4] = {{f[0], dbs[3], v0, dbs[0], u0},
                        {f[2], dbs[3], v1, dbs[2], u0},
                        {l[0], dbs[1], v0, dbs[0], u1},
                        {l[2], dbs[1], v1, dbs[2], u1}};
        double err = 0.0;
        for (int c = 0; ok && c < 4; ++c) {
            double Pv[3], Dvd[3], Pu[3], Dud[3];
            ok = ks_eval_bs_1(corners[c].v, reinterpret_cast<ks_ob *>(corners[c].Dv), Pv, Dvd) ==
                     0 &&
                 ks_eval_bs_1(corners[c].u, reinterpret_cast<ks_ob *>(corners[c].Du), Pu, Dud) ==
                     0;
            if (!ok)
                break;
            double X[3], Y[3], s = 0.0;
            for (int k = 0; k < 3; ++k) {
                // Dvd is S_v + S_uv and Pu is P + S_v, so X is the twist less P; Y is the same
                // from the other pair of curves. With P = 1, S_u = 2, S_v = 3 and S_uv = 5, X = 8
                // - 4 and Y = 7 - 3, both 4, and W = 1 + 4 = 5. When they disagree, W takes the
                // mean.
                X[k] = Dvd[k] - Pu[k];
                Y[k] = Dud[k] - Pv[k];
                s += (X[k] - Y[k]) * (X[k] - Y[k]);
                W[c][k] = corners[c].P[k] + 0.5 * (X[k] + Y[k]);
            }
            // Adds up the gap between the two twist estimates over the four corners; zero means
            // the derivative curves agree.
            err += std::sqrt(s);
        }
        if (ok && twist_err)
            *twist_err = err;
    }
    if (ok) {
        const double h = hu * hv;
        for (int k = 0; k < 3; ++k) {
            // The twist at a corner of a bicubic patch fixes its inner control point. The sign of
            // h is negative where just one of the two directions is at its far end.
            B[1][1][k] = B[1][0][k] + B[0][1][k] - B[0][0][k] + h * W[0][k];
            B[1][2][k] = B[0][2][k] + B[1][3][k] - B[0][3][k] - h * W[1][k];
            B[2][1][k] = B[2][0][k] + B[3][1][k] - B[3][0][k] - h * W[2][k];
            B[2][2][k] = B[3][2][k] + B[2][3][k] - B[3][3][k] + h * W[3][k];
        }
        for (int i = 0; ok && i < 4; ++i)
            for (int j = 0; ok && j < 4; ++j) {
                ks_snode *n = ks_snd_ij(T, i, j);
                ok = n && n->Pw;
                for (int k = 0; ok && k < 3; ++k)
                    n->Pw[k] = B[i][j][k];
            }
        if (ok)
            set_patch_domain(T, u0, u1, v0, v1);
    }
    if (!ok) {
        // The twist loop may already have stored a value, so it is cleared again.
        if (twist_err)
            *twist_err = 0.0;
        delete_srf(H1);
        delete_srf(H2);
        delete_srf(T);
        return nullptr;
    }
    // The input curves were required to be cubic, so no degree is raised here, unlike in
    // coons_sum, and only knots are matched.
    ok = ks_srf_crv_knots(H1, bs[1], 1) == 0 && ks_srf_crv_knots(T, bs[1], 1) == 0 &&
         ks_srf_crv_knots(H2, bs[0], 0) == 0 && ks_srf_crv_knots(T, bs[0], 0) == 0;
    ks_surface *H12 = ok ? ks_srf_merge(H1, H2, 1) : nullptr;
    ks_surface *S = H12 ? ks_srf_merge(H12, T, 0) : nullptr;
    delete_srf(H1);
    delete_srf(H2);
    delete_srf(T);
    delete_srf(H12);
    if (S) {
        ks_set_poleuv(S);
        ks_set_formuv(S);
    }
    return S;
}

} // extern "C"
