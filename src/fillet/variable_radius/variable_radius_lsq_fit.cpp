// Variable-radius fillets: the least-squares bicubic fillet surface over a
// stretch of sections, halved where it strays from the supports.  Each
// section's arc becomes four cubic Bezier control points, one point of
// dimension 12; fitting all of them at once gives the four control curves
// of the surface one knot vector.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "curve/forms/spline_reparam.h"
#include "eval/surface_normals.h"
#include "fillet/variable_radius/variable_radius_internal.h"
#include "fillet/variable_radius/variable_radius_sections.h"
#include "fit/adaptive_point_fit.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_nearest_hold.h"
#include "surface/editing/surface_join.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dist(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot(d, d));
}

// The four cubic Bezier control points of a section's arc.
void arc_points(const as_vfi_xse &s, double *out)
{
    const double *P = s.PA, *Q = s.PB, *O = s.cen;
    const double PQ[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
    const double h = std::sqrt(dot(PQ, PQ));
    double n[3];
    const double OQ[3] = {O[0] - Q[0], O[1] - Q[1], O[2] - Q[2]};
    const double OP[3] = {O[0] - P[0], O[1] - P[1], O[2] - P[2]};
    cross(OQ, OP, n);
    const double nl = std::sqrt(dot(n, n));
    if (h < KS_tol_machsqrt) {
        for (int k = 0; k < 4; ++k)
            std::memcpy(out + 3 * k, P, 3 * sizeof(double));
        return;
    }
    if (!(nl >= KS_tol_mach10) || !(s.r > KS_tol_mach10)) {
        // A straight section: the segment's thirds.
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i)
                out[3 * k + i] = P[i] + (k / 3.0) * PQ[i];
        return;
    }
    for (int i = 0; i < 3; ++i)
        n[i] /= nl;
    const double PO[3] = {-OP[0], -OP[1], -OP[2]}, QO[3] = {-OQ[0], -OQ[1], -OQ[2]};
    double tP[3], tQ[3];
    cross(PO, n, tP);
    cross(QO, n, tQ);
    for (int i = 0; i < 3; ++i) {
        tP[i] /= s.r;
        tQ[i] /= s.r;
    }
    const double L = (2.0 / 3.0) * h / (1 + dot(tP, PQ) / h);
    for (int i = 0; i < 3; ++i) {
        out[i] = P[i];
        out[3 + i] = P[i] + L * tP[i];
        out[6 + i] = Q[i] - L * tQ[i];
        out[9 + i] = Q[i];
    }
}

// Turning angle of the polyline through one contact of consecutive sections.
double turning(const as_vfi_xse *a, int n, int side)
{
    double total = 0;
    const as_vfi_xse *s = a;
    for (int k = 0; k + 2 < n; ++k, s = s->next) {
        const double *p0 = side ? s->PB : s->PA, *p1 = side ? s->next->PB : s->next->PA,
                     *p2 = side ? s->next->next->PB : s->next->next->PA;
        const double d0[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double d1[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        const double l = std::sqrt(dot(d0, d0) * dot(d1, d1));
        if (!(l > 0))
            continue;
        const double c = dot(d0, d1) / l;
        total += (c >= -1 && c <= 1) ? std::acos(c) : (c > 1 ? 0.0 : kPi);
    }
    return total;
}

// Closest point of X on srf: the global search, whose answer no foot
// followed from a start can better; the local iteration from the start in
// uv only when the search finds nothing.  False when neither finds one.
bool project(ks_surface *srf, const double *X, double uv[2], double *d)
{
    for (int start : {0, 1}) {
        double t[2] = {uv[0], uv[1]}, Q[3];
        if (rma_clspt_srf(srf, X, start, t) >= 0 && ks_eval2_0(t[0], t[1], srf, Q) >= 0) {
            uv[0] = t[0];
            uv[1] = t[1];
            *d = dist(Q, X);
            return true;
        }
    }
    return false;
}

struct Lsq {
    as_vfi_ve *ve;
    ks_ob *law;
    double tol, ang_tol, rmin;

    // Samples of a contact edge strictly between two sections.
    static constexpr int kBetween = 7;
    // Rounds of section insertion a stretch too short to halve may take
    // before it is given up.
    static constexpr int kRefineDepth = 4;

    // The fitted surface of n sections from a, with its largest distance
    // and sines; null (status 1) when the fitter or the assembly fails.
    ks_surface *one(as_vfi_xse *a, int n, int *status, ks_spline **rows_out) const
    {
        *rows_out = nullptr;
        *status = 1;
        if (n < 2)
            return nullptr;
        const size_t bytes = sizeof(double) * 12 * static_cast<size_t>(n);
        double *pts = static_cast<double *>(ks_al_mem(bytes));
        double **rows = static_cast<double **>(ks_al_mem(sizeof(double *) * static_cast<size_t>(n)));
        if (!pts || !rows) {
            if (pts)
                ks_dal_mem(reinterpret_cast<void **>(&pts), bytes);
            if (rows)
                ks_dal_mem(reinterpret_cast<void **>(&rows), sizeof(double *) * static_cast<size_t>(n));
            return nullptr;
        }
        const as_vfi_xse *s = a;
        for (int k = 0; k < n; ++k, s = s->next) {
            rows[k] = pts + 12 * k;
            arc_points(*s, rows[k]);
        }
        const double u0 = a->u, u1 = s->prev->u;
        const double theta = turning(a, n, 0) + turning(a, n, 1);
        const int spans = 1 + static_cast<int>(std::floor(theta / 0.7854));
        double ftol = rmin * 0.5 * 0.5 * ang_tol;
        if (!(ftol < tol))
            ftol = tol;
        int err = 0;
        ks_spline *bs = ks_bs_cub_fit_lsq_pts_dir(12, n, rows, nullptr, nullptr, ftol, 0.2, spans,
                                                  nullptr, &err);
        ks_dal_mem(reinterpret_cast<void **>(&pts), bytes);
        ks_dal_mem(reinterpret_cast<void **>(&rows), sizeof(double *) * static_cast<size_t>(n));
        if (!bs || (err != 0 && err != 6)) {
            if (bs)
                ks_db_bs(&bs);
            return nullptr;
        }
        ks_bs_chv_ln(bs, u0, u1);
        ks_spline *vb = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
        ks_surface *srf = vb ? ks_bld_srf_uv_bs(3, bs, vb) : nullptr;
        if (vb)
            ks_db_bs(&vb);
        if (!srf) {
            ks_db_bs(&bs);
            return nullptr;
        }
        // Control row k across takes coordinates 3k .. 3k + 2.
        bool ok = true;
        ks_snode *row = srf->node0;
        for (int k = 0; k < 4 && ok; ++k, row = row ? row->vnext : nullptr) {
            if (!row) {
                ok = false;
                break;
            }
            ks_cnode *c = bs->node0;
            ks_snode *nd = row;
            for (; c && c->Pw && nd && nd->Pw; c = c->next, nd = nd->unext)
                std::memcpy(nd->Pw, c->Pw + 3 * k, 3 * sizeof(double));
            if ((c && c->Pw) || (nd && nd->Pw))
                ok = false;
        }
        if (!ok) {
            ks_db_bs(&bs);
            ks_db_srf(&srf);
            return nullptr;
        }
        *rows_out = bs;
        ks_boxdel(srf);
        srf->poleu = srf->polev = 0;
        int pu = 0, pv = 0;
        if (ks_q_srf_sing(srf, 3))
            pu |= 1;
        if (ks_q_srf_sing(srf, 1))
            pu |= 2;
        if (ks_q_srf_sing(srf, 0))
            pv |= 1;
        if (ks_q_srf_sing(srf, 2))
            pv |= 2;
        srf->poleu = pu;
        srf->polev = pv;
        *status = 0;
        return srf;
    }

    // Largest sine along the edge of one side at the interior sections.
    double tangency(ks_surface *srf, ks_spline *rows, const as_vfi_xse *a, int n, int side) const
    {
        double dom[4];
        if (ks_domain(srf, dom) != 0)
            return 10 * ang_tol;
        int from = 1, to = n - 2;
        if (srf->polev & 1)
            ++from;
        if (srf->polev & 2)
            --to;
        double worst = 0;
        const as_vfi_xse *s = a;
        for (int k = 0; k < n; ++k, s = s->next) {
            if (k < from || k > to)
                continue;
            double P[3], N[3], Ns[3], Q[3];
            double EP[2][3], EN[2][3];
            if (edges(rows, s->u, EP, EN)) {
                std::memcpy(P, EP[side], sizeof P);
                std::memcpy(N, EN[side], sizeof N);
            } else if (ks_eval_srf_0_n(s->u, side ? dom[3] : dom[1], srf, P, N) < 0) {
                return 10 * ang_tol;
            }
            ks_surface *sup = nullptr;
            as_vfi_obj_get_fsrf(side ? s->objB : s->objA, 1, nullptr, &sup);
            // The edge passes next to the section's contact: its foot is
            // followed from there, and searched for globally only when that
            // fails or finds the normals apart, so that only a real
            // deviation counts.
            double uv[2] = {side ? s->uvB[0] : s->uvA[0], side ? s->uvB[1] : s->uvA[1]}, d = 0;
            double e = 1;
            if (sup && as_vfi_follow_foot(sup, P, uv, Q, Ns)) {
                const double c = dot(N, Ns);
                e = 1 - c * c;
            }
            if (!(e <= ang_tol * ang_tol)) {
                if (!sup || !project(sup, P, uv, &d) || ks_eval_srf_0_n(uv[0], uv[1], sup, Q, Ns) < 0)
                    return 10 * ang_tol;
                const double c = dot(N, Ns);
                e = 1 - c * c;
            }
            if (e > worst)
                worst = e;
        }
        return std::sqrt(worst);
    }

    // Largest distance and sine along both contact edges between
    // consecutive sections, where neither check above looks: each interval
    // is sampled densely, every sample followed on the support of the
    // section before it from the previous foot on that side; a sample out
    // of tolerance is searched globally on both neighbouring sections'
    // supports before it counts, and the first one that does ends the look.
    // Both edges advance together, from one evaluation of the rows per
    // sample.  False when a sample cannot be evaluated.
    bool between(ks_surface *srf, ks_spline *rows, const as_vfi_xse *a, int n, const double *ds,
                 double *dmax, double *smaxA, double *smaxB) const
    {
        double dom[4];
        if (ks_domain(srf, dom) != 0)
            return false;
        double *smax[2] = {smaxA, smaxB};
        const as_vfi_xse *s = a;
        for (int k = 0; k + 1 < n; ++k, s = s->next) {
            if ((k == 0 && (srf->polev & 1)) || (k == n - 2 && (srf->polev & 2)))
                continue;
            ks_ob *objs[2][2] = {{s->objA, s->next->objA}, {s->objB, s->next->objB}};
            double uv[2][2] = {{s->uvA[0], s->uvA[1]}, {s->uvB[0], s->uvB[1]}};
            // The foot before uv along each edge, which leads the next start.
            double before[2][2] = {{uv[0][0], uv[0][1]}, {uv[1][0], uv[1][1]}};
            bool lead = false;
            for (int j = 1; j <= kBetween; ++j) {
                const double u = s->u + (s->next->u - s->u) * j / (kBetween + 1);
                double P[2][3], N[2][3];
                if (!edges(rows, u, P, N))
                    for (int side = 0; side < 2; ++side)
                        if (ks_eval_srf_0_n(u, side ? dom[3] : dom[1], srf, P[side], N[side]) < 0)
                            return false;
                for (int side = 0; side < 2; ++side) {
                    double d = 0, sn = 0;
                    double *t = uv[side];
                    const double was[2] = {t[0], t[1]};
                    bool ok = followed(objs[side][0], P[side], N[side], t,
                                       lead ? before[side] : nullptr, &d, &sn);
                    before[side][0] = was[0];
                    before[side][1] = was[1];
                    if (!ok || d > tol || sn > ang_tol) {
                        for (ks_ob *o : objs[side]) {
                            double w[2] = {t[0], t[1]}, e = 0, c = 0;
                            if (foot(o, P[side], N[side], 0, w, &e, &c) && (!ok || e < d)) {
                                ok = true;
                                d = e;
                                sn = c;
                                if (o == objs[side][0]) {
                                    t[0] = w[0];
                                    t[1] = w[1];
                                }
                            }
                        }
                    }
                    if (!ok)
                        return false;
                    if (d > *dmax)
                        *dmax = d;
                    if (sn > *smax[side])
                        *smax[side] = sn;
                    if (d > tol || sn > ang_tol)
                        return true; // the stretch strays: no need to look further
                }
                lead = true;
            }
            // Across the middle of the interval: the surface between two
            // sections is only as good as the fit of its rows there.  The
            // parabola through the distances at both sections and the
            // middle bounds a smooth deviation between them; close to the
            // tolerance, where a skewed deviation could peak above it, the
            // quarters are looked at too.
            double d[5] = {ds[k], 0, 0, 0, ds[k + 1]};
            as_vfi_xse x = *s;
            if (!as_vfi_xse_calc_between(ve, law, 0.5 * (s->u + s->next->u), s, s->next, &x))
                return false;
            d[2] = arc_dist(srf, rows, x, dom);
            double top = peak(d[0], d[2], d[4]);
            if (top > kClose * tol && top <= tol) {
                for (int q : {1, 3}) {
                    if (!as_vfi_xse_calc_between(ve, law, s->u + 0.25 * q * (s->next->u - s->u), s,
                                                 s->next, &x))
                        return false;
                    d[q] = arc_dist(srf, rows, x, dom);
                }
                for (int q = 1; q < 4; ++q)
                    top = std::fmax(top, peak(d[q - 1], d[q], d[q + 1]));
            }
            if (top > *dmax)
                *dmax = top;
            if (!(top <= tol))
                return true;
        }
        return true;
    }

    // Points and unit normals (up to sign) of the surface's contact edges
    // v = 0 (side 0) and v = 1 (side 1) at u, straight from the fitted
    // rows: across, the surface is the cubic Bezier of the four rows, so an
    // edge is the first (last) row and the cross derivative there runs
    // along the difference of the outer two.  False when a normal is too
    // short to trust (the caller evaluates the surface, which knows
    // collapsed edges).
    static bool edges(ks_spline *rows, double u, double P[2][3], double N[2][3])
    {
        double p[12], d[12];
        if (!rows || ks_eval1_1(u, rows, p, d) < 0)
            return false;
        for (int side = 0; side < 2; ++side) {
            const int j = side ? 9 : 0, k = side ? 6 : 3;
            const double Sv[3] = {p[j] - p[k], p[j + 1] - p[k + 1], p[j + 2] - p[k + 2]};
            double n[3];
            cross(d + j, Sv, n);
            const double l = std::sqrt(dot(n, n));
            if (!(l > 1e-8 * std::sqrt(dot(d + j, d + j) * dot(Sv, Sv))))
                return false;
            for (int c = 0; c < 3; ++c) {
                P[side][c] = p[j + c];
                N[side][c] = n[c] / l;
            }
        }
        return true;
    }

    // Distance of X from the contact edge of one side, at the edge's point
    // found by a few steps along it from u: a surface point, so an upper
    // bound of X's distance from the surface.  Infinity when the rows are
    // missing or cannot be evaluated.
    static double edge_dist(ks_spline *rows, double u, int side, const double dom[4],
                            const double *X)
    {
        const int j = side ? 9 : 0;
        double best = INFINITY;
        for (int it = 0; it < 4 && rows; ++it) {
            double p[12], d[12];
            if (ks_eval1_1(u, rows, p, d) < 0)
                break;
            const double e[3] = {X[0] - p[j], X[1] - p[j + 1], X[2] - p[j + 2]};
            const double l = std::sqrt(dot(e, e));
            if (l < best)
                best = l;
            const double dd = dot(d + j, d + j);
            if (!(dd > 0))
                break;
            const double step = dot(e, d + j) / dd;
            u += step;
            u = u < dom[0] ? dom[0] : (u > dom[2] ? dom[2] : u);
        }
        return best;
    }

    // Distance and sine of P (surface normal N) against the support obj at
    // the foot followed from uv (updated), the foot of a sample close by.
    static bool followed(ks_ob *obj, const double *P, const double *N, double uv[2],
                         const double *before, double *d, double *sn)
    {
        ks_surface *sup = nullptr;
        as_vfi_obj_get_fsrf(obj, 1, nullptr, &sup);
        double Q[3], n[3];
        if (!sup || !as_vfi_follow_foot_on(sup, P, uv, before, Q, n))
            return false;
        *d = dist(P, Q);
        const double c = dot(N, n);
        *sn = std::sqrt(std::fabs(1 - c * c));
        return true;
    }

    // Distance and sine of P (surface normal N) against the support obj at
    // the foot of the search with use_start from uv (updated).
    static bool foot(ks_ob *obj, const double *P, const double *N, int use_start, double uv[2],
                     double *d, double *sn)
    {
        ks_surface *sup = nullptr;
        as_vfi_obj_get_fsrf(obj, 1, nullptr, &sup);
        double t[2] = {uv[0], uv[1]}, Q[3], Ns[3];
        if (!sup || rma_clspt_srf(sup, P, use_start, t) < 0 ||
            ks_eval_srf_0_n(t[0], t[1], sup, Q, Ns) < 0)
            return false;
        uv[0] = t[0];
        uv[1] = t[1];
        *d = dist(P, Q);
        const double c = dot(N, Ns);
        *sn = std::sqrt(std::fabs(1 - c * c));
        return true;
    }

    // Points of a section's exact arc measured against the surface: a few,
    // and twice as many when those come close to the tolerance.
    static constexpr int kArc = 8, kArcMost = 2 * kArc;
    // Share of the tolerance above which a deviation estimated from the
    // middle of an interval is looked at more closely.
    static constexpr double kClose = 0.8;

    static double peak(double a, double b, double c) { return as_vfi_parabola_peak(a, b, c); }

    // Largest distance of the exact arc of section s from the surface,
    // measured at kArc points and, close to the tolerance, at kArcMost.
    double arc_dist(ks_surface *srf, ks_spline *rows, const as_vfi_xse &s,
                    const double dom[4]) const
    {
        const double d = arc_dist_at(srf, rows, s, dom, kArc);
        return d > kClose * tol && d <= tol ? arc_dist_at(srf, rows, s, dom, kArcMost) : d;
    }

    // Largest distance of the exact arc of section s from the surface:
    // m points at equal angles from PA (PA itself excluded: it starts
    // the surface's edge) to PB, or the chord's points for a straight
    // section; a section whose contacts coincide is the point PA.  A cubic
    // across strays from the arc most between these points, so the
    // parabola through three neighbours bounds the deviation there.
    double arc_dist_at(ks_surface *srf, ks_spline *rows, const as_vfi_xse &s,
                       const double dom[4], int m) const
    {
        const double *P = s.PA, *Q = s.PB, *O = s.cen;
        double X[kArcMost][3];
        const double OP[3] = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
        const double OQ[3] = {Q[0] - O[0], Q[1] - O[1], Q[2] - O[2]};
        double nrm[3];
        cross(OP, OQ, nrm);
        const double nl = std::sqrt(dot(nrm, nrm));
        if (dist(P, Q) < KS_tol_dist) {
            for (auto &x : X)
                std::memcpy(x, P, sizeof x);
        } else if (!(nl >= KS_tol_mach10)) {
            for (int i = 0; i < m; ++i)
                for (int c = 0; c < 3; ++c)
                    X[i][c] = P[c] + (double(i) / m) * (Q[c] - P[c]);
        } else {
            // Rotate OP about the arc's normal.
            double e[3], f[3];
            for (int c = 0; c < 3; ++c)
                e[c] = nrm[c] / nl;
            cross(e, OP, f);
            const double pq = std::sqrt(dot(OP, OP) * dot(OQ, OQ));
            const double cosa = dot(OP, OQ) / (pq > 0 ? pq : 1);
            const double alpha = std::acos(cosa < -1 ? -1 : (cosa > 1 ? 1 : cosa));
            for (int i = 0; i < m; ++i) {
                const double t = alpha * (i + 1) / m;
                for (int c = 0; c < 3; ++c)
                    X[i][c] = O[c] + std::cos(t) * OP[c] + std::sin(t) * f[c];
            }
        }
        // The arc's points lie close to the surface's row at the section:
        // each foot is followed from the one before (the first from the
        // row's point near the same share of the arc), and searched for
        // globally only when that fails or finds it out of tolerance.  A
        // followed foot is a surface point, so its distance bounds the
        // nearest one from above.
        double d[kArcMost + 1];
        d[0] = 0; // PA, unused
        double uv[2] = {s.u, dom[1]};
        for (int i = 0; i < m; ++i) {
            double e = 0, Qf[3], nq[3];
            double t[2] = {uv[0], i ? uv[1] : dom[1] + (dom[3] - dom[1]) / m};
            if (as_vfi_follow_foot(srf, X[i], t, Qf, nq) && (e = dist(Qf, X[i])) < tol) {
                uv[0] = t[0];
                uv[1] = t[1];
            } else if (i == m - 1 && (e = edge_dist(rows, s.u, 1, dom, X[i])) < tol) {
                // The arc's end is side B's contact, where steps from
                // inside are stopped by the edge: the nearest point of
                // the edge bounds its distance.
            } else if (!project(srf, X[i], uv, &e)) {
                return 10 * tol;
            }
            d[i + 1] = e;
        }
        double worst = std::fmax(d[1], d[m]);
        for (int i = 2; i < m; ++i)
            worst = std::fmax(worst, peak(d[i - 1], d[i], d[i + 1]));
        return worst;
    }

    // Largest distance of every section's exact arc from the surface; each
    // section's own in ds (n values, 0 for a section on a collapsed side).
    double distance(ks_surface *srf, ks_spline *rows, const as_vfi_xse *a, int n, double *ds) const
    {
        double dom[4];
        if (ks_domain(srf, dom) != 0)
            return 10 * tol;
        double worst = 0;
        const as_vfi_xse *s = a;
        for (int k = 0; k < n; ++k, s = s->next) {
            ds[k] = 0;
            if ((k == 0 && (srf->polev & 1)) || (k == n - 1 && (srf->polev & 2)))
                continue;
            ds[k] = arc_dist(srf, rows, *s, dom);
            worst = std::fmax(worst, ds[k]);
            if (!(worst < tol))
                return worst;
        }
        return worst;
    }

    // A section inserted halfway between s and s->next; null when it
    // cannot be computed or memory is refused.
    as_vfi_xse *insert_middle(as_vfi_xse *s) const
    {
        as_vfi_xse mid = *s;
        if (!as_vfi_xse_calc_between(ve, law, 0.5 * (s->u + s->next->u), s, s->next, &mid))
            return nullptr;
        return as_vfi_bld_xse_from_xse(s, &mid);
    }

    // The stretch of n sections from a, halved while it strays.  A stretch
    // too short to halve that still strays gets a section in the middle of
    // every interval and is fitted again, up to kRefineDepth times; after
    // that it fails (status 1) rather than hand out a surface off its
    // supports.
    ks_surface *stretch(as_vfi_xse *a, int n, int *status, double *dmax, double *sA,
                        double *sB, int depth = 0) const
    {
        ks_spline *rows = nullptr;
        ks_surface *srf = one(a, n, status, &rows);
        if (!srf)
            return nullptr;
        {
            // Only read while it is judged: its nearest-point table is
            // checked against it in full once, not at every arc point.
            ks::nearest::TableHold hold(srf);
            // The distance of each section's arc, for the look between them.
            const size_t bytes = sizeof(double) * static_cast<size_t>(n);
            double *ds = static_cast<double *>(ks_al_mem(bytes));
            *sA = tangency(srf, rows, a, n, 0);
            *sB = tangency(srf, rows, a, n, 1);
            *dmax = ds ? distance(srf, rows, a, n, ds) : 10 * tol;
            // Between the sections only when the sections themselves pass.
            if (*dmax < tol && *sA < ang_tol && *sB < ang_tol &&
                !between(srf, rows, a, n, ds, dmax, sA, sB)) {
                *dmax = 10 * tol;
                *sA = *sB = 10 * ang_tol;
            }
            if (ds)
                ks_dal_mem(reinterpret_cast<void **>(&ds), bytes);
        }
        if (rows)
            ks_db_bs(&rows);
        if (*dmax < tol && *sA < ang_tol && *sB < ang_tol)
            return srf;
        ks_db_srf(&srf);
        const int k = n / 2;
        if (k <= 2 || n - k + 1 <= 2) {
            *dmax = 10 * tol;
            *sA = *sB = 10 * ang_tol;
            *status = 1;
            if (depth >= kRefineDepth)
                return nullptr;
            as_vfi_xse *s = a;
            for (int i = 0; i + 1 < n; ++i) {
                as_vfi_xse *nxt = s->next;
                if (!insert_middle(s))
                    return nullptr;
                s = nxt;
            }
            return stretch(a, 2 * n - 1, status, dmax, sA, sB, depth + 1);
        }
        as_vfi_xse *m = a;
        for (int i = 0; i < k - 1; ++i)
            m = m->next;
        int s1 = 0, s2 = 0;
        double d1, d2, a1, a2, b1, b2;
        ks_surface *left = stretch(a, k, &s1, &d1, &a1, &b1, depth);
        ks_surface *right = left ? stretch(m, n - k + 1, &s2, &d2, &a2, &b2, depth) : nullptr;
        // Both halves or nothing: a left half alone covers only part of
        // the stretch, and the merge keeps the right one when it refuses.
        const bool halves = left && right;
        if (halves)
            ks_srf_mrg_u(left, &right);
        if (!halves || right) {
            if (left)
                ks_db_srf(&left);
            if (right)
                ks_db_srf(&right);
            *dmax = 10 * tol;
            *sA = *sB = 10 * ang_tol;
            *status = 1;
            return nullptr;
        }
        *dmax = d1 > d2 ? d1 : d2;
        *sA = a1 > a2 ? a1 : a2;
        *sB = b1 > b2 ? b1 : b2;
        *status = 0;
        return left;
    }
};

} // namespace

ks_surface *as_vfi_lsq_stretch(as_vfi_ve *ve, ks_ob *law, as_vfi_xse *a, as_vfi_xse *b,
                               double tol, double ang_tol, int *status)
{
    *status = 1;
    int n = 1;
    for (as_vfi_xse *s = a; s != b; s = s->next) {
        ++n;
        if (s->next == a)
            return nullptr; // b is not in the ring after a
    }
    const ks_mmbox *box = ks_box(law);
    if (!box || !box->min)
        return nullptr;
    Lsq f{ve, law, tol, ang_tol, box->min[0]};
    double d = 0, sA = 0, sB = 0;
    return f.stretch(a, n, status, &d, &sA, &sB);
}
