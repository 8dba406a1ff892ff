/*
 * Builds a bicubic surface that bridges two surfaces between a 2-D rail curve on each. Two rail
 * records and one blend record form a span set: the rail records supply position, tangent and
 * cross direction at the ends of their pieces, and the blend record turns an accepted pair of
 * pieces into control-point rows. Splits halve the rail ranges, while the blend records share one
 * row store owned by the top one, so the surface must be made before the set is cleaned up. Rows
 * are simply appended, so pieces have to be accepted in rising parameter order.
 */
#include "surface/blends/rail_blend.h"

#include <cmath>
#include <cstring>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/array_layouts.h"
#include "object/parametric/parametric.h"
#include "surface/blends/span_refinement.h"
#include "surface/elementary/spline_chain_internal.h"

namespace {

// One rail over one parameter range.  The end data belong to the caller's
// block (top records) or to the parent record (halves), so a parent must
// outlive its halves; the midpoint data belong to the record.
struct RailSpan {
    // Both record types begin with op, and ks_set_span is handed just the record pointer, so keep
    // op as the first member.
    ks_span_fn op;
    double t_start, t_mid, t_end;
    const double *P_start, *P_end, *T_start, *T_end, *X_start, *X_end;
    const double *uv_start, *uv_end, *duv_start, *duv_end;
    ks_surface *srf;
    ks_spline *rail;
    double tol;
    // Filled by the PREPARE step. After a split both halves point into these arrays, so preparing
    // the parent again would move the end they share.
    double uv_mid[2], duv_mid[2], P_mid[3], T_mid[3], X_mid[3];
};

// The cubic cross-sections gathered so far, four 3-D points a row, and one
// v knot a row after two leading copies of the start value.
struct Rows {
    double *rows;  // capacity rows of 12 doubles
    double *knots; // capacity + 2 values
    int count, capacity;
};

// Emits strips instead of describing a curve: rail_a and rail_b index the rail records in the same
// set, and acc is shared with the records split from this one.
struct BlendSpan {
    ks_span_fn op;
    Rows *acc;
    int rail_a, rail_b;
    // Set in the top record alone. The owner releases acc when it is freed, so a second owner
    // would free the rows twice.
    int owner;
    int flip1, flip2;
    void *data;
};

// The first strip takes four rows and each later one three, so 84 strips (253 rows) fit before
// blend_accept has to call grow.
const int kStartRows = 256;

// No constructor runs, so T must stay plain data. The zero fill matters: new_rows relies on it for
// a count of 0.
template <class T> T *alloc_one()
{
    T *p = static_cast<T *>(ks_al_mem(sizeof(T)));
    if (p)
        std::memset(static_cast<void *>(p), 0, sizeof(T));
    return p;
}

// The size handed back comes from T, so p must have the type it was allocated with.
template <class T> void free_one(T *p)
{
    void *v = p;
    if (v)
        ks_dal_mem(&v, sizeof(T));
}

double *alloc_doubles(int n) { return static_cast<double *>(ks_al_mem(sizeof(double) * n)); }

void free_doubles(double *p, int n)
{
    void *v = p;
    if (v)
        ks_dal_mem(&v, sizeof(double) * n);
}

// Copes with a store whose arrays are partly missing. The sizes are worked out from capacity,
// which is why new_rows sets it before allocating.
void free_rows(Rows *acc)
{
    if (!acc)
        return;
    free_doubles(acc->rows, 12 * acc->capacity);
    free_doubles(acc->knots, acc->capacity + 2);
    free_one(acc);
}

Rows *new_rows(double start)
{
    Rows *acc = alloc_one<Rows>();
    if (!acc)
        return nullptr;
    acc->capacity = kStartRows;
    acc->rows = alloc_doubles(12 * kStartRows);
    acc->knots = alloc_doubles(kStartRows + 2);
    if (!acc->rows || !acc->knots) {
        free_rows(acc);
        return nullptr;
    }
    // The first put_row adds the third copy of the start value. A single strip from 0 to 0.5 thus
    // ends with knots 0, 0, 0, 0.5, 0.5, 0.5 for its four rows.
    acc->knots[0] = acc->knots[1] = start;
    return acc;
}

// Doubles both arrays; false (the rows unchanged) without memory.
bool grow(Rows *acc)
{
    const int cap = 2 * acc->capacity;
    double *rows = alloc_doubles(12 * cap);
    double *knots = rows ? alloc_doubles(cap + 2) : nullptr;
    if (!rows || !knots) {
        free_doubles(rows, 12 * cap);
        return false;
    }
    std::memcpy(rows, acc->rows, sizeof(double) * 12 * acc->count);
    std::memcpy(knots, acc->knots, sizeof(double) * (acc->count + 2));
    // The old arrays are released by their old sizes, so capacity may change only afterwards.
    free_doubles(acc->rows, 12 * acc->capacity);
    free_doubles(acc->knots, acc->capacity + 2);
    acc->rows = rows;
    acc->knots = knots;
    acc->capacity = cap;
    return true;
}

double norm3(const double *V) { return std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]); }

double dist3(const double *P, const double *Q)
{
    const double D[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
    return norm3(D);
}

// |X|, or |Y| when X is shorter than the distance tolerance, or 1 when both are.
double cross_length(const double *X, const double *Y)
{
    const double x = norm3(X);
    if (!(x < KS_tol_dist))
        return x;
    const double y = norm3(Y);
    return y < KS_tol_dist ? 1.0 : y;
}

// The rail's data at t: parameter point and derivative, surface point,
// tangent along the rail and cross direction.  False when an evaluation fails.
bool rail_data(ks_surface *srf, ks_spline *rail, double t, double *uv, double *duv, double *P,
               double *T, double *X)
{
    if (ks_eval1_1(t, reinterpret_cast<ks_ob *>(rail), uv, duv) < 0)
        return false;
    double Su[3], Sv[3], N[3];
    if (ks_eval2_1normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(srf), 1, P, Su, Sv, N) < 0)
        return false;
    // X maps the rail derivative turned by a right angle in the parameter plane, (dv, -du),
    // through the partials. For duv = (1, 0), T is Su and X is -Sv. X is tangent to the surface
    // but need not be perpendicular to T in space.
    for (int k = 0; k < 3; ++k) {
        T[k] = duv[0] * Su[k] + duv[1] * Sv[k];
        X[k] = duv[1] * Su[k] - duv[0] * Sv[k];
    }
    return true;
}

// Handles one rail record. PREPARE must come before TEST and SPLIT, which both read the midpoint
// data. ACCEPT has nothing to do because the blend record writes the output.
int rail_op(int code, ks_generic_span *set, int index, void **left, void **right)
{
    RailSpan *r = static_cast<RailSpan *>(set->span[index]);
    switch (code) {
    case KS_SPAN_ACCEPT:
        return 1;
    case KS_SPAN_PREPARE:
        r->t_mid = 0.5 * (r->t_start + r->t_end);
        return rail_data(r->srf, r->rail, r->t_mid, r->uv_mid, r->duv_mid, r->P_mid, r->T_mid,
                         r->X_mid)
                   ? 1
                   : 0;
    case KS_SPAN_TEST: {
        // The cubic Hermite prediction of the midpoint from the end data.
        const double h = (r->t_end - r->t_start) / 16.0;
        double Q[3];
        for (int k = 0; k < 3; ++k)
            Q[k] = 0.5 * (r->P_start[k] + r->P_end[k]) + h * (r->T_start[k] - r->T_end[k]);
        return ks_q_dist(Q, r->P_mid, r->tol, 3);
    }
    case KS_SPAN_FREE:
        free_one(r);
        return 1;
    case KS_SPAN_SPLIT: {
        RailSpan *a = alloc_one<RailSpan>();
        RailSpan *b = a ? alloc_one<RailSpan>() : nullptr;
        if (!a || !b) {
            free_one(a);
            return 0;
        }
        *a = *r;
        *b = *r;
        // A range 0 to 1 becomes 0 to 0.5 and 0.5 to 1. The copied t_mid is still 0.5 in both
        // halves until each is prepared.
        a->t_end = r->t_mid;
        a->P_end = r->P_mid;
        a->T_end = r->T_mid;
        a->X_end = r->X_mid;
        a->uv_end = r->uv_mid;
        a->duv_end = r->duv_mid;
        b->t_start = r->t_mid;
        b->P_start = r->P_mid;
        b->T_start = r->T_mid;
        b->X_start = r->X_mid;
        b->uv_start = r->uv_mid;
        b->duv_start = r->duv_mid;
        *left = a;
        *right = b;
        return 1;
    }
    default:
        return 0;
    }
}

void put_row(Rows *acc, const double *A0, const double *A1, const double *B1, const double *B0,
             double knot)
{
    double *row = acc->rows + 12 * acc->count;
    for (int k = 0; k < 3; ++k) {
        row[k] = A0[k];
        row[3 + k] = A1[k];
        row[6 + k] = B1[k];
        row[9 + k] = B0[k];
    }
    acc->knots[acc->count + 2] = knot;
    ++acc->count;
}

// One Bezier strip from the pieces of the two rails in set.
int blend_accept(const BlendSpan *b, ks_generic_span *set)
{
    const RailSpan *A = static_cast<const RailSpan *>(set->span[b->rail_a]);
    const RailSpan *B = static_cast<const RailSpan *>(set->span[b->rail_b]);
    Rows *acc = b->acc;
    // Growing before the first put_row means that a failed allocation leaves no partial strip
    // behind.
    if (acc->count + 3 >= acc->capacity && !grow(acc))
        return 0;

    const double gs = dist3(A->P_start, B->P_start);
    const double ge = dist3(A->P_end, B->P_end);
    // D is the mean parameter length of the two pieces and equals the strip's knot interval:
    // pieces 0 to 1 and 0 to 2 give knots 0 and 1.5 and D = 1.5.
    const double D = ((A->t_end + B->t_end) - (A->t_start + B->t_start)) / 2.0;
    const double s1 = b->flip1 ? -1.0 : 1.0, s2 = b->flip2 ? -1.0 : 1.0;
    // Scales X so that the inner control point lies a third of the gap from its rail. With a gap
    // of 6 and |X| = 2 the factor is 3, and a third of it times X is an offset of length 2.
    const double a1s = s1 * gs / cross_length(A->X_start, A->X_end);
    const double a1e = s1 * ge / cross_length(A->X_end, A->X_start);
    const double a2s = s2 * gs / cross_length(B->X_start, B->X_end);
    const double a2e = s2 * ge / cross_length(B->X_end, B->X_start);

    double s[4][3], e[4][3];
    for (int k = 0; k < 3; ++k) {
        s[0][k] = A->P_start[k];
        s[1][k] = A->P_start[k] + (a1s / 3.0) * A->X_start[k];
        // Subtracted because this handle runs back from the end of the cross-section; unflipped,
        // both cross directions point from rail A towards rail B.
        s[2][k] = B->P_start[k] - (a2s / 3.0) * B->X_start[k];
        s[3][k] = B->P_start[k];
        e[0][k] = A->P_end[k];
        e[1][k] = A->P_end[k] + (a1e / 3.0) * A->X_end[k];
        e[2][k] = B->P_end[k] - (a2e / 3.0) * B->X_end[k];
        e[3][k] = B->P_end[k];
    }
    // Later strips start from the end row that the previous strip left, so only the first one
    // writes its start row.
    if (acc->count == 0)
        put_row(acc, s[0], s[1], s[2], s[3], (A->t_start + B->t_start) / 2.0);

    const double knot = (A->t_end + B->t_end) / 2.0;
    double ms[4][3], me[4][3];
    for (int i = 0; i < 4; ++i) {
        // Each control point moves along the tangent of the rail on its own side, which gives the
        // two inner rows of a cubic Bezier in v.
        const double *Ts = i < 2 ? A->T_start : B->T_start;
        const double *Te = i < 2 ? A->T_end : B->T_end;
        for (int k = 0; k < 3; ++k) {
            ms[i][k] = s[i][k] + (D / 3.0) * Ts[k];
            me[i][k] = e[i][k] - (D / 3.0) * Te[k];
        }
    }
    // Three rows with the same knot make it a triple knot, so each strip stays a separate Bezier
    // piece.
    put_row(acc, ms[0], ms[1], ms[2], ms[3], knot);
    put_row(acc, me[0], me[1], me[2], me[3], knot);
    put_row(acc, e[0], e[1], e[2], e[3], knot);
    return 1;
}

// Handles the blend record. It has no test of its own, so the rails alone decide where to refine.
int blend_op(int code, ks_generic_span *set, int index, void **left, void **right)
{
    BlendSpan *b = static_cast<BlendSpan *>(set->span[index]);
    switch (code) {
    case KS_SPAN_ACCEPT:
        return blend_accept(b, set);
    case KS_SPAN_PREPARE:
    case KS_SPAN_TEST:
        return 1;
    case KS_SPAN_FREE:
        if (b->owner)
            free_rows(b->acc);
        free_one(b);
        return 1;
    case KS_SPAN_SPLIT: {
        BlendSpan *l = alloc_one<BlendSpan>();
        BlendSpan *r = l ? alloc_one<BlendSpan>() : nullptr;
        if (!l || !r) {
            free_one(l);
            return 0;
        }
        *l = *b;
        // Cleared before the second copy is taken, so neither half owns the rows.
        l->owner = 0;
        *r = *l;
        *left = l;
        *right = r;
        return 1;
    }
    default:
        return 0;
    }
}

// The top record of a rail over its whole domain; its end data go into
// ends (26 doubles).  Null when an evaluation fails or without memory.
RailSpan *top_rail(ks_surface *srf, ks_spline *rail, double tol, double *ends)
{
    double *P_s = ends, *P_e = ends + 3, *T_s = ends + 6, *T_e = ends + 9, *X_s = ends + 12,
           *X_e = ends + 15, *uv_s = ends + 18, *uv_e = ends + 20, *duv_s = ends + 22,
           *duv_e = ends + 24;
    const double t0 = *rail->node0->t, t1 = *rail->noden->t;
    // Both ends are evaluated before the record is allocated, so a failure here has nothing to
    // release.
    if (!rail_data(srf, rail, t0, uv_s, duv_s, P_s, T_s, X_s) ||
        !rail_data(srf, rail, t1, uv_e, duv_e, P_e, T_e, X_e))
        return nullptr;
    RailSpan *r = alloc_one<RailSpan>();
    if (!r)
        return nullptr;
    r->op = rail_op;
    r->t_start = t0;
    r->t_mid = 0.5 * (t0 + t1);
    r->t_end = t1;
    r->P_start = P_s;
    r->P_end = P_e;
    r->T_start = T_s;
    r->T_end = T_e;
    r->X_start = X_s;
    r->X_end = X_e;
    r->uv_start = uv_s;
    r->uv_end = uv_e;
    r->duv_start = duv_s;
    r->duv_end = duv_e;
    r->srf = srf;
    r->rail = rail;
    r->tol = tol;
    return r;
}

// Dimension 3 is required because rail_data evaluates into arrays of three doubles.
bool usable_surface(const ks_surface *s)
{
    return s && s->id == KS_SURFACE_ID && s->dim == 3 && s->node0 && s->noden;
}

// A 2-D spline with finite knots and control points over a proper domain:
// a rail point that is not finite would reach the surface's span search.
bool usable_rail(const ks_spline *bs)
{
    if (!bs || bs->id != KS_SPLINE_ID || bs->dim != 2 || !bs->node0 || !bs->noden ||
        !bs->node0->t || !bs->noden->t || !(*bs->node0->t < *bs->noden->t))
        return false;
    return ks::spline_chain_finite(bs);
}

} // namespace

// In the result u runs across from rail1 to rail2 and v along the rails, on the mean of their
// parameters. A non-zero flip reverses the cross direction on that side. Answers null for unusable
// input, a failed evaluation or lack of memory.
ks_surface *ks_srf_rail_blend(ks_surface *srf1, ks_surface *srf2, ks_spline *rail1,
                              ks_spline *rail2, int flip1, int flip2, double tol, void *data)
{
    if (!usable_surface(srf1) || !usable_surface(srf2) || !usable_rail(rail1) ||
        !usable_rail(rail2) || !std::isfinite(tol))
        return nullptr;

    ks_generic_span *set = ks_bld_generic_span(3);
    if (!set)
        return nullptr;
    // The top rail records point into this local block, so the set must be cleaned up before the
    // function returns.
    double ends[2][26];
    RailSpan *a = top_rail(srf1, rail1, tol, ends[0]);
    ks_set_span(set, 0, a);
    RailSpan *b = a ? top_rail(srf2, rail2, tol, ends[1]) : nullptr;
    ks_set_span(set, 1, b);
    Rows *acc = b ? new_rows((*rail1->node0->t + *rail2->node0->t) / 2.0) : nullptr;
    BlendSpan *blend = acc ? alloc_one<BlendSpan>() : nullptr;
    if (!blend) {
        // No blend record owns the rows yet, so the cleanup of the set would not release them.
        free_rows(acc);
        ks_generic_cleanup(set);
        return nullptr;
    }
    blend->op = blend_op;
    blend->acc = acc;
    blend->rail_a = 0;
    blend->rail_b = 1;
    blend->owner = 1;
    blend->flip1 = flip1;
    blend->flip2 = flip2;
    blend->data = data;
    ks_set_span(set, 2, blend);

    ks_surface *srf = nullptr;
    // One strip gives four rows, the least a cubic needs. Two strips give 7 rows, 9 knots and 4
    // spans, two of them of zero length at the triple knot.
    if (ks_generic_span_span(set) == 0 && acc->count >= 4) {
        static const double uknots[6] = {0, 0, 0, 1, 1, 1};
        int status = 0;
        srf = ks_srf_array(3, 1, uknots, 3, acc->count - 3, acc->knots, 3, 12, acc->rows, 3, 0,
                           &status);
    }
    ks_generic_cleanup(set);
    return srf;
}
