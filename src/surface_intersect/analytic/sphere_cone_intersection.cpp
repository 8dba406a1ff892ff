// Sphere/cone intersection traced by the angle of the cone's generators:
// two branches, the two roots of a quadratic in the height along each
// generator.
#include "surface_intersect/analytic/sphere_cone_intersection.h"

#include <cmath>
#include <cstring>

#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "query/point_on/point_inversion.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/angle_rooter.h"
#include "core/growing_table_internal.h"
#include "surface_intersect/analytic/knot_curve_crossings.h"
#include "surface_intersect/records/point_array_test.h"
#include "surface_intersect/analytic/quadric_pairs.h"
#include "surface_intersect/analytic/quadric_pairs_internal.h"
#include "surface_intersect/curves/traced_curve_fit.h"

namespace {

using namespace ks_qp;
using ks_core::GrowingTable;

// Start and end angle of the piece being fitted (ks_sph_cne_set_theta).
// Per thread, so that intersections in different threads do not meet.
thread_local double g_theta0 = 0.0;
thread_local double g_theta1 = 0.0;

// Discriminants at or above this give two distinct roots.
const double kDoubleRoot = 1e-12;
// No point where the discriminant is below -kNoPoint; the tangent treats
// |disc| below kNoPoint as a meeting of the branches.
const double kNoPoint = 1e-8;
// On-surface tolerance of branch points and the apex test of piece middles.
const double kOnTol = 1e-7;

bool usable(const ks_sph_cne_data *r)
{
    return std::isfinite(r->cY) && std::isfinite(r->cX) && std::isfinite(r->cA) &&
           std::isfinite(r->rS) && std::isfinite(r->f) && finite3(r->A) && finite3(r->X) &&
           finite3(r->Y) && finite3(r->O);
}

// H(theta), its derivative, the discriminant and 1 + f^2.
struct Quad {
    double c, s, H, dH, disc, w;
};

void quad(const ks_sph_cne_data *r, double theta, Quad *q)
{
    q->c = std::cos(theta);
    q->s = std::sin(theta);
    const double f = r->f;
    q->w = f * f + 1.0;
    q->H = f * r->cX * q->c + f * r->cY * q->s + r->cA;
    q->dH = -f * r->cX * q->s + f * r->cY * q->c;
    const double k = r->cX * r->cX + r->cY * r->cY + r->cA * r->cA - r->rS * r->rS;
    q->disc = q->H * q->H - k * q->w;
}

// The cone point at height h (and angle q's theta).
void cone_point(const ks_sph_cne_data *r, const Quad &q, double h, double *P)
{
    for (int i = 0; i < 3; ++i)
        P[i] = r->O[i] + h * r->A[i] + h * r->f * (q.c * r->X[i] + q.s * r->Y[i]);
}

// Whether P lies on the bounded sphere and the bounded cone within kOnTol.
bool on_both(ks_surface *sph, ks_surface *cne, const double *P, int *err)
{
    double X[3] = {P[0], P[1], P[2]};
    double u = 0.0, v = 0.0;
    const int onS = ks_pnt_on_sph(sph, X, &u, &v, kOnTol, err);
    if (*err || !onS)
        return false;
    double Y[3] = {P[0], P[1], P[2]};
    const int onC = ks_pnt_on_cne(cne, Y, &u, &v, kOnTol, err);
    return !*err && onC;
}

// The work of one intersection: the knot-line crossings (the table size of
// ks_srf_srf_knt_crvs), the angles, the points (piece ends, then lone
// points; 3 doubles each) and an on-surface index list per branch.
struct Context {
    double knt[3 * KS_KNT_CRVS_MAX_PTS];
    GrowingTable<double> ang;
    GrowingTable<double> pts;
    GrowingTable<int> idx[2];
    GrowingTable<int> plus_to; // the end index of the +1 piece starting at each angle, or -1
};

// Files the point of rec's branch at theta as point pts.n / 3 when it
// exists and (with need_on) lies on both surfaces, and is new among the
// points already filed.  0 done (filed or not), else an error code.
int file_point(Context &cx, const ks_sph_cne_data *rec, double theta, bool need_on,
               ks_surface *sph, ks_surface *cne, int *err)
{
    const int r = cx.pts.reserve(3);
    if (r)
        return r;
    double *P = cx.pts.data + cx.pts.n;
    if (!ks_sph_cne_pcrv_Q(theta, rec, P, rec->branch))
        return 0;
    if (need_on) {
        const bool on = on_both(sph, cne, P, err);
        if (*err)
            return *err;
        if (!on)
            return 0;
    }
    if (ks_q_new_pt_in_array(cx.pts.data, cx.pts.n / 3))
        cx.pts.n += 3;
    return 0;
}

} // namespace

int ks_sph_cne_pcrv_Q(double theta, const ks_sph_cne_data *rec, double *Q, int branch)
{
    if (!rec || !Q || !std::isfinite(theta))
        return 0;
    Quad q;
    quad(rec, theta, &q);
    if (!(q.disc >= -kNoPoint))
        return 0;
    const double b = branch < 0 ? -1.0 : 1.0;
    const double h = q.disc >= kDoubleRoot ? (q.H + b * std::sqrt(q.disc)) / q.w : q.H / q.w;
    double P[3];
    cone_point(rec, q, h, P);
    if (!finite3(P))
        return 0;
    std::memcpy(Q, P, sizeof P);
    return 1;
}

int ks_sph_cne_pcrv_dQ(double theta, const ks_sph_cne_data *rec, double *T, int branch)
{
    if (!T)
        return 0;
    T[0] = T[1] = T[2] = 0.0;
    if (!rec || !std::isfinite(theta))
        return 0;
    Quad q;
    quad(rec, theta, &q);
    if (!(q.disc >= -kNoPoint))
        return 0;
    const double b = branch < 0 ? -1.0 : 1.0;
    const double f = rec->f;
    const double ddisc = 2.0 * q.H * q.dH;
    double W[3];
    if (q.disc >= kNoPoint || std::fabs(ddisc) <= kNoPoint) {
        double h, dh;
        if (q.disc >= kNoPoint) {
            const double sd = std::sqrt(q.disc);
            h = (q.H + b * sd) / q.w;
            dh = (b * ddisc / (2.0 * sd) + q.dH) / q.w;
        } else {
            // The branches cross: the one-sided slope of sqrt(disc) comes
            // from its second derivative, entering the piece at its start
            // and leaving it at its end.
            const double e = std::fmax(
                2.0 * ((-f * q.s * rec->cY - f * q.c * rec->cX) * q.H + q.dH * q.dH), 0.0);
            const double root = std::sqrt(e / 2.0);
            h = q.H / q.w;
            if (theta == g_theta0)
                dh = (q.dH + b * root) / q.w;
            else if (theta == g_theta1)
                dh = (q.dH - b * root) / q.w;
            else
                dh = 0.0;
        }
        for (int i = 0; i < 3; ++i)
            W[i] = (dh * f * q.c - h * f * q.s) * rec->X[i] +
                   (dh * f * q.s + h * f * q.c) * rec->Y[i] + dh * rec->A[i];
    } else {
        // Where the branches part the point runs off along the generator.
        const double s = ddisc < -kNoPoint ? -b : b;
        for (int i = 0; i < 3; ++i)
            W[i] = s * (f * q.c * rec->X[i] + f * q.s * rec->Y[i] + rec->A[i]);
    }
    if (!finite3(W))
        return 1;
    const double len = std::sqrt(dot3(W, W));
    if (len > 1e-8)
        for (int i = 0; i < 3; ++i)
            T[i] = W[i] / len;
    return 1;
}

int ks_sph_cne_pcrv(double theta, void *rec, double *Q, double *T)
{
    const ks_sph_cne_data *r = static_cast<const ks_sph_cne_data *>(rec);
    if (!r)
        return 1;
    double P[3];
    if (!ks_sph_cne_pcrv_Q(theta, r, P, r->branch))
        return 1;
    if (Q)
        std::memcpy(Q, P, sizeof P);
    if (T)
        ks_sph_cne_pcrv_dQ(theta, r, T, r->branch);
    return 0;
}

void ks_sph_cne_set_theta(double theta0, double theta1)
{
    g_theta0 = theta0;
    g_theta1 = theta1;
}

void ks_sph_cne_theta(const ks_sph_cne_data *rec, const double *pts, int n, double *angles,
                      int *count)
{
    if (!count)
        return;
    *count = 0;
    if (!rec || !pts || !angles || n <= 0)
        return;
    for (int k = 0; k < n; ++k) {
        const double *P = pts + 3 * k;
        const double d[3] = {P[0] - rec->O[0], P[1] - rec->O[1], P[2] - rec->O[2]};
        const double x = dot3(d, rec->X), y = dot3(d, rec->Y);
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        if (std::fabs(x) <= 1e-8 && std::fabs(y) <= 1e-8)
            continue;
        angles[(*count)++] = std::atan2(y, x);
    }
}

void ks_sph_cne_bnd(const ks_sph_cne_data *rec, double *angles, int *count)
{
    if (!rec || !angles || !count || !usable(rec))
        return;
    const double f = rec->f, cX = rec->cX, cY = rec->cY, cA = rec->cA, r2 = rec->rS * rec->rS;
    const double P[3] = {f * f * (r2 - cX * cX - cA * cA) + (r2 - cY * cY - cX * cX),
                         2.0 * f * cA * cX, f * f * (cX * cX - cY * cY)};
    const double Q[2] = {2.0 * f * cA * cY, 2.0 * f * f * cX * cY};
    double buf[12];
    const int r = ks_ssx_rooter(P, 2, Q, 1, buf);
    int added = 0;
    for (int k = 0; k < r && k < 12 && added < 8; ++k) {
        Quad q;
        quad(rec, buf[k], &q);
        if (std::fabs(q.disc) < 1e-6) {
            angles[(*count)++] = buf[k];
            ++added;
        }
    }
}

int ks_x_sph_cne(KS_XSS_3D_HEADER *ssxh, int swap, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!ssxh || !ssxh->srfA || !ssxh->srfB)
        return 0;
    ks_surface *sph = swap ? ssxh->srfB : ssxh->srfA;
    ks_surface *cne = swap ? ssxh->srfA : ssxh->srfB;
    if (ks_get_srf_type(sph) != 4 || ks_get_srf_type(cne) != 3)
        return 0;
    int perr = 0;
    const auto *sp = static_cast<const ks_pro_sph *>(ks_get_srf_pro(sph, &perr));
    if (perr) {
        *err = perr;
        return 0;
    }
    const auto *cn = static_cast<const ks_pro_cne *>(ks_get_srf_pro(cne, &perr));
    if (perr) {
        *err = perr;
        return 0;
    }
    if (!sp || !cn || !finite3(sp->centre) || !std::isfinite(sp->radius) ||
        !(sp->radius > KS_tol_dist))
        return 0;
    ConeGeom g;
    if (!cone_geom(cn, &g))
        return 0;
    double ftol = ssxh->ftol;
    if (!std::isfinite(ftol))
        return 0;
    if (ftol < KS_tol_dist)
        ftol = KS_tol_dist;

    // The branch records: A the axis towards the apex, (A, Y, X) a
    // right-handed frame.
    ks_sph_cne_data rec[2];
    std::memset(rec, 0, sizeof rec);
    ks_sph_cne_data &rp = rec[0];
    rp.srfS = sph;
    rp.srfC = cne;
    const double towards[3] = {-g.a[0], -g.a[1], -g.a[2]};
    ks_V_basis_3d(towards, rp.A, rp.Y, rp.X);
    std::memcpy(rp.O, g.V, sizeof rp.O);
    const double c[3] = {sp->centre[0] - g.V[0], sp->centre[1] - g.V[1], sp->centre[2] - g.V[2]};
    rp.cY = dot3(c, rp.Y);
    rp.cX = dot3(c, rp.X);
    rp.cA = dot3(c, rp.A);
    rp.rS = sp->radius;
    rp.f = g.k;
    rp.branch = 1;
    if (!usable(&rp) || dot3(rp.A, rp.A) < 0.5)
        return 0;
    rec[1] = rp;
    rec[1].branch = -1;

    Context cx;
    auto fail = [&](int code, ks_curve **crv) {
        if (crv)
            ks_db_crv(crv);
        *err = code ? code : 3;
        return 0;
    };

    // Angles of the knot-line crossings.
    int kerr = 0;
    const int n = ks_srf_srf_knt_crvs(sph, cne, cx.knt, &kerr);
    if (kerr)
        return fail(kerr, nullptr);
    // Room for the crossings, up to 4 apex angles, 8 meeting angles and the
    // closing one.
    int r = cx.ang.reserve((size_t)n + 4 + 8 + 1);
    if (r)
        return fail(r, nullptr);
    int count = 0;
    ks_sph_cne_theta(&rp, cx.knt, n, cx.ang.data, &count);

    // The apex on the sphere: the curve passes through it along the
    // generators tangent to the sphere there, and only the -1 branch runs
    // inside the cone.
    const double dz = std::sqrt(dot3(c, c));
    const bool apex = g.r0 < 1e-10 && std::fabs(dz - rp.rS) < 1e-10;
    if (apex) {
        const int a = ks_cne_theta_spec(c, rp.f, rp.Y, rp.X, g.a, cx.ang.data, &count, nullptr,
                                        nullptr);
        (void)a; // -1 (every angle) cannot happen with the centre off the apex
    }
    ks_sph_cne_bnd(&rp, cx.ang.data, &count);

    for (int k = 0; k < count; ++k) {
        double &t = cx.ang.data[k];
        while (t < 0.0)
            t += kTwoPi;
        while (t > kTwoPi)
            t -= kTwoPi;
    }
    const int kept = close_angle_list(cx.ang.data, count);
    cx.ang.n = kept;
    const double *ang = cx.ang.data;

    // The angles whose branch point lies on both bounded surfaces.
    for (int j = 0; j < kept; ++j)
        for (int b = 0; b < 2; ++b) {
            double P[3];
            if (!ks_sph_cne_pcrv_Q(ang[j], &rec[b], P, rec[b].branch))
                continue;
            const bool on = on_both(sph, cne, P, err);
            if (*err)
                return fail(*err, nullptr);
            if (on && (r = cx.idx[b].push(j)) != 0)
                return fail(r, nullptr);
        }
    if ((r = cx.plus_to.reserve((size_t)kept)) != 0)
        return fail(r, nullptr);
    for (int j = 0; j < kept; ++j)
        cx.plus_to.data[j] = -1;
    cx.plus_to.n = kept;

    ks_curve *crv = ks_bld_crv(3);
    if (!crv)
        return fail(3, nullptr);

    // The pieces between consecutive on-surface angles whose middle lies
    // on both surfaces: +1 from the lower angle up, -1 from the upper down.
    for (int b = apex ? 1 : 0; b < 2; ++b) {
        const ks_sph_cne_data *R = &rec[b];
        const GrowingTable<int> &lst = cx.idx[b];
        for (int k = 0; k + 1 < lst.n; ++k) {
            const int i = lst.data[k], j = lst.data[k + 1];
            const double ti = ang[i], tj = ang[j];
            ks_sph_cne_set_theta(ti, tj);
            double M[3];
            if (!ks_sph_cne_pcrv_Q(0.5 * (ti + tj), R, M, R->branch))
                continue;
            const double dm[3] = {M[0] - rp.O[0], M[1] - rp.O[1], M[2] - rp.O[2]};
            if (dot3(dm, dm) <= kOnTol * kOnTol)
                continue;
            const bool on = on_both(sph, cne, M, err);
            if (*err)
                return fail(*err, &crv);
            if (!on)
                continue;
            if (b == 1 && cx.plus_to.data[i] == j) {
                // Where the two roots coincide over the whole piece (the
                // sphere touches the cone along it) the +1 piece is the
                // same curve: one copy is enough.
                Quad q;
                quad(R, 0.5 * (ti + tj), &q);
                if (q.disc < kDoubleRoot)
                    continue;
            }
            int ferr = 0;
            ks_spline *bs = ks_bs_fit_pcrv(b == 0 ? ti : tj, b == 0 ? tj : ti, ks_sph_cne_pcrv,
                                           const_cast<ks_sph_cne_data *>(R), ftol, &ferr);
            if (ferr) {
                ks_db_bs(&bs);
                return fail(ferr, &crv);
            }
            if (!bs)
                continue;
            if (!append_bs(crv, bs))
                return fail(3, &crv);
            if (b == 0)
                cx.plus_to.data[i] = j;
            if ((r = file_point(cx, R, ti, false, sph, cne, err)) != 0 ||
                (r = file_point(cx, R, tj, false, sph, cne, err)) != 0)
                return fail(r, &crv);
        }
    }

    // Lone points: on both surfaces and new against every piece end.
    const int nend = cx.pts.n / 3;
    for (int j = 0; j < kept; ++j)
        for (int b = 0; b < 2; ++b)
            if ((r = file_point(cx, &rec[b], ang[j], true, sph, cne, err)) != 0)
                return fail(r, &crv);
    return settle_curve(ssxh, crv, cx.pts.data ? cx.pts.data + 3 * nend : nullptr,
                        cx.pts.n / 3 - nend, err);
}
