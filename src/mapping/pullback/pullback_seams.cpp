#include "mapping/pullback/pullback_seams.h"

#include <cmath>

#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "surface/editing/surface_orientation.h"

namespace {

inline bool finite2(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]);
}

inline bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// The surface's domain (umin, vmin, umax, vmax), finite and not empty.
bool read_domain(ks_surface *srf, double dom[4])
{
    if (!srf || ks_id_object(srf) != KS_SURFACE_ID || ks_domain(srf, dom) != 0)
        return false;
    return std::isfinite(dom[0]) && std::isfinite(dom[1]) && std::isfinite(dom[2]) &&
           std::isfinite(dom[3]) && dom[0] < dom[2] && dom[1] < dom[3];
}

// The surface point at (u, v) with coordinate dir (0 u, 1 v) replaced by x.
bool eval_at(ks_surface *srf, const double uv[2], int dir, double x, double S[3])
{
    const double u = dir == 0 ? x : uv[0];
    const double v = dir == 1 ? x : uv[1];
    return ks_eval2_0(u, v, srf, S) >= 0 && finite3(S);
}

double dist3(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// Seam flag of one coordinate in a closed direction: 1 at the minimum, 2 at
// the maximum, 0 neither; *other receives the opposite end.
int seam_flag(rma_pullback_rec *rec, const double uv[2], int dir, double lo, double hi,
              double *other)
{
    const double x = uv[dir];
    if (std::fabs(x - lo) <= KS_tol_knot) {
        *other = hi;
        return 1;
    }
    if (std::fabs(x - hi) <= KS_tol_knot) {
        *other = lo;
        return 2;
    }
    // Near an end in parameter but perhaps not exactly on it: on the seam
    // when the surface point there is the end's within twice the tolerance.
    const double w = hi - lo;
    const double tol = 2.0 * rec->tol;
    double S[3], E[3];
    if (std::fabs(x - lo) <= 0.001 * w) {
        if (eval_at(rec->srf, uv, dir, x, S) && eval_at(rec->srf, uv, dir, lo, E) &&
            dist3(S, E) <= tol) {
            *other = hi;
            return 1;
        }
    } else if (std::fabs(x - hi) <= 0.001 * w) {
        if (eval_at(rec->srf, uv, dir, x, S) && eval_at(rec->srf, uv, dir, hi, E) &&
            dist3(S, E) <= tol) {
            *other = lo;
            return 2;
        }
    }
    return 0;
}

struct snap_candidate {
    bool accepted;
    double value;
    bool singular;
    bool at_hi;
};

// Step 1 to 4 of snapping one coordinate (dir 0 u, 1 v) onto a domain edge.
snap_candidate snap_one(ks_surface *srf, double tol, int keep_tol, const double *P,
                        const double uv[2], int dir, const double dom[4])
{
    snap_candidate c = {false, 0.0, false, false};
    const double lo = dom[dir], hi = dom[dir + 2];
    const int form = dir == 0 ? srf->formu : srf->formv;
    const int poles = dir == 0 ? srf->poleu : srf->polev;
    double t = tol;
    if (form > 0 && !keep_tol)
        t *= 2.0;
    const double x = uv[dir];
    const double xlo = std::fabs(x - lo), xhi = std::fabs(x - hi);
    if (xlo < xhi && xlo < 1e-8) {
        c.accepted = true;
        c.value = lo;
    } else if (xhi < xlo && xhi < 1e-8) {
        c.accepted = true;
        c.value = hi;
        c.at_hi = true;
    } else {
        double A[3], B[3];
        if (!eval_at(srf, uv, dir, lo, A) || !eval_at(srf, uv, dir, hi, B))
            return c;
        const double ab = dist3(A, B);
        // A nearly closed surface that is flagged open: its two edges are
        // told apart at a tenth of their distance.
        if (form == 0 && ab < 10.0 * t)
            t = 0.1 * ab;
        const double dA = dist3(P, A), dB = dist3(P, B);
        if (dA < dB / 2 && xlo < xhi / 2 && dA < t) {
            c.accepted = true;
            c.value = lo;
        } else if (dB < dA / 2 && xhi < xlo / 2 && dB < t) {
            c.accepted = true;
            c.value = hi;
            c.at_hi = true;
        }
    }
    if (c.accepted)
        c.singular = (poles & (c.at_hi ? 2 : 1)) != 0;
    return c;
}

} // namespace

extern "C" int ks_q_seam_P(rma_pullback_rec *rec, const double uv[2], double uv_other[2], int *su,
                           int *sv)
{
    if (su)
        *su = 0;
    if (sv)
        *sv = 0;
    if (!rec || !uv || !finite2(uv))
        return 0;
    double dom[4];
    if (!read_domain(rec->srf, dom))
        return 0;
    ks_surface *const srf = rec->srf;
    double other[2] = {uv[0], uv[1]};
    int fu = 0, fv = 0;
    if (srf->formu != 0)
        fu = seam_flag(rec, uv, 0, dom[0], dom[2], &other[0]);
    if (srf->formv != 0)
        fv = seam_flag(rec, uv, 1, dom[1], dom[3], &other[1]);
    if (su)
        *su = fu;
    if (sv)
        *sv = fv;
    if (fu == 0 && fv == 0)
        return 0;
    if (uv_other) {
        uv_other[0] = other[0];
        uv_other[1] = other[1];
    }
    return 1;
}

extern "C" int ks_q_seam_P_and_T(rma_pullback_rec *rec, const double uv[2], const double duv[2],
                                 int *su, int *sv)
{
    if (su)
        *su = 0;
    if (sv)
        *sv = 0;
    double dom[4];
    if (!rec || !read_domain(rec->srf, dom))
        return -1;
    if (!uv || !duv || !finite2(duv))
        return 0;
    int fu = 0, fv = 0;
    if (ks_q_seam_P(rec, uv, nullptr, &fu, &fv) == 0)
        return 0;
    const double e = 0.5 * std::fmin(dom[2] - dom[0], dom[3] - dom[1]);
    const auto code = [e](double x, double dx, double lo, double hi) {
        if (std::fabs(dx) < 0.01)
            return 3;
        const double y = x + e * dx;
        return y < lo || y > hi ? 2 : 1;
    };
    if (su && fu)
        *su = code(uv[0], duv[0], dom[0], dom[2]);
    if (sv && fv)
        *sv = code(uv[1], duv[1], dom[1], dom[3]);
    return 1;
}

extern "C" int rma_snap_uv_to_edge(ks_surface *srf, double tol, int keep_tol, const double *P,
                                   double uv[2], int do_u, int do_v, int *pole)
{
    if (pole)
        *pole = 0;
    double dom[4];
    if (!P || !uv || !finite3(P) || !finite2(uv) || !std::isfinite(tol) ||
        !read_domain(srf, dom))
        return 0;
    snap_candidate cu = {false, 0.0, false, false}, cv = cu;
    if (do_u)
        cu = snap_one(srf, tol, keep_tol, P, uv, 0, dom);
    if (do_v)
        cv = snap_one(srf, tol, keep_tol, P, uv, 1, dom);
    // At a corner a singular edge wins: the point on it has every parameter
    // of the other direction, so only its own coordinate is meaningful.
    bool write_u = cu.accepted, write_v = cv.accepted;
    if (write_u && write_v) {
        if (cu.singular)
            write_v = false;
        else if (cv.singular)
            write_u = false;
    }
    int changed = 0;
    if (write_u && uv[0] != cu.value) {
        uv[0] = cu.value;
        changed = 1;
    }
    if (write_v && uv[1] != cv.value) {
        uv[1] = cv.value;
        changed = 1;
    }
    if (pole) {
        if (write_u && cu.singular)
            *pole = cu.at_hi ? 3 : 1;
        else if (write_v && cv.singular)
            *pole = cv.at_hi ? 2 : 4;
    }
    return changed;
}

namespace {

// Pulls back the curve point at parameter t and snaps it onto the domain
// edges; the pullback's status, or -1 when the curve cannot be evaluated.
int probe_at(rma_pullback_rec *rec, double t, double puv[2], bool *snapped)
{
    double Q[3], D[3];
    *snapped = false;
    if (ks_eval1_1(t, rec->crv, Q, D) < 0 || !finite3(Q) || !finite3(D))
        return -1;
    double pduv[2];
    const int s = rma_pullback_P_and_T_guts(rec, Q, D, 0, puv, pduv);
    if (s < 0)
        return s;
    // On an edge, whether moved there now or found there by the search, the
    // probe cannot tell the sides of a seam apart.
    const int moved = rma_snap_uv_to_edge(rec->srf, rec->tol, 1, Q, puv, 1, 1, nullptr);
    *snapped = moved != 0 || puv[0] == rec->umin || puv[0] == rec->umax ||
               puv[1] == rec->vmin || puv[1] == rec->vmax;
    return s;
}

} // namespace

extern "C" int cwm_ensure_uv_on_proper_seam(rma_pullback_rec *rec, int near_start, double t0,
                                            double t1, double uv[2])
{
    if (!rec || !rec->crv || !uv || !std::isfinite(t0) || !std::isfinite(t1))
        return 0;
    double other[2];
    int su = 0, sv = 0;
    if (ks_q_seam_P(rec, uv, other, &su, &sv) == 0)
        return 0;

    // A point a little way into the curve, pulled back without regard to
    // the end; nearer the end when that one lands on a domain edge.
    double puv[2] = {0.0, 0.0};
    bool snapped = false;
    int s = 0;
    const double fr[2] = {0.01, 0.1};
    for (int k = 0; k < 2; ++k) {
        const double f = fr[k];
        const double t = near_start ? t0 + f * (t1 - t0) : t1 - f * (t1 - t0);
        s = probe_at(rec, t, puv, &snapped);
        if (s < 0 || !snapped)
            break;
    }
    if (s != 0)
        return 0;
    puv[0] = ks_srf_adjust_u_param(rec->srf, puv[0], 1e-7);
    puv[1] = ks_srf_adjust_v_param(rec->srf, puv[1], 1e-7);

    int pu = 0, pv = 0;
    ks_q_seam_P(rec, puv, nullptr, &pu, &pv);
    bool do_u = false, do_v = false;
    if (pu == 0 && pv == 0) {
        do_u = su != 0;
        do_v = sv != 0;
    } else if (su != 0 && sv != 0) {
        if (pv != 0 && pu == 0)
            do_u = true;
        else if (pu != 0 && pv == 0)
            do_v = true;
        else
            return 0;
    } else {
        return 0;
    }
    int changed = 0;
    if (do_u && std::fabs(puv[0] - other[0]) < std::fabs(puv[0] - uv[0])) {
        uv[0] = other[0];
        changed = 1;
    }
    if (do_v && std::fabs(puv[1] - other[1]) < std::fabs(puv[1] - uv[1])) {
        uv[1] = other[1];
        changed = 1;
    }
    return changed;
}
