/*
 * Describes one step of an intersection curve by a record of pointers and finds and classifies the
 * point near its middle. The ends are bound to two intersection points, while the middle and
 * parameter slots are bound to storage the caller supplies. A search then writes the middle point,
 * its tangent and its uv on both surfaces through those pointers, starting from the bound ends and
 * from the values already in t0 and t1. The type tests compare the middle with the end tangents,
 * in space or in one surface's parameters. Splitting yields two records that share the parent's
 * storage, so a step can be refined without copying points.
 */
#include "surface_intersect/curves/quadratic_piece_data.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "query/point_on/point_on_surface.h"
#include "query/point_on/ray_distance.h"
#include "query/derivatives/surface_directions.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"
#include "surface_intersect/analytic/plane_crossings.h"
#include "surface_intersect/resolution/surface_ray_iteration.h"

namespace {

// Tried in this order, and the first that succeeds wins: the middle is preferred, and each retry
// moves halfway closer to the start point.
const double kFractions[4] = {0.5, 0.25, 0.125, 0.0625};

double dist3(const double *a, const double *b)
{
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

double dot(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

// Covers the 3-D end slots only; routines that read uv slots check those themselves.
bool ends_bound(const ks_fqd *q)
{
    return q->P0 && q->P1 && q->T0 && q->T1;
}

// Height above the chord, at the chord point H and along the unit chord
// normal D (n dimensions), of the tangent line through Q along the unit T;
// false when T runs (nearly) across the chord.
bool tangent_height(const double *H, const double *Q, const double *T, const double *D, int n,
                    double *h)
{
    // H + h D and Q + s T are brought closest together and solved for h, which also serves 3-D
    // lines that pass without meeting. D and T must be unit vectors, or 1 - c * c is not the right
    // divisor. With Q = (0, 0), H = (1, 0), D = (0, 1) and T = (0.8, 0.6), c is 0.6, b is 0.64 and
    // h is 0.48 / 0.64 = 0.75.
    const double c = dot(D, T, n);
    const double b = 1.0 - c * c;
    if (std::fabs(b) <= KS_tol_machsqrt)
        return false;
    // Room for three components, so n must not exceed 3.
    double HQ[3];
    for (int i = 0; i < n; ++i)
        HQ[i] = H[i] - Q[i];
    *h = (dot(HQ, T, n) * c - dot(HQ, D, n)) / b;
    return true;
}

// The plane test of the 3-D type with the chord point H and the in-plane
// chord normal D.
int plane_type(const ks_fqd *q, const double *H, const double *D, double tol)
{
    double h0, h1;
    if (!tangent_height(H, q->P0, q->T0, D, 3, &h0) || !tangent_height(H, q->P1, q->T1, D, 3, &h1))
        return 0;
    double PH[3] = {q->Pm[0] - H[0], q->Pm[1] - H[1], q->Pm[2] - H[2]};
    const double hm = dot(PH, D, 3);
    if (std::fabs(h0) < tol && std::fabs(h1) < tol && std::fabs(hm) < tol)
        return 1;
    // Type 2 needs the middle point clear of the chord and below both tangent heights, on the same
    // side as they are. D may point to either side of the curve, hence the mirrored test with the
    // signs turned.
    const double t = KS_tol_dist;
    if (h0 > 10.0 * t && h1 > 10.0 * t && t < hm && hm < h1 - t && hm < h0 - t)
        return 2;
    if (h0 < -10.0 * t && h1 < -10.0 * t && -t > hm && hm > h1 + t && hm > h0 + t)
        return 2;
    return 0;
}

} // namespace

// Only pointers are stored, so the caller's variables must outlive the record. The end slots are
// left as they were.
void ks_fqd_init(double *Pm, double *Tm, double *uvAm, double *duvAm, double *uvBm, double *duvBm,
                 double *t0, double *tm, double *t1, ks_fqd *fqd)
{
    if (!fqd)
        return;
    ks_fqd_Qm_add(Pm, Tm, uvAm, duvAm, uvBm, duvBm, tm, fqd);
    fqd->t0 = t0;
    fqd->t1 = t1;
}

void ks_fqd_Qm_add(double *Pm, double *Tm, double *uvAm, double *duvAm, double *uvBm,
                   double *duvBm, double *tm, ks_fqd *fqd)
{
    if (!fqd)
        return;
    fqd->Pm = Pm;
    fqd->Tm = Tm;
    fqd->uvm[0] = uvAm;
    fqd->duvm[0] = duvAm;
    fqd->uvm[1] = uvBm;
    fqd->duvm[1] = duvBm;
    fqd->tm = tm;
}

// The slots point into the two records, so later changes to those points show through and both
// must outlive the binding. The middle slots are untouched, which lets one record be moved along a
// run of points.
void ks_fqd_upd(ks_xssd *x0, ks_xssd *x1, ks_fqd *fqd)
{
    if (!x0 || !x1 || !fqd)
        return;
    fqd->P0 = x0->V;
    fqd->T0 = x0->dV;
    fqd->uv0[0] = x0->a.pV;
    fqd->duv0[0] = x0->a.dpV;
    fqd->uv0[1] = x0->b.pV;
    fqd->duv0[1] = x0->b.dpV;
    fqd->P1 = x1->V;
    fqd->T1 = x1->dV;
    fqd->uv1[0] = x1->a.pV;
    fqd->duv1[0] = x1->a.dpV;
    fqd->uv1[1] = x1->b.pV;
    fqd->duv1[1] = x1->b.dpV;
}

void ks_fqd_split(ks_fqd *fqd, ks_fqd *first, ks_fqd *last)
{
    if (!fqd)
        return;
    // Without the copy, writing first over fqd would lose the end data that last still needs.
    const ks_fqd q = *fqd; // first or last may be fqd itself
    if (first) {
        *first = ks_fqd();
        // The parent's middle storage becomes the end of this half and the start of the other, so
        // it must not be reused while either is in use. The halves have no middle slots of their
        // own until ks_fqd_Qm_add binds some.
        first->P0 = q.P0;
        first->T0 = q.T0;
        first->t0 = q.t0;
        first->P1 = q.Pm;
        first->T1 = q.Tm;
        first->t1 = q.tm;
        for (int k = 0; k < 2; ++k) {
            first->uv0[k] = q.uv0[k];
            first->duv0[k] = q.duv0[k];
            first->uv1[k] = q.uvm[k];
            first->duv1[k] = q.duvm[k];
        }
    }
    if (last) {
        *last = ks_fqd();
        last->P0 = q.Pm;
        last->T0 = q.Tm;
        last->t0 = q.tm;
        last->P1 = q.P1;
        last->T1 = q.T1;
        last->t1 = q.t1;
        for (int k = 0; k < 2; ++k) {
            last->uv0[k] = q.uvm[k];
            last->duv0[k] = q.duvm[k];
            last->uv1[k] = q.uv1[k];
            last->duv1[k] = q.duv1[k];
        }
    }
}

// The interval runs from 0 to the length of the polygon P0, Pm, P1, and tm is its midpoint, not
// the length up to Pm: legs of 1 and 3 give t1 = 4 and tm = 2.
void ks_fqd_intv_pl(ks_fqd *fqd)
{
    if (!fqd || !fqd->P0 || !fqd->Pm || !fqd->P1 || !fqd->t0 || !fqd->tm || !fqd->t1)
        return;
    *fqd->t0 = 0.0;
    *fqd->t1 = dist3(fqd->P0, fqd->Pm) + dist3(fqd->Pm, fqd->P1);
    *fqd->tm = *fqd->t1 / 2.0;
}

int ks_fqd_qtype(int kind, int flag, ks_fqd *fqd, double tol)
{
    if (!fqd)
        return 0;
    fqd->qtype = 0;
    // A positive kind with flag set fixes the type as kind + 1 without looking at the points,
    // which may then be unbound.
    if (kind > 0 && flag) {
        fqd->qtype = kind + 1;
        return fqd->qtype;
    }
    if (!ends_bound(fqd) || !fqd->Pm || !fqd->Tm)
        return 0;
    // Straight needs both directions of the test. Two end tangents can each pass through Pm and
    // still form a corner there; the ends' distances from the middle tangent rule that out.
    if (ks_dist_pt_to_ray(fqd->Pm, fqd->P0, fqd->T0, 3) <= tol &&
        ks_dist_pt_to_ray(fqd->Pm, fqd->P1, fqd->T1, 3) <= tol &&
        ks_dist_pt_to_ray(fqd->P0, fqd->Pm, fqd->Tm, 3) <= tol &&
        ks_dist_pt_to_ray(fqd->P1, fqd->Pm, fqd->Tm, 3) <= tol) {
        fqd->qtype = 1;
        return 1;
    }
    return 0;
}

// The result is left in pqtype[k], as the return value is 0 on every path. Unbound slots or a
// chord that cannot be normalised set the error; a tangent running across the chord just leaves
// type 0.
int ks_fqd_pqtype(int k, ks_fqd *fqd, int *err)
{
    int dummy = 0;
    int *e = err ? err : &dummy;
    if (!fqd || k < 0 || k > 1)
        return 0;
    fqd->pqtype[k] = 0;
    const double *a = fqd->uv0[k], *b = fqd->uv1[k], *m = fqd->uvm[k];
    const double *d0 = fqd->duv0[k], *d1 = fqd->duv1[k];
    if (!a || !b || !m || !d0 || !d1) {
        *e = 1;
        return 0;
    }
    const double chord[2] = {b[0] - a[0], b[1] - a[1]};
    double U[2];
    int uerr = 0;
    ks_V_unit(chord, U, 2, &uerr);
    if (uerr) {
        *e = uerr;
        return 0;
    }
    // E is the foot of the middle point on the chord, so all three heights are measured at the
    // same place and can be compared. For a = (0, 0), b = (2, 0) and m = (1, 0.5), E is (1, 0) and
    // hm is 0.5.
    const double s = (m[0] - a[0]) * U[0] + (m[1] - a[1]) * U[1];
    const double E[2] = {a[0] + s * U[0], a[1] + s * U[1]};
    const double N[2] = {-U[1], U[0]};
    double h0, h1;
    if (!tangent_height(E, a, d0, N, 2, &h0) || !tangent_height(E, b, d1, N, 2, &h1))
        return 0;
    const double hm = (m[0] - E[0]) * N[0] + (m[1] - E[1]) * N[1];
    const double t = KS_tol_dist, t10 = KS_tol_dist10;
    if (std::fabs(h0) < 10.0 * t10 && std::fabs(h1) < 10.0 * t10 && std::fabs(hm) < 10.0 * t10)
        fqd->pqtype[k] = 1;
    else if (h0 > t10 && h1 > t10 && t < hm && hm < h1 - t && hm < h0 - t)
        fqd->pqtype[k] = 2;
    else if (h0 < -t10 && h1 < -t10 && hm < -t && hm > h1 + t && hm > h0 + t)
        fqd->pqtype[k] = 2;
    return 0;
}

// Finds the middle point in the fixed plane through point with the given normal; only the starting
// uv change between tries. A search that fails moves on to the next fraction, but a failure after
// it has converged ends the call. The middle slots are meaningful only when 1 is returned, since
// they may be partly written before a 0.
int ks_fqd_Qm_set(double point[3], double normal[3], ks_srfd *sdA, ks_srfd *sdB, ks_fqd *fqd,
                  int *err)
{
    (void)err;
    if (!point || !normal || !sdA || !sdB || !fqd || !sdA->uv || !sdB->uv || !sdA->P ||
        !sdB->P || !sdA->N || !sdB->N || !fqd->Pm || !fqd->Tm || !fqd->tm || !fqd->t0 ||
        !fqd->t1)
        return 0;
    for (int k = 0; k < 2; ++k)
        if (!fqd->uv0[k] || !fqd->duv0[k] || !fqd->uv1[k] || !fqd->duv1[k] || !fqd->uvm[k] ||
            !fqd->duvm[k])
            return 0;
    ks_srfd *sd[2] = {sdA, sdB};
    for (double f : kFractions) {
        for (int k = 0; k < 2; ++k)
            ks_qm_init_uv(f, fqd->uv0[k], fqd->duv0[k], fqd->uv1[k], fqd->duv1[k], sd[k]->uv);
        if (ks_x_sspl_it(sdA, sdB, point, normal, fqd->Pm, 0.01 * KS_tol_dist) <= 0)
            continue;
        if (!ks_eval_srfd_spsp(sdA) || !ks_eval_srfd_spsp(sdB))
            return 0;
        // The two surfaces' points agree only to within the search tolerance, so their mean is
        // taken.
        for (int i = 0; i < 3; ++i)
            fqd->Pm[i] = 0.5 * (sdA->P[i] + sdB->P[i]);
        if (ks_set_ssx_dir(sdB->N, sdA->N, fqd->Tm) != 0)
            return 0;
        for (int k = 0; k < 2; ++k) {
            fqd->uvm[k][0] = sd[k]->uv[0];
            fqd->uvm[k][1] = sd[k]->uv[1];
            int perr = 0;
            ks_set_ssx_pdir(fqd->Tm, sd[k]->Su, sd[k]->Sv, fqd->duvm[k], &perr);
            if (perr)
                return 0;
        }
        *fqd->tm = *fqd->t0 + f * (*fqd->t1 - *fqd->t0);
        return 1;
    }
    return 0;
}

// Here k is 1 or 2 and names the surface that is the plane, unlike the 0 or 1 of ks_fqd_pqtype.
int ks_fqd_Qm_set_pl(int k, ks_srfd *sdA, ks_srfd *sdB, ks_surface *srfA, ks_surface *srfB,
                     double tol, ks_fqd *fqd, int *err)
{
    (void)err;
    if ((k != 1 && k != 2) || !sdA || !sdB || !fqd || !ends_bound(fqd) || !fqd->Pm ||
        !fqd->Tm || !fqd->tm || !fqd->t0 || !fqd->t1 || !std::isfinite(tol))
        return 0;
    ks_srfd *pl = k == 1 ? sdA : sdB;
    ks_srfd *cv = k == 1 ? sdB : sdA;
    ks_surface *plane = k == 1 ? srfA : srfB;
    const int p = k == 1 ? 0 : 1; // uv slots of the plane
    const int c = 1 - p;          // and of the curved surface
    if (!plane || !pl->N || !cv->srf || !cv->uv || !cv->P || !cv->N || !cv->Su || !cv->Sv ||
        !fqd->uv0[c] || !fqd->duv0[c] || !fqd->uv1[c] || !fqd->duv1[c] || !fqd->uvm[c] ||
        !fqd->duvm[c] || !fqd->uvm[p] || !fqd->duvm[p])
        return 0;
    double mid[3];
    if (ks_eval_srf_norm_mid(plane, mid, pl->N) < 0)
        return 0;
    const double chord[3] = {fqd->P1[0] - fqd->P0[0], fqd->P1[1] - fqd->P0[1],
                             fqd->P1[2] - fqd->P0[2]};
    // D lies in the plane and is normal to the chord, so a ray along it from a chord point stays
    // in the plane, and where it hits the curved surface is on both. A chord of no length, or one
    // along N, gives no such direction and is refused.
    const double *N = pl->N;
    double D[3] = {N[1] * chord[2] - N[2] * chord[1], N[2] * chord[0] - N[0] * chord[2],
                   N[0] * chord[1] - N[1] * chord[0]};
    if (!(std::sqrt(dot(D, D, 3)) > KS_tol_dist) || ks_V_norm(D, 3) != 1)
        return 0;
    const bool power = cv->srf->stype == 101 || cv->srf->stype == 102;
    bool found = false;
    for (double f : kFractions) {
        const double H[3] = {fqd->P0[0] + f * chord[0], fqd->P0[1] + f * chord[1],
                             fqd->P0[2] + f * chord[2]};
        ks_qm_init_uv(f, fqd->uv0[c], fqd->duv0[c], fqd->uv1[c], fqd->duv1[c], cv->uv);
        const int r = power ? ks_x_spsp_ray_it(cv, H, D, 0.01 * KS_tol_dist)
                            : ks_x_srf_ray_it(cv, H, D, 0.01 * KS_tol_dist);
        if (r <= 0 || !ks_eval_srfd_spsp(cv))
            continue;
        for (int i = 0; i < 3; ++i)
            fqd->Pm[i] = cv->P[i];
        if (ks_set_ssx_dir(sdB->N, sdA->N, fqd->Tm) != 0)
            continue;
        fqd->uvm[c][0] = cv->uv[0];
        fqd->uvm[c][1] = cv->uv[1];
        int perr = 0;
        ks_set_ssx_pdir(fqd->Tm, cv->Su, cv->Sv, fqd->duvm[c], &perr);
        if (perr)
            return 0;
        fqd->qtype = plane_type(fqd, H, D, tol);
        // The interval is divided in the ratio of the distances to the ends, not by f: with t0 =
        // 0, t1 = 8, a = 1 and b = 3, tm is 2.
        const double a = dist3(fqd->P0, fqd->Pm), b = dist3(fqd->Pm, fqd->P1);
        *fqd->tm = *fqd->t0 + (*fqd->t1 - *fqd->t0) * (a + b > 0.0 ? a / (a + b) : 0.5);
        found = true;
        break;
    }
    if (!found)
        return 0;
    // The search ran on the curved surface alone, so the plane's uv are obtained by locating Pm on
    // it, and its parameter direction by mapping Tm there. The result of that mapping is what the
    // call returns.
    double u = 0.0, v = 0.0;
    int perr = 0;
    ks_pt_on_srf(plane, fqd->Pm, &u, &v, tol, &perr);
    fqd->uvm[p][0] = u;
    fqd->uvm[p][1] = v;
    perr = 0;
    return ks_srf_dV_map_duv(plane, fqd->Tm, u, v, fqd->duvm[p], &perr);
}
