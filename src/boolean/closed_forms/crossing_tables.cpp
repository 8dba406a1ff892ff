// Point tables of the closed-form face/face builders.
#include "boolean/closed_forms/crossing_tables.h"

#include <cmath>
#include <cstring>

#include "eval/surface_normals.h"
#include "core/tolerance.h"

namespace {

// Gathers the crossings of a face pair into the caller's parallel arrays and gives the ends of new
// pieces their vertex ids from them. Once ks_list_PTVid has filled the arrays, ks_xff_Vid_calc
// looks up both ends of a piece, reuses the id of a matching point and otherwise appends the end
// under a newly counted id, so that a later piece ending there finds it. Point, direction and id
// share one index and one count. Searches are linear and the first match wins.
bool finite3(const double *V)
{
    return std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2]);
}

// Squared distance below 1e-12: the same point for the builders' tables.
bool same_point(const double *A, const double *B)
{
    const double d0 = A[0] - B[0], d1 = A[1] - B[1], d2 = A[2] - B[2];
    return d0 * d0 + d1 * d1 + d2 * d2 < 1e-12;
}

// Index of the first of the n table points that is the same point as V, or -1.
int find_point(double (*P)[3], int n, const double *V)
{
    for (int i = 0; i < n; ++i)
        if (same_point(P[i], V))
            return i;
    return -1;
}

// Looks up the end point Q (tangent T) in the table or appends it with a
// new id.  False when the table is full.
bool end_id(const double *Q, const double *T, double (*P)[3], double (*D)[3], int *Vid, int *n, int cap,
            int *V_count, int *id)
{
    // The search comes before the capacity test, so a full table still answers for points it
    // already holds.
    const int k = find_point(P, *n, Q);
    if (k >= 0) {
        *id = Vid[k];
        return true;
    }
    if (*n >= cap)
        return false;
    *id = ++*V_count;
    std::memcpy(P[*n], Q, sizeof P[0]);
    std::memcpy(D[*n], T, sizeof D[0]);
    Vid[*n] = *id;
    ++*n;
    return true;
}

} // namespace

extern "C" {

int ks_eval_srf_flipn(double u, double v, ks_surface *srf, int flip, double *N)
{
    if (!N)
        return 1;
    double P[3];
    const int r = ks_eval_srf_0_n(u, v, srf, P, N);
    if (r == 0 && flip)
        for (int i = 0; i < 3; ++i)
            N[i] = -N[i];
    return r;
}

int ks_pts_fAfBxd(ks_fAfBxd *pair, double (*P)[3], int *n, int cap)
{
    if (!pair || !P || !n || !pair->ffxd)
        return 0;
    const ks_ffxd *x = pair->ffxd;
    do {
        if (find_point(P, *n, x->P) < 0) {
            // A negative count makes the search above find nothing, and this test then stops
            // before P is indexed with it.
            if (*n < 0 || *n >= cap)
                return 1;
            std::memcpy(P[*n], x->P, sizeof P[0]);
            ++*n;
        }
        x = x->next;
    } while (x && x != pair->ffxd);
    return 0;
}

int ks_list_PTVid(ks_fAfBxd *pair, double (*P)[3], double (*D)[3], int *Vid, int *n, int cap)
{
    if (!n)
        return 0;
    *n = 0;
    if (!pair || !P || !D || !Vid || !pair->ffxd)
        return 0;
    // Flags 1 and 0 turn the directions round, 1 and 1 or 0 and 0 keep them. A pair lacking a face
    // record keeps them too.
    const bool flip = pair->fA && pair->fB && ((pair->fA->flipnorm != 0) != (pair->fB->flipnorm != 0));
    const ks_ffxd *x = pair->ffxd;
    do {
        // A repeated point takes no entry (the next crossing would overwrite it).
        if (find_point(P, *n, x->P) < 0) {
            if (*n >= cap)
                return 1;
            std::memcpy(P[*n], x->P, sizeof P[0]);
            for (int i = 0; i < 3; ++i)
                D[*n][i] = flip ? -x->D[i] : x->D[i];
            Vid[*n] = x->V_id0;
            ++*n;
        }
        x = x->next;
    } while (x && x != pair->ffxd);
    return 0;
}

int ks_xff_Vid_calc(double a, double b, ks_pcrv_fn eval, void *data, double (*P)[3], double (*D)[3], int *Vid,
                    int *n, int cap, int *V_count, int *V_id0, int *V_id1)
{
    if (V_id0)
        *V_id0 = 0;
    if (V_id1)
        *V_id1 = 0;
    if (!eval || !P || !D || !Vid || !n || !V_count || !V_id0 || !V_id1 || *n < 0)
        return 1;
    // For a = 2 and b = 0 the piece runs against its parameter, so s = -1 turns both tangents into
    // the direction of travel.
    const double s = a > b ? -1.0 : 1.0;
    double Q0[3], T0[3], Q1[3], T1[3];
    // Both ends are evaluated and checked before the table is touched, so an evaluator failure
    // leaves the table and *V_count unchanged.
    if (eval(a, data, Q0, T0) != 0 || eval(b, data, Q1, T1) != 0)
        return 1;
    if (!finite3(Q0) || !finite3(T0) || !finite3(Q1) || !finite3(T1))
        return 1;
    for (int i = 0; i < 3; ++i) {
        T0[i] *= s;
        T1[i] *= s;
    }
    // Local ids keep the outputs at 0 when the start is entered but the end finds no room.
    int id0 = 0, id1 = 0;
    if (!end_id(Q0, T0, P, D, Vid, n, cap, V_count, &id0))
        return 1;
    if (!end_id(Q1, T1, P, D, Vid, n, cap, V_count, &id1))
        return 1;
    *V_id0 = id0;
    *V_id1 = id1;
    return 0;
}

double ks_ffxd_dtol(const ks_ffxd *X)
{
    double t = KS_tol_dist;
    if (!X)
        return t;
    const ks_tedge *te[2] = {X->teA, X->teB};
    for (const ks_tedge *e : te) {
        if (!e)
            continue;
        // KS_tol_dist is the floor: the edges' own tolerances can widen the result but not narrow
        // it.
        if (e->e_tol > t)
            t = e->e_tol;
        if (e->pe_tol > t)
            t = e->pe_tol;
    }
    return t;
}

void ks_rem_dup_reals(double *values, int *n)
{
    if (!values || !n || *n <= 0)
        return;
    int kept = 1;
    // The comparison is with the last kept value, not the previous one: from 0, 0.6e-7 and 1.2e-7
    // the second goes and the third stays. In unsorted input a smaller later value would be
    // dropped, since its difference is negative.
    for (int i = 1; i < *n; ++i)
        if (values[i] - values[kept - 1] > 1e-7)
            values[kept++] = values[i];
    *n = kept;
}
}
