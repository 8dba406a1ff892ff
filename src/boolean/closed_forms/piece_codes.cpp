// Tangency and side codes of an intersection piece.
#include "boolean/closed_forms/piece_codes.h"

#include <cmath>

#include "boolean/closed_forms/crossing_tables.h"
#include "object/parametric/parametric.h"
#include "query/point_on/point_on_surface.h"

namespace {

// Works out how two faces meet along an intersection piece: whether they are tangent at its ends
// and middle, and which side code each side gets. The two entry points differ in where the piece
// comes from, a spline or an evaluator callback. Both sample start, middle and end, keep the
// middle tangent and pass them to one shared routine, which inverts the points on both surfaces
// and compares the normals there. *err is only ever set, not cleared, so the caller must zero it
// beforehand.
const double kInvTol = 1e-7; // point inversion and normal-parallel tolerance

bool finite3(const double *V)
{
    return std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2]);
}

// Tangency code of the two normals: 1, -1 or 0.
int tan_code(double c)
{
    // For unit normals c is the cosine of their angle, about 1 - x * x / 2 for a small angle x, so
    // 1e-7 admits roughly 4.5e-4 radians.
    if (std::fabs(c - 1.0) <= kInvTol)
        return 1;
    if (std::fabs(c + 1.0) <= kInvTol)
        return -1;
    return 0;
}

double dot3(const double *A, const double *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

// Codes from the three points Q[0..2] (start, middle, end) and the middle
// tangent T.  stop_on_err: the first inversion that sets *err ends with 0.
int codes(double Q[3][3], const double *T, ks_face *faceA, ks_face *faceB, bool stop_on_err, int *ff_tan0,
          int *ff_tan1, int *lhs, int *rhs, int *tangent, int *err)
{
    ks_surface *sA = faceA->srf, *sB = faceB->srf;
    double uvA[3][2], uvB[3][2];
    for (int k = 0; k < 3; ++k) {
        int e = 0;
        ks_pt_on_srf(sA, Q[k], &uvA[k][0], &uvA[k][1], kInvTol, &e);
        // Without stop_on_err the flag is recorded and the work goes on with the uv the inversion
        // left; a later failure replaces the flag.
        if (e) {
            *err = e;
            if (stop_on_err)
                return 0;
        }
        e = 0;
        ks_pt_on_srf(sB, Q[k], &uvB[k][0], &uvB[k][1], kInvTol, &e);
        if (e) {
            *err = e;
            if (stop_on_err)
                return 0;
        }
    }
    double c[3];
    double NAm[3] = {0, 0, 0}, NBm[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        double NA[3], NB[3];
        if (ks_eval_srf_flipn(uvA[k][0], uvA[k][1], sA, 0, NA) != 0 ||
            ks_eval_srf_flipn(uvB[k][0], uvB[k][1], sB, 0, NB) != 0 || !finite3(NA) || !finite3(NB)) {
            // An inversion flag set earlier is kept, as it tells more than the general 1.
            if (!*err)
                *err = 1;
            return 0;
        }
        c[k] = dot3(NA, NB);
        if (k == 1)
            for (int i = 0; i < 3; ++i) {
                NAm[i] = NA[i];
                NBm[i] = NB[i];
            }
    }
    *ff_tan0 = tan_code(c[0]);
    *ff_tan1 = tan_code(c[2]);
    // The end codes are already stored here, so they hold for a tangent piece too, while *lhs and
    // *rhs stay untouched.
    if (tan_code(c[1]) != 0) {
        *tangent = 1;
        return 0;
    }
    *tangent = 0;
    // X is NB x T. With NA = (1,0,0), NB = (0,1,0) and T = (0,0,1) it is (1,0,0), the product with
    // NA is 1, and the codes become 1 and -1. Reversing T swaps them.
    const double X[3] = {NBm[1] * T[2] - NBm[2] * T[1], NBm[2] * T[0] - NBm[0] * T[2],
                         NBm[0] * T[1] - NBm[1] * T[0]};
    if (dot3(NAm, X) > 0.0) {
        *lhs = 1;
        *rhs = -1;
    } else {
        *lhs = -1;
        *rhs = 1;
    }
    return 1;
}

bool faces_ok(const ks_face *a, const ks_face *b) { return a && b && a->srf && b->srf; }

} // namespace

extern "C" {

int ks_xff_spx_data(ks_spline *spl, ks_face *faceA, ks_face *faceB, int *ff_tan0, int *ff_tan1, int *lhs,
                    int *rhs, int *tangent, int *err)
{
    // The dimension must be 3 because the point and tangent buffers hold three coordinates.
    if (!spl || !spl->node0 || !spl->noden || !spl->node0->t || !spl->noden->t || !faces_ok(faceA, faceB) ||
        spl->dim != 3) {
        *err = 1;
        return 0;
    }
    const double t0 = *spl->node0->t, t1 = *spl->noden->t;
    const double ts[3] = {t0, 0.5 * (t0 + t1), t1};
    double Q[3][3], T[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        double D[3];
        if (ks_eval1_1(ts[k], reinterpret_cast<ks_ob *>(spl), Q[k], D) < 0 || !finite3(Q[k]) || !finite3(D)) {
            *err = 1;
            return 0;
        }
        if (k == 1)
            for (int i = 0; i < 3; ++i)
                T[i] = D[i];
    }
    return codes(Q, T, faceA, faceB, true, ff_tan0, ff_tan1, lhs, rhs, tangent, err);
}

int ks_xff_edge_data(double a, double b, ks_pcrv_fn eval, void *data, ks_face *faceA, ks_face *faceB,
                     int *ff_tan0, int *ff_tan1, int *lhs, int *rhs, int *tangent, int *err)
{
    if (!eval || !faces_ok(faceA, faceB) || !std::isfinite(a) || !std::isfinite(b)) {
        *err = 1;
        return 0;
    }
    const double ts[3] = {a, 0.5 * (a + b), b};
    double Q[3][3], T[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        double D[3];
        if (eval(ts[k], data, Q[k], D) != 0 || !finite3(Q[k]) || !finite3(D)) {
            *err = 1;
            return 0;
        }
        // When a > b the piece runs against the evaluator's parameter, so the tangent is turned to
        // follow the piece; otherwise the side codes would come out swapped.
        if (k == 1)
            for (int i = 0; i < 3; ++i)
                T[i] = a > b ? -D[i] : D[i];
    }
    return codes(Q, T, faceA, faceB, false, ff_tan0, ff_tan1, lhs, rhs, tangent, err);
}
}
