// Areas, volumes, moments, principal axes and moments of inertia.
#include "query/integrals/mass_properties.h"

#include <cmath>

#include "numerics/matrix.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "eval/compact/compact_eval.h"
#include "query/integrals/face_integrals.h"
#include "eval/integration.h"

namespace {

// Iteration cap for the eigenvalue solve in ks_mmt_prax3_std, which passes the solver's status on
// to its caller.
constexpr int kJacobiMaxIter = 100;

// ------------------------------------------------------------ swept areas

// The cross product of the swept-area integrand: the wedge in 2-D, the
// triple product with the normal otherwise.
double cross(const double *A, const double *B, const double *N, int dim)
{
    // N is not read in this branch, so 2-D callers may pass a null normal.
    if (dim == 2)
        return A[0] * B[1] - A[1] * B[0];
    return (A[1] * B[2] - A[2] * B[1]) * N[0] + (A[2] * B[0] - A[0] * B[2]) * N[1] +
           (A[0] * B[1] - A[1] * B[0]) * N[2];
}

// Lets a 3-D spline through only with a normal, because cross dereferences N for every dimension
// except 2.
bool usable_spline(const ks_spline *bs, const double *N)
{
    return bs && bs->node0 && bs->noden && (bs->dim == 2 || (bs->dim == 3 && N));
}

// The centre of the Euclidean control points' box; false for a spline
// without points or with one that is not finite.
bool add_to_box(const ks_spline *bs, double lo[3], double hi[3], bool *first)
{
    // Grows one box over several calls: the caller sets *first once and passes the same lo, hi and
    // flag for each spline. For a 2-D spline the third coordinate is left as the caller set it.
    const int dim = bs->dim;
    for (const ks_cnode *nd = bs->node0; nd; nd = nd->next) {
        if (!nd->Pw)
            continue;
        // A rational spline (rat == -1) keeps its weight after the coordinates, which are stored
        // multiplied by it: (2, 4, 2) is the point (1, 2). A zero weight divides to an infinity or
        // a NaN and is refused by the finite test.
        const double w = bs->rat == -1 ? nd->Pw[dim] : 1.0;
        for (int k = 0; k < dim; ++k) {
            const double x = nd->Pw[k] / w;
            if (!std::isfinite(x))
                return false;
            if (*first || x < lo[k])
                lo[k] = x;
            if (*first || x > hi[k])
                hi[k] = x;
        }
        *first = false;
    }
    return !*first;
}

// Evaluates on the side that lies inside the spline: 1 at its first knot, -1 at its last.
bool spline_end(ks_spline *bs, bool at_start, double *P)
{
    double *out[1] = {P};
    const ks_cnode *nd = at_start ? bs->node0 : bs->noden;
    return nd && nd->t && ks_eval1_n(*nd->t, bs, at_start ? 1 : -1, 0, out) >= 0;
}

// What swept_fn needs for one span. M and N are borrowed and must outlive the integration; t1 is
// the span's end, where the evaluation switches to the left side so that it does not take the
// derivative of the next span.
struct SweptSpan {
    ks_spline *bs;
    const double *M, *N;
    double t1;
};

// The integrand (P - M) x P', without the factor 1/2, which swept_spline applies when it adds the
// span. A failed evaluation returns NaN, so the span cannot pass as a finite result.
double swept_fn(double t, void *data)
{
    const SweptSpan &s = *static_cast<const SweptSpan *>(data);
    double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    double *out[2] = {P, D};
    if (ks_eval1_n(t, s.bs, t >= s.t1 ? -1 : 1, 1, out) < 0)
        return NAN;
    double Q[3];
    for (int k = 0; k < s.bs->dim; ++k)
        Q[k] = P[k] - s.M[k];
    return cross(Q, D, s.N, s.bs->dim);
}

// The signed area the spline sweeps about M, span by span with tol shared
// out over the non-empty spans; *failed counts the spans that did not
// converge (or could not be evaluated).
double swept_spline(ks_spline *bs, const double *M, const double *N, double tol, int *failed)
{
    *failed = 0;
    // Counted before integrating because the tolerance is divided by it: 4 non-empty spans share
    // 1e-6 as 2.5e-7 each. Repeated knots give empty spans and take no share, so this test and the
    // one in the summing loop must agree.
    int spans = 0;
    const ks_cnode *nd = bs->node0;
    for (int k = 0; k < bs->n && nd && nd->next; ++k, nd = nd->next)
        if (nd->t && nd->next->t && *nd->next->t - *nd->t > 0.0)
            ++spans;
    if (spans == 0)
        return 0.0;
    const double span_tol = tol / spans;
    const int dim = bs->dim;
    double sum = 0.0;
    nd = bs->node0;
    for (int k = 0; k < bs->n && nd && nd->next; ++k, nd = nd->next) {
        if (!nd->t || !nd->next->t)
            continue;
        const double t0 = *nd->t, t1 = *nd->next->t;
        // Written as a negation so that a NaN length is skipped along with empty spans.
        if (!(t1 - t0 > 0.0))
            continue;
        double v = 0.0;
        if (bs->m == 1) {
            // A straight span sweeps the triangle (M, P0, P1) exactly.
            double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 0};
            double *o0[1] = {P0}, *o1[1] = {P1};
            if (ks_eval1_n(t0, bs, 1, 0, o0) < 0 || ks_eval1_n(t1, bs, -1, 0, o1) < 0) {
                ++*failed;
                continue;
            }
            for (int c = 0; c < dim; ++c) {
                P0[c] -= M[c];
                P1[c] -= M[c];
            }
            // With M = (0, 0), P0 = (1, 0) and P1 = (0, 1) this gives 1, twice the triangle's
            // area, on the same scale as the integral in the other branch.
            v = cross(P0, P1, N, dim);
        } else {
            SweptSpan s{bs, M, N, t1};
            // A span that misses its tolerance is counted and its value left out, so a sum with
            // failures covers only the remaining spans.
            if (ks_integ_fn(swept_fn, &s, t0, t1, span_tol, &v) != 0) {
                ++*failed;
                continue;
            }
        }
        if (!std::isfinite(v)) {
            ++*failed;
            continue;
        }
        sum += 0.5 * v;
    }
    return sum;
}

// 1/2 (M - R) x (E - S): moves a swept area from M to R.
double move_ref(const double *M, const double *R, const double *S, const double *E,
                const double *N, int dim)
{
    // Since (B - R) = (B - M) + (M - R), changing the reference adds a constant times the integral
    // of B', which is E - S; a closed curve needs no correction. For the segment from (1, 0) to
    // (1, 2), the area about M = (1, 1) is 0; moving to R = (0, 0) adds 1/2 (1, 1) x (0, 2) = 1,
    // the area about the origin.
    double A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
    for (int k = 0; k < dim; ++k) {
        A[k] = M[k] - R[k];
        B[k] = E[k] - S[k];
    }
    return 0.5 * cross(A, B, N, dim);
}

// The curve's splines, its box centre and end points; false for a curve
// that cannot be measured.
bool curve_frame(ks_curve *crv, const double *N, double M[3], double S[3], double E[3])
{
    if (!crv || !crv->bs0 || crv->nbs < 1)
        return false;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool first = true;
    ks_spline *bs = crv->bs0;
    // Stops at a null link or on returning to the first spline, so open chains and rings both
    // work. All splines must share one dimension, since they share one box and one cross product.
    do {
        if (!usable_spline(bs, N) || bs->dim != crv->bs0->dim || !add_to_box(bs, lo, hi, &first))
            return false;
        bs = bs->next;
    } while (bs && bs != crv->bs0);
    for (int k = 0; k < 3; ++k)
        M[k] = 0.5 * (lo[k] + hi[k]);
    // A 2-D evaluation has no third coordinate to write, yet callers copy all three.
    S[2] = E[2] = 0.0;
    // In a ring the spline before the first is the last one. Without a prev link the first spline
    // supplies both ends.
    return spline_end(crv->bs0, true, S) && spline_end(crv->bs0->prev ? crv->bs0->prev : crv->bs0,
                                                      false, E);
}

// The signed area the curve sweeps about R, or false when refused.
bool swept_curve(ks_curve *crv, const double *R, const double *N, double tol, double *area,
                 int *nfail, double S[3], double E[3])
{
    // The sweep is taken about the curve's own box centre M and then moved to R, which keeps the
    // products small when R is far away. The move uses only the overall ends S and E, so
    // consecutive splines must join: only then do their end differences add up to E - S.
    double M[3];
    *nfail = 0;
    // On refusal *area is left as it was and *nfail is 0, so each caller has to report the failure
    // itself.
    if (std::isnan(tol) || !curve_frame(crv, N, M, S, E))
        return false;
    int nbs = 0;
    ks_spline *bs = crv->bs0;
    do {
        ++nbs;
        bs = bs->next;
    } while (bs && bs != crv->bs0);
    double sum = 0.0;
    bs = crv->bs0;
    do {
        int failed = 0;
        sum += swept_spline(bs, M, N, tol / nbs, &failed);
        // Counts splines, not spans: a spline with three failed spans adds one. The area is still
        // written and true returned.
        if (failed)
            ++*nfail;
        bs = bs->next;
    } while (bs && bs != crv->bs0);
    *area = sum + move_ref(M, R, S, E, N, crv->bs0->dim);
    return true;
}

// Surface point and first partials; false when they cannot be evaluated.
bool surface_frame(ks_surface *srf, const double *uv, double *P, double *Su, double *Sv)
{
    if (!srf || srf->dim != 3)
        return false;
    double *out[3] = {P, Su, Sv};
    return ks_eval2_n(uv[0], uv[1], srf, 0, 1, out) >= 0;
}

} // namespace

extern "C" {

// Principal axes and moments about Q from the ten moments M taken about P, in the order
// ks_mp_stdmmt_vol_fn writes them. The moments are shifted to Q, assembled into the inertia matrix
// and diagonalised. Shift example: mass 2 at x = 1 has M[1] = 2 and M[4] = 2, and dx = 1 gives xx
// = 2 - 4 + 2 = 0.
void ks_mmt_prax3_std(const double *M, const double *P, const double *Q, double tol, double *A1,
                      double *A2, double *A3, double *I1, double *I2, double *I3, int *status)
{
    const double m = M[0];
    const double dx = Q[0] - P[0], dy = Q[1] - P[1], dz = Q[2] - P[2];
    // Second moments about Q.
    const double xx = M[4] - 2.0 * dx * M[1] + dx * dx * m;
    const double yy = M[5] - 2.0 * dy * M[2] + dy * dy * m;
    const double zz = M[6] - 2.0 * dz * M[3] + dz * dz * m;
    const double yz = M[7] - dy * M[3] - dz * M[2] + dy * dz * m;
    const double xz = M[8] - dx * M[3] - dz * M[1] + dx * dz * m;
    const double xy = M[9] - dx * M[2] - dy * M[1] + dx * dy * m;

    // The diagonal holds sums of the two other squares and the products enter negated. T, V and F
    // are row pointers into these flat arrays.
    double Tb[9] = {yy + zz, -xy, -xz, -xy, xx + zz, -yz, -xz, -yz, xx + yy};
    double Vb[9], Fb[9];
    double *T[3] = {Tb, Tb + 3, Tb + 6};
    double *V[3] = {Vb, Vb + 3, Vb + 6};
    double *F[3] = {Fb, Fb + 3, Fb + 6};
    ks_M_eigen_jacobi(T, V, 3, kJacobiMaxIter, tol, status);

    // Rows of F are the eigenvectors (the columns of V).
    ks_M_trp(V, 3, 3, F);
    int perm[3], sign[3];
    ks_M_axis_rot_min(F, perm, sign);
    double *axes[3] = {A1, A2, A3};
    double *moments[3] = {I1, I2, I3};
    bool finite = true;
    for (int a = 0; a < 3; ++a) {
        // Axis and moment are both read through the same index e, which keeps each moment with its
        // own axis after the reordering.
        const int e = perm[a];
        for (int c = 0; c < 3; ++c) {
            axes[a][c] = sign[a] * F[e][c];
            finite = finite && std::isfinite(axes[a][c]);
        }
        *moments[a] = T[e][e];
        finite = finite && std::isfinite(T[e][e]);
    }
    // A rotation zeroes its element even when it is not a number, so a
    // non-finite record would otherwise come out as converged.
    if (!finite)
        *status = 1;
}

// Unsigned area swept about the centre of the spline's box, which for a simple closed planar
// spline is the area enclosed. Opposite-signed parts cancel before the absolute value. *nfail
// counts spans here, or is 1 when the input is refused.
void ks_area_bs(ks_spline *bs, const double *N, double tol, double *area, int *nfail)
{
    if (area)
        *area = 0.0;
    if (nfail)
        *nfail = 0;
    if (!area || !nfail)
        return;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool first = true;
    if (std::isnan(tol) || !usable_spline(bs, N) || !add_to_box(bs, lo, hi, &first)) {
        *nfail = 1;
        return;
    }
    double M[3];
    for (int k = 0; k < 3; ++k)
        M[k] = 0.5 * (lo[k] + hi[k]);
    *area = std::fabs(swept_spline(bs, M, N, tol, nfail));
}

// Adds the signed area to *sum without clearing it, so the caller must initialise it and can
// accumulate several curves about one R. A refused curve leaves *sum unchanged.
void ks_area_crv_pt(ks_curve *crv, const double *R, const double *N, double tol, double *sum,
                    int *nfail)
{
    if (nfail)
        *nfail = 0;
    if (!sum || !nfail)
        return;
    double a = 0.0, S[3], E[3];
    if (!R || !swept_curve(crv, R, N, tol, &a, nfail, S, E)) {
        *nfail = 1;
        return;
    }
    *sum += a;
}

void ks_area_crv(ks_curve *crv, const double *N, double tol, double *area, int *nfail)
{
    if (area)
        *area = 0.0;
    if (nfail)
        *nfail = 0;
    if (!crv || !area || !nfail)
        return;
    double M[3], S[3], E[3];
    if (!curve_frame(crv, N, M, S, E)) {
        *nfail = 1;
        return;
    }
    double sum = 0.0;
    // swept_curve derives the same centre again, so with R = M its change of reference adds
    // nothing.
    ks_area_crv_pt(crv, M, N, tol, &sum, nfail);
    *area = std::fabs(sum);
}

void ks_area_crvl(ks_crvs_list *list, const double *N, double tol, double *area, int *nfail)
{
    if (area)
        *area = 0.0;
    if (nfail)
        *nfail = 0;
    if (!list || !area || !nfail || !list->crvs0 || list->n < 1)
        return;
    ks_curve *c0 = list->crvs0->crv;
    if (!c0 || !c0->bs0 || !c0->bs0->node0 || !c0->bs0->node0->Pw || std::isnan(tol)) {
        *nfail = 1;
        return;
    }
    const ks_spline *b0 = c0->bs0;
    const double w = b0->rat == -1 ? b0->node0->Pw[b0->dim] : 1.0;
    // All curves must be swept about one common point for their areas to add up. The first control
    // point of the first curve serves, divided by its weight when rational.
    double R[3] = {0, 0, 0};
    for (int k = 0; k < b0->dim && k < 3; ++k)
        R[k] = b0->node0->Pw[k] / w;
    const double share = tol / list->n;
    double sum = 0.0, prev_end[3] = {0, 0, 0};
    bool first = true;
    int failed_curves = 0;
    for (ks_crvs *cell = list->crvs0; cell; cell = cell->next) {
        double a = 0.0, S[3], E[3];
        int f = 0;
        // The dimension is compared only after a successful sweep, which has already ruled out a
        // null curve. A refusal drops the partial sum and counts the refused curve on top of those
        // that failed before it.
        if (!swept_curve(cell->crv, R, N, share, &a, &f, S, E) || cell->crv->dim != b0->dim) {
            *nfail = failed_curves + 1;
            *area = 0.0;
            return;
        }
        // The running sum is negated, not the new curve, and the final absolute value removes the
        // overall sign. With loop areas a, b, c and the second curve reversed: a, then -a - b,
        // then at the next mismatch a + b + c. A reversed first curve is handled the same way.
        if (!first) {
            double d2 = 0.0;
            for (int k = 0; k < b0->dim; ++k)
                d2 += (S[k] - prev_end[k]) * (S[k] - prev_end[k]);
            // Stored against the loop's direction: it then counts negatively.
            if (!(std::sqrt(d2) <= KS_tol_dist))
                sum = -sum;
        }
        sum += a;
        if (f)
            ++failed_curves;
        for (int k = 0; k < 3; ++k)
            prev_end[k] = E[k];
        first = false;
        // The cells may form a ring, which the loop's null test alone would never leave.
        if (cell->next == list->crvs0)
            break;
    }
    *area = std::fabs(sum);
    *nfail = failed_curves;
}

// data is the address of a surface pointer, not the surface itself, so the pointer can be filled
// in after the integration call is set up, as ks_mp_area_fac needs. The value is the length of Su
// x Sv, the area element, which is 0 where the partials are parallel.
double ks_area_srf_fn(const double *uv, void *data)
{
    ks_surface *srf = data ? *static_cast<ks_surface **>(data) : nullptr;
    double P[3], Su[3], Sv[3];
    if (!uv || !surface_frame(srf, uv, P, Su, Sv))
        return NAN;
    const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// The integrand (P - P0) . (Su x Sv). By the divergence theorem its integral over a closed,
// outward-oriented surface is three times the volume, and no 1/3 is applied here: a unit cube with
// P0 at a corner gives 0 on the three faces through it and 1 on each other face, 3 in all.
double ks_vol_srf_fn(const double *uv, void *data)
{
    const ks_vol_srf_data *d = static_cast<const ks_vol_srf_data *>(data);
    double P[3], Su[3], Sv[3];
    if (!uv || !d || !surface_frame(d->srf, uv, P, Su, Sv))
        return NAN;
    const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    return (P[0] - d->P0[0]) * n[0] + (P[1] - d->P0[1]) * n[1] + (P[2] - d->P0[2]) * n[2];
}

// Ten moment integrands, each a monomial about P0 times the volume integrand. Over a closed
// outward surface the integrals are 3, 4 and 5 times the solid's moments of degree 0, 1 and 2, and
// those divisors are not applied here. For the unit cube about a corner the x entry integrates to
// 1 + 1/2 + 1/2 = 2, and 2 / 4 = 1/2 is the first moment.
int ks_mp_stdmmt_vol_fn(const double *uv, void *data, double *out)
{
    if (!out)
        return 1;
    const ks_vol_srf_data *d = static_cast<const ks_vol_srf_data *>(data);
    double P[3], Su[3], Sv[3];
    if (!uv || !d || !surface_frame(d->srf, uv, P, Su, Sv)) {
        // Every component is set, so a caller that ignores the return code still gets no usable
        // number.
        for (int c = 0; c < 10; ++c)
            out[c] = NAN;
        return 1;
    }
    const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double x = P[0] - d->P0[0], y = P[1] - d->P0[1], z = P[2] - d->P0[2];
    const double e = x * n[0] + y * n[1] + z * n[2];
    const double m[10] = {1, x, y, z, x * x, y * y, z * z, y * z, x * z, x * y};
    for (int c = 0; c < 10; ++c)
        out[c] = m[c] * e;
    return 0;
}

int ks_area_srf(ks_surface *srf, double tol, double *area)
{
    if (area)
        *area = 0.0;
    if (!srf || !area)
        return 1;
    // ks_area_srf_fn reads through a pointer to a surface pointer, so it gets the address of this
    // local copy.
    ks_surface *slot = srf;
    return ks_intgr_srf(srf, ks_area_srf_fn, &slot, tol, area);
}

// The result is signed and relative to P0: reversing the surface's normal negates it. Like its
// integrand, it carries no factor 1/3.
int ks_vol_srfs(ks_surface *srf, const double *P0, double tol, double *value)
{
    if (value)
        *value = 0.0;
    if (!srf || !P0 || !value)
        return 1;
    ks_vol_srf_data d{srf, {P0[0], P0[1], P0[2]}};
    return ks_intgr_srf(srf, ks_vol_srf_fn, &d, tol, value);
}

int ks_mp_area_fac(ks_face *face, double abs_tol, double rel_tol, double *area, double *err)
{
    // ks_integ_face writes the face's surface into the slot the integrand
    // reads before it integrates.
    ks_surface *slot = nullptr;
    // orient is 0, so a face with flipnorm set does not have its area negated.
    return ks_integ_face(face, ks_area_srf_fn, &slot, &slot, abs_tol, rel_tol, 0, area, err);
}

} // extern "C"
