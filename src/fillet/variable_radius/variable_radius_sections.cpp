// Variable-radius fillets: the section at a spine parameter, its contact
// derivatives, and densification of a ring of sections.
#include "fillet/variable_radius/variable_radius_sections.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "fillet/variable_radius/variable_radius_internal.h"
#include "fillet/variable_radius/variable_radius_offset_eval.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_foot.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "object/topology/topology_records.h"
#include "fillet/common/fillet_vectors_internal.h"

namespace {

using ks_filv::cross3;
using ks_filv::dot3;

// a / |a| into out; false when |a| < KS_tol_mach10.
bool unit3(const double *a, double *out)
{
    const double l = std::sqrt(dot3(a, a));
    if (!(l >= KS_tol_mach10))
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] / l;
    return true;
}

double dist2(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return dot3(d, d);
}

// One side of the solve: the support surface with its orientation sign,
// the current contact parameters and the domain box they stay in.
struct Side {
    ks_surface *srf = nullptr;
    int sign = 1;
    double uv[2] = {0, 0};
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    // Offset point and partials of this pass.
    double P[3], Su[3], Sv[3];

    bool set_box()
    {
        double d[4];
        if (ks_domain(srf, d) != 0)
            return false;
        // The domain comes as (u0, v0, u1, v1).
        lo[0] = d[0];
        lo[1] = d[1];
        hi[0] = d[2];
        hi[1] = d[3];
        return true;
    }

    // The support moved by sign * r along its unit normal, with its first
    // partials (exact also on a collapsed side).
    bool offset(double r)
    {
        double *out[3] = {P, Su, Sv};
        return as_vfi_offset_eval(srf, sign * r, uv[0], uv[1], 1, 1, out, true) == 1;
    }

    bool step_to(const double *c)
    {
        double duv[2];
        if (!ks_tanpl_duv(c, P, Su, Sv, duv))
            return false;
        ks_mmbox box{lo, hi};
        ks_set_duv(uv, duv, &box, srf);
        return true;
    }
};

// The centre iteration: at most 17 passes of the meeting point of the two
// offset tangent planes with the section plane.  The pass count on
// convergence; 0 without it or when a normal vanishes; -1 parallel offset
// planes; -2 their common line parallel to the section plane; -3 a step
// that cannot be made.
int solve_centre(Side &a, Side &b, double r, const double *S, const double *T, double *cen,
                 int max_passes = 17)
{
    double n[3];
    if (!unit3(T, n))
        return -1;
    if (!a.set_box() || !b.set_box())
        return 0;
    const double e = 0.1 * KS_tol_dist;
    for (int pass = 1; pass <= max_passes; ++pass) {
        if (!a.offset(r) || !b.offset(r))
            return 0;
        double t[3], nA[3], nB[3], w[3], m[3];
        cross3(a.Su, a.Sv, t);
        if (!unit3(t, nA))
            return 0;
        cross3(b.Su, b.Sv, t);
        if (!unit3(t, nB))
            return 0;
        cross3(nB, nA, t);
        if (!unit3(t, w))
            return 0;
        cross3(w, nA, t);
        if (!unit3(t, m))
            return 0;
        const double o = dot3(m, nB);
        if (std::fabs(o) < KS_tol_machsqrt)
            return -1;
        const double d[3] = {b.P[0] - a.P[0], b.P[1] - a.P[1], b.P[2] - a.P[2]};
        const double s = dot3(d, nB) / o;
        double X[3];
        for (int i = 0; i < 3; ++i)
            X[i] = a.P[i] + s * m[i];
        const double wn = dot3(w, n);
        if (std::fabs(wn) < KS_tol_machsqrt)
            return -2;
        const double SX[3] = {S[0] - X[0], S[1] - X[1], S[2] - X[2]};
        const double k = dot3(SX, n) / wn;
        double c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = X[i] + k * w[i];
        if (!std::isfinite(c[0] + c[1] + c[2]))
            return 0;
        const bool done = dist2(c, a.P) <= e * e && dist2(c, b.P) <= e * e;
        if (!a.step_to(c) || !b.step_to(c))
            return -3;
        std::memcpy(cen, c, sizeof c);
        if (done)
            return pass;
    }
    return 0;
}

// Start value on one side: the parameter curve's point at u (clamped into
// its domain) or the global closest point of S.
bool start_value(ks_surface *srf, ks_curve *pcrv, double u, const double *S, double *uv)
{
    if (pcrv) {
        double d[2];
        if (ks_dim(pcrv) != 2 || ks_domain(pcrv, d) != 0)
            return false;
        const double t = u < d[0] ? d[0] : (u > d[1] ? d[1] : u);
        return ks_eval1_0(t, pcrv, uv) >= 0;
    }
    return rma_clspt_srf(srf, S, 0, uv) >= 0;
}

// The sections on either side of the one sought and where it lies
// between them (0 at lo, 1 at hi): their contacts start the solve.
struct Near {
    const as_vfi_xse *lo, *hi;
    double t;

    // The start on one side: the contacts of lo and hi interpolated; in a
    // closed direction the short way round, when the two are more than
    // half the period apart (they sit on either side of the seam).
    void start(ks_surface *srf, const double *uvlo, const double *uvhi, double *uv) const
    {
        double d[4];
        const bool dom = ks_domain(srf, d) == 0;
        const int form[2] = {srf->formu, srf->formv};
        for (int i = 0; i < 2; ++i) {
            double h = uvhi[i];
            const double period = dom ? d[i + 2] - d[i] : 0;
            if (form[i] > 0 && period > 0 && std::fabs(h - uvlo[i]) > 0.5 * period)
                h += h > uvlo[i] ? -period : period;
            uv[i] = uvlo[i] + t * (h - uvlo[i]);
            if (form[i] > 0 && period > 0) {
                if (uv[i] < d[i])
                    uv[i] += period;
                else if (uv[i] > d[i + 2])
                    uv[i] -= period;
            }
        }
    }
};

// A contact evaluated: point, first partials, unit normal on the ball's
// side and its partials.
struct Contact {
    double P[3], Su[3], Sv[3], N[3], Nu[3], Nv[3];

    bool eval(ks_surface *srf, int side, const double *uv)
    {
        return as_srf_nrm_eval(srf, side, uv[0], uv[1], P, Su, Sv, N, Nu, Nv) == 0;
    }
};

void default_derivs(double *duvA, double *TA, double *duvB, double *TB)
{
    duvA[0] = duvB[0] = 1;
    duvA[1] = duvB[1] = 0;
    TA[0] = TB[0] = 1;
    TA[1] = TA[2] = TB[1] = TB[2] = 0;
}

// as_vfi_set_duv_dV from the two contacts evaluated.
int contact_derivs(const Contact &ca, const Contact &cb, double r, double dr, const double *S,
                   const double *T, const double *K, double *duvA, double *TA, double *duvB,
                   double *TB)
{
    default_derivs(duvA, TA, duvB, TB);
    const double *PA = ca.P, *SuA = ca.Su, *SvA = ca.Sv, *NA = ca.N, *NuA = ca.Nu, *NvA = ca.Nv;
    const double *PB = cb.P, *SuB = cb.Su, *SvB = cb.Sv, *NB = cb.N, *NuB = cb.Nu, *NvB = cb.Nv;
    double hA[3], lA[3], hB[3], lB[3], TdA[3], TdB[3], CA[3], CB[3];
    for (int i = 0; i < 3; ++i) {
        hA[i] = SuA[i] + r * NuA[i];
        lA[i] = SvA[i] + r * NvA[i];
        hB[i] = SuB[i] + r * NuB[i];
        lB[i] = SvB[i] + r * NvB[i];
        TdA[i] = T[i] - dr * NA[i];
        TdB[i] = T[i] - dr * NB[i];
        CA[i] = S[i] - PA[i] - r * NA[i];
        CB[i] = S[i] - PB[i] - r * NB[i];
    }
    const double rhs1 = (1 - dot3(NA, NB)) * dr;
    double a[2], b[2];
    if (!ks_slv_2x2(a, dot3(hA, NB), dot3(lA, NB), rhs1, dot3(hA, T), dot3(lA, T),
                    dot3(TdA, T) + dot3(CA, K)) ||
        !ks_slv_2x2(b, dot3(hB, NA), dot3(lB, NA), rhs1, dot3(hB, T), dot3(lB, T),
                    dot3(TdB, T) + dot3(CB, K)))
        return -1;
    double tA[3], tB[3];
    for (int i = 0; i < 3; ++i) {
        tA[i] = a[0] * SuA[i] + a[1] * SvA[i];
        tB[i] = b[0] * SuB[i] + b[1] * SvB[i];
    }
    ks_V_unit_eps(a, duvA, 2, KS_tol_mach10);
    ks_V_unit_eps(b, duvB, 2, KS_tol_mach10);
    ks_V_unit_eps(tA, TA, 3, KS_tol_mach10);
    ks_V_unit_eps(tB, TB, 3, KS_tol_mach10);
    return 0;
}

// One attempt with side A from piece p and side B from piece q.  With
// near, the solve starts from the neighbouring sections' contacts instead
// of searching the supports.
int attempt(as_vfi_ve *p, as_vfi_ve *q, double u, double r, double dr, const double *S,
            const double *T, const double *K, as_vfi_xse *x, const Near *near = nullptr)
{
    x->u = u;
    x->r = r;
    x->objA = p->objA;
    x->objB = q->objB;
    x->sideA = p->sideA;
    x->sideB = q->sideB;
    ks_face *fA = nullptr, *fB = nullptr;
    Side a, b;
    a.sign = as_vfi_obj_get_fsrf(p->objA, p->sideA, &fA, &a.srf);
    b.sign = as_vfi_obj_get_fsrf(q->objB, q->sideB, &fB, &b.srf);
    if (!a.srf || !b.srf)
        return 0;
    double PA[3], NA[3], PB[3], NB[3];
    if (near) {
        near->start(a.srf, near->lo->uvA, near->hi->uvA, a.uv);
        near->start(b.srf, near->lo->uvB, near->hi->uvB, b.uv);
    } else if (!start_value(a.srf, p->pcrvA, u, S, a.uv) ||
               !start_value(b.srf, q->pcrvB, u, S, b.uv)) {
        return 0;
    }
    // Better start: the point where the two offset tangent planes meet the
    // section plane, projected back onto both supports.  Contacts of
    // sections close by need none: they already lie on the branch the
    // ball touches, next to its contacts here.
    if (!near && ks_eval_srf_0_n(a.uv[0], a.uv[1], a.srf, PA, NA) >= 0 &&
        ks_eval_srf_0_n(b.uv[0], b.uv[1], b.srf, PB, NB) >= 0) {
        double mA[3], mB[3];
        for (int i = 0; i < 3; ++i) {
            NA[i] *= a.sign;
            NB[i] *= b.sign;
            mA[i] = PA[i] + r * NA[i];
            mB[i] = PB[i] + r * NB[i];
        }
        const double c0[3] = {NA[0], NB[0], T[0]}, c1[3] = {NA[1], NB[1], T[1]},
                     c2[3] = {NA[2], NB[2], T[2]};
        const double R[3] = {dot3(NA, mA), dot3(NB, mB), dot3(T, S)};
        double X[3], det = 0;
        if (ks_slv_eqn3(c0, c1, c2, R, X, &det) == 0 && std::isfinite(X[0] + X[1] + X[2])) {
            // The nearest feet of X: a start value from a parameter curve
            // or a closest point of the spine point may lie on another
            // branch of the support than the one the ball touches.
            as_vfi_nearest_foot(a.srf, X, a.uv);
            as_vfi_nearest_foot(b.srf, X, b.uv);
        }
    }
    // From the neighbours' contacts a few passes settle it; one that does
    // not leaves the section to the full search.
    const int passes = solve_centre(a, b, r, S, T, x->cen, near ? 8 : 17);
    if (passes <= 0)
        return 0;
    // The contacts with their normals' partials, which give the contact
    // directions; where those cannot be had the points alone, the
    // directions then left at their defaults.
    Contact ca, cb;
    const bool ea = ca.eval(a.srf, a.sign, a.uv), eb = cb.eval(b.srf, b.sign, b.uv);
    if (ea)
        std::memcpy(x->PA, ca.P, sizeof ca.P);
    else if (ks_eval_srf_0_n(a.uv[0], a.uv[1], a.srf, x->PA, NA) < 0)
        return 0;
    if (eb)
        std::memcpy(x->PB, cb.P, sizeof cb.P);
    else if (ks_eval_srf_0_n(b.uv[0], b.uv[1], b.srf, x->PB, NB) < 0)
        return 0;
    std::memcpy(x->uvA, a.uv, sizeof a.uv);
    std::memcpy(x->uvB, b.uv, sizeof b.uv);
    if (ea && eb)
        contact_derivs(ca, cb, r, dr, S, T, K, x->duvA, x->TA, x->duvB, x->TB);
    else
        default_derivs(x->duvA, x->TA, x->duvB, x->TB);
    if (fA && !as_vfi_f_uv_act(fA, a.uv, KS_tol_dist))
        return 0;
    if (fB && !as_vfi_f_uv_act(fB, b.uv, KS_tol_dist))
        return 0;
    // A contact curve running against the spine is no section of this fillet.
    if (dot3(x->TA, T) < 0)
        return 0;
    return passes;
}

// Newton steps on the foot conditions (S - X).Su = (S - X).Sv = 0 from t
// while the distance's Hessian stays positive, until a step moves the point
// by less than a thousandth of the distance tolerance.  The last point
// evaluated, its parameters in t and its distance from X in *dist.  False
// when the steps do not settle within a few, leave the domain or meet a
// saddle or maximum.
bool newton_foot(ks_surface *srf, const double *X, double t[2], double *dist)
{
    double d[4];
    if (ks_domain(srf, d) != 0)
        return false;
    const double settle = 1e-3 * KS_tol_dist;
    for (int it = 0; it < 12; ++it) {
        double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
        if (ks_eval_srf_2(t[0], t[1], srf, P, Su, Sv, Suu, Suv, Svv) < 0)
            return false;
        const double e[3] = {P[0] - X[0], P[1] - X[1], P[2] - X[2]};
        const double f0 = dot3(e, Su), f1 = dot3(e, Sv);
        const double a = dot3(Su, Su) + dot3(e, Suu), b = dot3(Su, Sv) + dot3(e, Suv),
                     c = dot3(Sv, Sv) + dot3(e, Svv);
        const double det = a * c - b * b;
        if (!(a > 0) || !(det > 0))
            return false;
        const double du = (b * f1 - c * f0) / det, dv = (b * f0 - a * f1) / det;
        double m[3];
        for (int i = 0; i < 3; ++i)
            m[i] = du * Su[i] + dv * Sv[i];
        if (dot3(m, m) <= settle * settle) {
            *dist = std::sqrt(dot3(e, e));
            return std::isfinite(*dist);
        }
        t[0] += du;
        t[1] += dv;
        if (!(t[0] >= d[0] && t[0] <= d[2] && t[1] >= d[1] && t[1] <= d[3]))
            return false;
    }
    return false;
}

} // namespace

bool as_vfi_proven_foot(ks_surface *srf, const double *X, double uv[2])
{
    if (!srf || !X || !uv)
        return false;
    int err = 1;
    const double bound = std::fabs(ks_d_pt_srf_spec(X, srf, &err));
    double t[2] = {uv[0], uv[1]}, dist = 0;
    if (err == 0 && std::isfinite(bound) && newton_foot(srf, X, t, &dist) &&
        dist <= bound + 0.01 * KS_tol_dist) {
        uv[0] = t[0];
        uv[1] = t[1];
        return true;
    }
    return false;
}

bool as_vfi_nearest_foot(ks_surface *srf, const double *X, double uv[2])
{
    // Newton's answer from uv is taken only when the support's closed form
    // proves it nearest: X's distance from the whole analytic surface, of
    // which the support is a part, bounds the distance from every point of
    // the support from below, so a foot that reaches it cannot be
    // bettered.  Anywhere else (a free-form support, or a foot short of
    // that bound) the global search decides: on a wavy or folded support
    // local steps can settle on a foot of another branch than the nearest,
    // and a ball started there would cut through the support.  The steps
    // never wrap round a closed direction, so a foot across a seam from uv
    // is searched globally too.
    if (!srf || !X || !uv)
        return false;
    if (as_vfi_proven_foot(srf, X, uv))
        return true;
    double t[2] = {uv[0], uv[1]};
    if (rma_clspt_srf(srf, X, 0, t) < 0)
        return false;
    uv[0] = t[0];
    uv[1] = t[1];
    return true;
}

int as_vfi_set_duv_dV(ks_surface *srfA, int sideA, const double *uvA, ks_surface *srfB, int sideB,
                      const double *uvB, double r, double dr, const double *S, const double *T,
                      const double *K, double *duvA, double *TA, double *duvB, double *TB)
{
    default_derivs(duvA, TA, duvB, TB);
    Contact ca, cb;
    if (!ca.eval(srfA, sideA, uvA) || !cb.eval(srfB, sideB, uvB))
        return -1;
    return contact_derivs(ca, cb, r, dr, S, T, K, duvA, TA, duvB, TB);
}

int as_vfi_xse_calc_u(as_vfi_ve *ve, ks_ob *law, double u, as_vfi_xse *xse)
{
    if (!ve || !xse || !std::isfinite(u))
        return 0;
    double S[3], T[3], K[3], r = 0, dr = 0;
    as_vfi_ve *hold = as_vfi_find_ve_u(ve, u, S, T, K);
    if (!hold || as_vfi_get_r(u, law, &r, &dr) != 0)
        return 0;
    // Work on a copy so that a failing attempt leaves the caller's section
    // as it was.
    as_vfi_xse x = *xse;
    // Every piece from the holder on gives side A, paired with side B of
    // itself and of every piece after it around the ring.
    as_vfi_ve *p = hold;
    do {
        as_vfi_ve *q = p;
        do {
            if (attempt(p, q, u, r, dr, S, T, K, &x) > 0) {
                as_vfi_xse_copy_into(xse, &x);
                return 1;
            }
            q = q->next;
        } while (q != p);
        p = p->next;
    } while (p != hold);
    return 0;
}

int as_vfi_xse_calc_between(as_vfi_ve *ve, ks_ob *law, double u, const as_vfi_xse *lo,
                            const as_vfi_xse *hi, as_vfi_xse *xse)
{
    if (!ve || !xse || !lo || !hi || !std::isfinite(u))
        return 0;
    double S[3], T[3], K[3], r = 0, dr = 0;
    as_vfi_ve *hold = as_vfi_find_ve_u(ve, u, S, T, K);
    if (hold && as_vfi_get_r(u, law, &r, &dr) == 0 && hi->u > lo->u && u >= lo->u && u <= hi->u) {
        // Only the pair the full search tries first, and only when both
        // neighbours lie on it: the answer is then the one the search
        // would give, found from a closer start.
        const bool same = lo->objA == hold->objA && hi->objA == hold->objA &&
                          lo->objB == hold->objB && hi->objB == hold->objB &&
                          lo->sideA == hold->sideA && hi->sideA == hold->sideA &&
                          lo->sideB == hold->sideB && hi->sideB == hold->sideB;
        // Neighbours far apart along the spine (a ring's two ends at one
        // place) give no start: the centre between them must lie near the
        // section plane for their contacts to be close to the ones here.
        const double t = (u - lo->u) / (hi->u - lo->u);
        double c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = lo->cen[i] + t * (hi->cen[i] - lo->cen[i]) - S[i];
        const double tl = std::sqrt(dot3(T, T));
        if (same && tl > 0 && std::fabs(dot3(c, T)) <= r * tl) {
            const Near near{lo, hi, t};
            as_vfi_xse x = *xse;
            if (attempt(hold, hold, u, r, dr, S, T, K, &x, &near) > 0) {
                as_vfi_xse_copy_into(xse, &x);
                return 1;
            }
        }
    }
    return as_vfi_xse_calc_u(ve, law, u, xse);
}

int as_vfi_xse_set_derivs(as_vfi_xse *xse, ks_ob *law, double speed)
{
    if (!xse || !std::isfinite(speed))
        return 0;
    double PA[3], SuA[3], SvA[3], NA[3], NuA[3], NvA[3];
    double PB[3], SuB[3], SvB[3], NB[3], NuB[3], NvB[3];
    if (as_obj_nrm_eval(xse->objA, xse->sideA, xse->uvA[0], xse->uvA[1], PA, SuA, SvA, NA, NuA,
                        NvA) != 0)
        return 0;
    double r = 0, dr = 0;
    if (as_vfi_get_r(xse->u, law, &r, &dr) != 0)
        return 0;
    xse->r = r;
    xse->dr = dr;
    const bool haveB = as_obj_nrm_eval(xse->objB, xse->sideB, xse->uvB[0], xse->uvB[1], PB, SuB,
                                       SvB, NB, NuB, NvB) == 0;
    // Motion of the centre caused by each contact's motion: (I + r dN) P'.
    double hA[3], hB[3];
    for (int i = 0; i < 3; ++i) {
        hA[i] = xse->duvA[0] * (SuA[i] + r * NuA[i]) + xse->duvA[1] * (SvA[i] + r * NvA[i]);
        hB[i] = haveB ? xse->duvB[0] * (SuB[i] + r * NuB[i]) + xse->duvB[1] * (SvB[i] + r * NvB[i])
                      : 0.0;
    }
    // The contact directions come as unit parameter steps, not per unit of
    // the spine parameter, so their share against dr N is unknown.  Both
    // contact relations give the same centre, hence
    //   lA hA + dr NA = lB hB + dr NB,
    // whose least-squares solution scales each side's step to match the
    // change of radius.  Without a change of radius (or with parallel
    // motions) the steps keep their scale.
    double lA = 1, lB = 1;
    if (haveB && dr != 0) {
        const double e[3] = {dr * (NB[0] - NA[0]), dr * (NB[1] - NA[1]), dr * (NB[2] - NA[2])};
        const double aa = dot3(hA, hA), bb = dot3(hB, hB), ab = dot3(hA, hB);
        const double det = aa * bb - ab * ab;
        if (det > KS_tol_mach10 * aa * bb) {
            const double ea = dot3(e, hA), eb = -dot3(e, hB);
            const double x = (ea * bb + ab * eb) / det, y = (ab * ea + aa * eb) / det;
            if (std::isfinite(x) && std::isfinite(y)) {
                lA = x;
                lB = y;
            }
        }
    }
    double dc[3];
    for (int i = 0; i < 3; ++i)
        dc[i] = lA * hA[i] + dr * NA[i];
    double l = std::sqrt(dot3(dc, dc));
    if (!(l >= 0.01 * KS_tol_dist))
        return 0;
    double f = speed / l;
    for (int i = 0; i < 3; ++i)
        xse->dcen[i] = f * dc[i];
    xse->duvA[0] *= f * lA;
    xse->duvA[1] *= f * lA;
    for (int i = 0; i < 3; ++i)
        xse->TA[i] = xse->duvA[0] * SuA[i] + xse->duvA[1] * SvA[i];

    if (!haveB)
        return 0;
    for (int i = 0; i < 3; ++i)
        dc[i] = lB * hB[i] + dr * NB[i];
    l = std::sqrt(dot3(dc, dc));
    if (!(l >= 0.01 * KS_tol_dist))
        return 0;
    f = speed / l;
    xse->duvB[0] *= f * lB;
    xse->duvB[1] *= f * lB;
    for (int i = 0; i < 3; ++i)
        xse->TB[i] = xse->duvB[0] * SuB[i] + xse->duvB[1] * SvB[i];
    return 1;
}

namespace {

enum Outcome { kDone = 0, kTooDeep = 1, kFailed = 2 };

// Perpendicular distance of X from the chord A-B; false when the chord is
// degenerate or the foot falls outside it.
bool chord_dist(const double *A, const double *B, const double *X, double *d)
{
    const double c[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double cc = dot3(c, c);
    if (!(cc > KS_tol_mach10))
        return false;
    const double ax[3] = {X[0] - A[0], X[1] - A[1], X[2] - A[2]};
    const double t = dot3(ax, c) / cc;
    if (t < 0 || t > 1)
        return false;
    double q[3];
    for (int i = 0; i < 3; ++i)
        q[i] = ax[i] - t * c[i];
    *d = std::sqrt(dot3(q, q));
    return true;
}

struct Densifier {
    as_vfi_ve *ve;
    ks_ob *law;
    int *count;
    double tol;
    int limit;
    int added = 0;

    // Inserts a section made at u after s; null when it cannot be made or
    // memory is refused.
    as_vfi_xse *insert_after(as_vfi_xse *s, const as_vfi_xse &x)
    {
        as_vfi_xse *n = as_vfi_bld_xse_from_xse(s, &x);
        if (n) {
            ++added;
            if (count)
                ++*count;
        }
        return n;
    }

    int bisect(as_vfi_xse *a, as_vfi_xse *b, int depth)
    {
        if (depth > limit)
            return kTooDeep;
        as_vfi_xse x;
        std::memset(&x, 0, sizeof x);
        if (!as_vfi_xse_calc_between(ve, law, 0.5 * (a->u + b->u), a, b, &x))
            return kFailed;
        double dA, dB, dC;
        if (!chord_dist(a->PA, b->PA, x.PA, &dA) || !chord_dist(a->PB, b->PB, x.PB, &dB) ||
            !chord_dist(a->cen, b->cen, x.cen, &dC))
            return kFailed;
        if (dA <= tol && dB <= tol && dC <= tol)
            return kDone;
        as_vfi_xse *m = insert_after(a, x);
        if (!m)
            return kFailed;
        const int l = bisect(a, m, depth + 1);
        const int r = bisect(m, b, depth + 1);
        return l > r ? l : r;
    }
};

} // namespace

int as_vfi_xse_densify(as_vfi_ve *ve, ks_ob *law, int *count, as_vfi_xse *head, int mode,
                       double tol, int *param)
{
    if (!ve || !head || !param || head->next == head)
        return 0;
    Densifier d{ve, law, count, tol, *param};
    const double first = head->u, last = head->prev->u, D = last - first;
    if (!std::isfinite(D))
        return 0;
    if (mode == 1) {
        const int n = *param;
        for (int k = 1; k < n; ++k) {
            const double uk = first + k * D / n;
            // The ring section before uk.
            as_vfi_xse *s = head;
            while (s->next != head && s->next->u <= uk)
                s = s->next;
            if (s->next == head)
                continue; // not strictly inside the ring's span
            if (uk - s->u <= KS_tol_knot || s->next->u - uk <= KS_tol_knot)
                continue;
            as_vfi_xse x;
            std::memset(&x, 0, sizeof x);
            if (!as_vfi_xse_calc_between(ve, law, uk, s, s->next, &x))
                continue;
            d.insert_after(s, x);
        }
    } else if (mode == 2) {
        if (!std::isfinite(tol))
            return 0;
        // The intervals of the ring as it is on entry.
        as_vfi_xse *s = head;
        while (s->next != head) {
            as_vfi_xse *nxt = s->next;
            d.bisect(s, nxt, 0);
            s = nxt;
        }
    } else if (mode == 3) {
        if (D >= KS_tol_knot && *param > 0) {
            const double step = D / *param;
            as_vfi_xse *s = head;
            while (s->next != head) {
                as_vfi_xse *nxt = s->next;
                const double L = nxt->u - s->u;
                const double fl = std::floor(L / step) + 1;
                // The span of an interval is at most D, so f <= param + 1.
                const int f = fl > *param + 1.0 ? *param + 1 : static_cast<int>(fl);
                as_vfi_xse *at = s;
                for (int k = 1; k < f; ++k) {
                    as_vfi_xse x;
                    std::memset(&x, 0, sizeof x);
                    if (!as_vfi_xse_calc_between(ve, law, s->u + k * L / f, s, nxt, &x))
                        continue;
                    as_vfi_xse *n = d.insert_after(at, x);
                    if (n)
                        at = n;
                }
                s = nxt;
            }
        }
    }
    return d.added;
}
