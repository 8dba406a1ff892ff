// Cross-sections of a rolling-ball fillet: the exact section solve, the
// section at a given place along a strip, and densification of strips.
#include <cmath>

#include "eval/surface_eval.h"
#include "fillet/rolling_ball/rolling_ball_section_solve_internal.h"
#include "fillet/rolling_ball/rolling_ball_strips.h"
#include "numerics/linear_solvers.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "query/derivatives/surface_directions.h"
#include "surface_intersect/analytic/plane_crossings.h"
#include "fillet/common/fillet_vectors_internal.h"

namespace {

using ks_filv::dot3;
using ks_filv::cross3;
using ks_filv::unit3;

// Point, partials and unit normal of a 3-D surface at uv.
bool frame(ks_surface *srf, const double *uv, double *P, double *Su, double *Sv, double *N)
{
    if (ks_eval_srf_1(uv[0], uv[1], srf, P, Su, Sv) < 0)
        return false;
    // The normal is Su x Sv, so it fails where the partials vanish or run parallel, as at a pole.
    double c[3];
    cross3(Su, Sv, c);
    return unit3(c, N, KS_tol_mach10);
}

// The parameter direction of tan on the offset at uv, scaled so that its
// image under the offset's partials has length 1.
bool scaled_direction(ks_surface *off, const double *uv, const double *tan, double duv[2])
{
    double P[3], Su[3], Sv[3];
    if (ks_eval_srf_1(uv[0], uv[1], off, P, Su, Sv) < 0)
        return false;
    int err = 0;
    double d[2];
    ks_set_ssx_pdir(tan, Su, Sv, d, &err);
    if (err)
        return false;
    // d gives only the direction. Its image in space is measured and divided out: with Su of
    // length 2, d = (1, 0) has an image of length 2 and becomes (0.5, 0).
    double img[3];
    for (int i = 0; i < 3; ++i)
        img[i] = d[0] * Su[i] + d[1] * Sv[i];
    const double l = std::sqrt(dot3(img, img));
    // Written as a negated comparison so that a NaN length fails too.
    if (!(l >= KS_tol_mach10))
        return false;
    duv[0] = d[0] / l;
    duv[1] = d[1] / l;
    return true;
}

// Distance of X from the chord A-B for the bisection: 0 near A; -1 when the
// chord is too short or X projects outside it.
double chord_distance(const double *X, const double *A, const double *B)
{
    double d[3], x[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = B[i] - A[i];
        x[i] = X[i] - A[i];
    }
    const double L = std::sqrt(dot3(d, d));
    if (!(L >= KS_tol_mach10))
        return -1.0;
    const double xl = std::sqrt(dot3(x, x));
    // Tested before the projection, where rounding could make t slightly negative for an X
    // practically on A and turn a distance of 0 into -1.
    if (xl < KS_tol_mach10)
        return 0.0;
    // t is how far along the chord X projects, and Pythagoras gives the rest. For A = (0, 0, 0), B
    // = (4, 0, 0) and X = (1, 2, 0), t = 1 and q = 5 - 1 = 4, so the distance is 2. Rounding can
    // push q just below zero, hence the clamp.
    const double t = dot3(x, d) / L;
    if (t < 0.0 || t > L)
        return -1.0;
    const double q = xl * xl - t * t;
    return q > 0.0 ? std::sqrt(q) : 0.0;
}

as_pfi_xse *insert_after(as_pfi_srf *strip, as_pfi_xse *L, const as_pfi_xse &x, double s)
{
    // Only the contents of x are copied; its ring links, its own s and its flag are ignored.
    return as_pfi_bld_xse(strip, L, s, x.uvA, x.uvB, x.PA, x.PB, x.cen, x.tan, x.duvA, x.duvB,
                          x.TA, x.TB, 0);
}

// The section at s between L and its successor, solved but not inserted.
bool solve_between(const as_pfi_h *h, const as_pfi_xse *L, const as_pfi_xse *R, double s,
                   as_pfi_xse *out)
{
    double Q[3], D[3], uvA[2], uvB[2];
    if (ks_rbf::guess_between(L, R, s, Q, D, uvA, uvB) != 0)
        return false;
    // The solve tolerance is fixed by KS_tol_dist and does not follow h->ctol, so loosening the
    // fillet's tolerance leaves the sections as exact as before.
    return ks_rbf::solve_section(h, Q, D, uvA, uvB, 0.01 * KS_tol_dist, out) > 0;
}

// Recursive bisection of the interval L .. R at depth k; answers the
// sections inserted.
int bisect(as_pfi_h *h, as_pfi_srf *strip, as_pfi_xse *L, as_pfi_xse *R, int k, int depth)
{
    // Levels 0 to depth are each allowed a cut, so an interval gains at most 2^(depth + 1) - 1
    // sections: 1 at depth 0, 7 at depth 2.
    if (k > depth)
        return 0;
    const double s = 0.5 * (L->s + R->s);
    // Once the ends are neighbouring doubles the midpoint rounds onto one of them, and the
    // interval cannot be cut further.
    if (!(s > L->s && s < R->s))
        return 0;
    as_pfi_xse x{};
    if (!solve_between(h, L, R, s, &x))
        return 0;
    const double dA = chord_distance(x.PA, L->PA, R->PA);
    const double dB = chord_distance(x.PB, L->PB, R->PB);
    const double dC = chord_distance(x.cen, L->cen, R->cen);
    // A negative distance means the chord gives no usable measure, so the interval stays whole.
    // This has to come before the comparison with lim, which -1 would pass.
    if (dA < 0.0 || dB < 0.0 || dC < 0.0)
        return 0;
    const double lim = 0.01 * h->ctol;
    // The solved middle is dropped when both contacts and the centre lie close enough to their
    // chords, so a flat interval costs one solve and gains nothing.
    if (dA <= lim && dB <= lim && dC <= lim)
        return 0;
    as_pfi_xse *M = insert_after(strip, L, x, s);
    if (!M)
        return 0;
    // The halves share only M and each inserts strictly inside its own interval, so the order in
    // which the two calls run does not matter.
    return 1 + bisect(h, strip, L, M, k + 1, depth) + bisect(h, strip, M, R, k + 1, depth);
}

// Cuts the interval starting at L into d equal parts; answers the sections
// inserted.
int cut_interval(as_pfi_h *h, as_pfi_srf *strip, as_pfi_xse *L, as_pfi_xse *R, int d)
{
    int added = 0;
    // The ends are copied and each place is computed from them, so steps do not accumulate error:
    // 2 to 5 in 3 parts gives 3 and 4. Only an answer of 1 counts, as 0 means a section was
    // already there and -1 a failed solve.
    const double s0 = L->s, s1 = R->s;
    for (int j = 1; j < d; ++j) {
        as_pfi_xse *cur = nullptr;
        if (as_pfi_eval_xse(h, strip, s0 + (s1 - s0) * j / d, &cur) == 1)
            ++added;
    }
    return added;
}

} // namespace

namespace ks_rbf {

int solve_contacts(const as_pfi_h *h, const double Q[3], const double D[3], double uvA[2],
                   double uvB[2], double tol, double X[3])
{
    if (!h || !h->offA || !h->offB || !h->srfA || !h->srfB)
        return 0;
    // A point on both offsets is at ball distance from both surfaces, so the centre is where the
    // two offsets meet the plane. The arrays are scratch space for the iteration, while uvA and
    // uvB are handed over directly and so carry the solution back.
    double aP[3], aSu[3], aSv[3], aN[3], bP[3], bSu[3], bSv[3], bN[3];
    ks_srfd sdA{h->offA, uvA, aP, aSu, aSv, aN, nullptr, nullptr};
    ks_srfd sdB{h->offB, uvB, bP, bSu, bSv, bN, nullptr, nullptr};
    return ks_x_sspl_it(&sdA, &sdB, Q, D, X, tol);
}

int solve_section(const as_pfi_h *h, const double Q[3], const double D[3], double uvA[2],
                  double uvB[2], double tol, as_pfi_xse *out)
{
    double X[3];
    const int steps = solve_contacts(h, Q, D, uvA, uvB, tol, X);
    if (steps <= 0)
        return steps;
    for (int i = 0; i < 3; ++i)
        out->cen[i] = X[i];
    for (int i = 0; i < 2; ++i) {
        out->uvA[i] = uvA[i];
        out->uvB[i] = uvB[i];
    }
    // An offset shares its surface's parameters, so evaluating the surfaces at the solved uv gives
    // the contact points. From here on a failure leaves out partly filled, and it may be used only
    // after a positive answer.
    double SuA[3], SvA[3], NA[3], SuB[3], SvB[3], NB[3];
    if (!frame(h->srfA, uvA, out->PA, SuA, SvA, NA) || !frame(h->srfB, uvB, out->PB, SuB, SvB, NB))
        return -1;
    double c[3];
    // The centre curve lies on both offsets, whose normals follow those of the surfaces, so its
    // tangent is perpendicular to both. The order NB x NA fixes the direction of travel; parallel
    // normals give no tangent and fail.
    cross3(NB, NA, c);
    if (!unit3(c, out->tan, KS_tol_mach10))
        return -1;
    if (!scaled_direction(h->offA, uvA, out->tan, out->duvA) ||
        !scaled_direction(h->offB, uvB, out->tan, out->duvB))
        return -1;
    for (int i = 0; i < 3; ++i) {
        // The directions have unit length on the offsets, not here, so TA and TB are generally not
        // unit vectors. Around a cylinder of radius 2 with its offset at radius 3, the contact
        // moves 2/3 for each unit the centre moves.
        out->TA[i] = out->duvA[0] * SuA[i] + out->duvA[1] * SvA[i];
        out->TB[i] = out->duvB[0] * SuB[i] + out->duvB[1] * SvB[i];
    }
    return steps;
}

bool plane_frame(const ks_surface *base, PlaneFrame *pf)
{
    if (base->dim != 3 || base->mu != 1 || base->mv != 1 || base->nu != 1 || base->nv != 1 ||
        base->ratu || base->ratv)
        return false;
    const ks_snode *n00 = base->node0;
    if (!n00 || !n00->unext || !n00->vnext || !n00->unext->vnext || !base->noden)
        return false;
    const double *P00 = n00->Pw, *P10 = n00->unext->Pw, *P01 = n00->vnext->Pw,
                 *P11 = n00->unext->vnext->Pw;
    if (!P00 || !P10 || !P01 || !P11)
        return false;
    double W[3];
    for (int i = 0; i < 3; ++i) {
        pf->P00[i] = P00[i];
        pf->E[i] = P10[i] - P00[i];
        pf->F[i] = P01[i] - P00[i];
        // W is the twist of the patch, zero exactly when the fourth corner completes the
        // parallelogram.
        W[i] = P11[i] - P10[i] - P01[i] + P00[i];
    }
    pf->a = dot3(pf->E, pf->E);
    pf->b = dot3(pf->E, pf->F);
    pf->c = dot3(pf->F, pf->F);
    pf->det = pf->a * pf->c - pf->b * pf->b;
    // det / (a c) is the squared sine of the angle between the sides, so sides within about 1e-6
    // radians of parallel are refused, as is a side of zero length. The twist is compared with the
    // size of the sides, which keeps the test independent of scale.
    if (!(pf->det > 1e-12 * pf->a * pf->c) || !std::isfinite(pf->det) ||
        !(dot3(W, W) <= 1e-24 * (pf->a + pf->c)))
        return false;
    double X[3];
    cross3(pf->E, pf->F, X);
    if (!unit3(X, pf->N, KS_tol_mach10))
        return false;
    pf->u0 = *base->node0->u;
    pf->u1 = *base->noden->u;
    pf->v0 = *base->node0->v;
    pf->v1 = *base->noden->v;
    return true;
}

int guess_between(const as_pfi_xse *L, const as_pfi_xse *R, double s, double Q[3], double D[3],
                  double uvA[2], double uvB[2])
{
    const double span = R->s - L->s;
    if (!(span > 0.0))
        return -1;
    // The cubic of ks_Bez_end_dir from L's centre along its tangent to R's
    // along its tangent, three legs of one length h, worked out here rather
    // than built as a spline: this runs once per section solved.
    double SS = 0.0, DS = 0.0, DD = 0.0;
    // The middle leg has length h when |Dk + h S| = h, which squares to (SS - 1) h^2 + 2 DS h + DD
    // = 0. For centres 3 apart with both tangents along the chord, SS = 4, DS = -6 and DD = 9, so
    // 3 h^2 - 12 h + 9 = 0 gives h = 1 or 3, and 1 is taken.
    for (int k = 0; k < 3; ++k) {
        const double S = L->tan[k] + R->tan[k], Dk = L->cen[k] - R->cen[k];
        SS += S * S;
        DS += Dk * S;
        DD += Dk * Dk;
    }
    double root[2];
    const int nr = ks_quad_zero(SS - 1.0, 2.0 * DS, DD, root);
    if (nr <= 0)
        return -1;
    double h = root[0];
    // A negative root is replaced by the other, so the minimum is the smaller usable one. If both
    // are negative h stays negative and is refused below, as is the zero h of coinciding centres.
    if (nr == 2) {
        if (root[0] < 0.0)
            root[0] = root[1];
        if (root[1] < 0.0)
            root[1] = root[0];
        h = std::fmin(root[0], root[1]);
    }
    if (!(h > 0.0) || !std::isfinite(h))
        return -1;
    double C[4][3];
    for (int i = 0; i < 3; ++i) {
        C[0][i] = L->cen[i];
        C[1][i] = L->cen[i] + h * L->tan[i];
        C[2][i] = R->cen[i] - h * R->tan[i];
        C[3][i] = R->cen[i];
    }
    // s is mapped linearly to the cubic's parameter, so Q is only near the centre curve. That is
    // enough, since the solve needs just a plane that cuts the curve there and finds the true
    // centre in it.
    const double f = (s - L->s) / span, g = 1.0 - f;
    for (int i = 0; i < 3; ++i) {
        Q[i] = g * g * g * C[0][i] + 3.0 * g * g * f * C[1][i] + 3.0 * g * f * f * C[2][i] +
               f * f * f * C[3][i];
        // The derivative without its factor 3, as D is normalised below.
        D[i] = g * g * (C[1][i] - C[0][i]) + 2.0 * g * f * (C[2][i] - C[1][i]) +
               f * f * (C[3][i] - C[2][i]);
    }
    // One sum tests all three coordinates, since a NaN or an infinity in one of them carries
    // through.
    if (!std::isfinite(Q[0] + Q[1] + Q[2]) || !unit3(D, D, KS_tol_mach10))
        return -1;
    for (int i = 0; i < 2; ++i) {
        uvA[i] = L->uvA[i] + f * (R->uvA[i] - L->uvA[i]);
        uvB[i] = L->uvB[i] + f * (R->uvB[i] - L->uvB[i]);
    }
    return 0;
}

} // namespace ks_rbf

extern "C" int as_pfi_eval_xse(as_pfi_h *h, as_pfi_srf *strip, double s, as_pfi_xse **cursor)
{
    if (cursor)
        *cursor = nullptr;
    if (!h || !strip || !cursor || !strip->xse0 || strip->nxse < 1 || !std::isfinite(s))
        return -1;
    if (s < strip->smin - KS_tol_knot || s > strip->smax + KS_tol_knot)
        return -1;
    as_pfi_xse *x = strip->xse0;
    if (strip->nxse == 1) {
        // No pair to place a section in.
        *cursor = x;
        return -1;
    }
    as_pfi_xse *L = nullptr;
    // The loop stops one short of the last section, whose successor is the first again. The last
    // is still matched, through x->next.
    for (int i = 0; i < strip->nxse - 1; ++i, x = x->next) {
        // Near matches are looked for before the interval test, so that no section is placed
        // almost on top of another.
        if (std::fabs(x->s - s) <= KS_tol_knot) {
            *cursor = x;
            return 0;
        }
        if (std::fabs(x->next->s - s) <= KS_tol_knot) {
            *cursor = x->next;
            return 0;
        }
        if (s > x->s && s < x->next->s) {
            L = x;
            break;
        }
    }
    if (!L)
        return -1;
    // Solved into a local record first, so a failed solve leaves the strip untouched.
    as_pfi_xse sec{};
    if (!solve_between(h, L, L->next, s, &sec))
        return -1;
    as_pfi_xse *made = insert_after(strip, L, sec, s);
    if (!made)
        return -1;
    *cursor = made;
    return 1;
}

extern "C" int as_pfi_srf_densify(as_pfi_h *h, as_pfi_srf *strip, int mode, int *counts)
{
    if (!h || !strip || !counts || !strip->xse0 || strip->nxse < 2)
        return 0;
    const double smin = strip->smin, smax = strip->smax, len = smax - smin;
    int added = 0;
    if (mode == 1) {
        const int n = counts[0];
        // With counts[0] = 4 on a strip from 0 to 8 the places are 2, 4 and 6. A place that
        // already has a section is not counted.
        for (int k = 1; k < n; ++k) {
            as_pfi_xse *cur = nullptr;
            if (as_pfi_eval_xse(h, strip, smin + k * len / n, &cur) == 1)
                ++added;
        }
        return added;
    }
    if (mode < 2 || mode > 5)
        return 0;
    // Mode 3 divides by len, and in mode 5 a zero len would make the step b zero.
    if ((mode == 3 || mode == 5) && len < KS_tol_knot)
        return 0;
    if (mode == 5 && counts[0] <= 0)
        return 0;
    if (mode == 2 && counts[0] <= 1)
        return 0;
    // The intervals present at the start: walk them by their left section,
    // stepping over what each one gains.
    as_pfi_xse *L = strip->xse0;
    // Fixed before the loop, because each insertion raises nxse.
    const int intervals = strip->nxse - 1;
    for (int i = 0; i < intervals; ++i) {
        // R is taken before the interval is cut and remains its right end, so going on from R
        // skips the new sections.
        as_pfi_xse *R = L->next;
        const double I = R->s - L->s;
        switch (mode) {
        case 2:
            added += cut_interval(h, strip, L, R, counts[0]);
            break;
        case 3: {
            // With counts[0] = 10, an interval covering a quarter of the strip has q = 2.5 and is
            // cut into 2 parts, or into counts[1] if that is more.
            const double q = counts[0] * I / len;
            // The bound keeps the conversion within the range of int; beyond it d falls back to 0
            // and counts[1] decides.
            int d = std::isfinite(q) && q < 1e6 ? static_cast<int>(q) : 0;
            if (d < counts[1])
                d = counts[1];
            if (d > 1)
                added += cut_interval(h, strip, L, R, d);
            break;
        }
        case 4:
            added += bisect(h, strip, L, R, 0, counts[0]);
            break;
        case 5: {
            const double b = len / counts[0];
            // The added 1 rounds up, so parts come out no longer than about b. On a strip of
            // length 10 with counts[0] = 4, b is 2.5, and an interval of 6 gives q = 3.4, hence 3
            // parts of 2.
            const double q = I / b + 1.0;
            const int d = std::isfinite(q) && q < 1e6 ? static_cast<int>(q) : 0;
            if (d > 1)
                added += cut_interval(h, strip, L, R, d);
            break;
        }
        }
        L = R;
    }
    return added;
}
