// Global cubic interpolation of a point list and Hermite interpolation of
// values and derivatives at knots.
#include "curve/fitting/cubic_interp.h"

#include <cmath>
#include <cstdint>

#include "curve/records/curve_records.h"
#include "curve/records/curve_records_internal.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "eval/spline_knots.h"
#include "curve/fitting/cubic_interpolation.h"
#include "curve/conics/point_sets.h"
#include "numerics/vector.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/generic.h"

namespace {

// Number of cells in the chain from cp1, stopping at max + 1 or at a return
// to the first cell.
long long chain_length(const ks_cpoint *first, long long max)
{
    // Stopping at max + 1 keeps a chain that loops back somewhere other than its first cell from
    // running forever. Callers compare the result with the number of points they need, so a longer
    // list also passes.
    long long count = 0;
    for (const ks_cpoint *c = first; c && count <= max; c = c->next) {
        ++count;
        if (c->next == first)
            break;
    }
    return count;
}

// The caller must have checked with chain_length that n cells exist, as the links are followed
// without a null test.
bool finite_points(const ks_cpoint *first, int n, int coords)
{
    const ks_cpoint *c = first;
    for (int i = 0; i < n; ++i, c = c->next) {
        if (!c->P)
            return false;
        for (int k = 0; k < coords; ++k)
            if (!std::isfinite(c->P[k]))
                return false;
    }
    return true;
}

bool finite_vector(const double *V, int dim)
{
    for (int k = 0; k < dim; ++k)
        if (!std::isfinite(V[k]))
            return false;
    return true;
}

double norm(const double *V, int dim)
{
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += V[k] * V[k];
    return std::sqrt(s);
}

// Scales V to unit length; false (V untouched) when it has no length.
bool unit(double *V, int dim)
{
    const double l = norm(V, dim);
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    for (int k = 0; k < dim; ++k)
        V[k] /= l;
    return true;
}

double knot(const ks_cnode *c)
{
    return *c->t;
}

// The straight cubic from P to Q with control points at thirds of the chord,
// parametrised by arc length: a line raised twice in degree.
ks_spline *straight_cubic(const double *P, const double *Q, int dim)
{
    // Written as a negated comparison so that a NaN length is refused too.
    const double L = ks_v_dist(P, Q, dim);
    if (!(L >= KS_tol_dist))
        return nullptr;
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    *bs->node0->t = 0.0;
    *bs->noden->t = L;
    ks_cnode *c = bs->node0;
    // With knots 0 and L the thirds give unit speed: for L = 9 the points lie 3 apart, and the
    // derivative is 3 * 3 / 9 = 1.
    for (int i = 0; i < 4; ++i, c = c->next)
        for (int k = 0; k < dim; ++k)
            c->Pw[k] = P[k] + (Q[k] - P[k]) * (i / 3.0);
    bs->form = 0;
    bs->ctype = 0;
    bs->node = bs->node0;
    return bs;
}

// Resolves codes 2 and -2 to 2 with a unit direction in D, or to 0.
// Code 2 normalises the caller's vector, as callers rely on.
int resolve_direction(int code, double *T, double *D, int dim)
{
    // A missing or zero vector turns into code 0, so the end direction is estimated from the
    // points instead of the call failing. Code -2 normalises the copy in D and leaves the caller's
    // vector alone.
    if (code == 2) {
        if (!T || !unit(T, dim))
            return 0;
        for (int k = 0; k < dim; ++k)
            D[k] = T[k];
        return 2;
    }
    if (code == -2) {
        if (!T || ks_q_len1(T, KS_tol_dist, dim))
            return 0;
        for (int k = 0; k < dim; ++k)
            D[k] = T[k];
        return unit(D, dim) ? 2 : 0;
    }
    return code;
}

} // namespace

extern "C" {

// An end code of 0 takes the tangent from the three nearest points, 1 from four if there are that
// many, 2 or -2 from the caller's vector, and 3 makes the end natural. Other codes leave a zero
// derivative. Null with *err 0 means unusable arguments or two coincident points without given
// directions; otherwise *err is 2 for coincident neighbours, 3 for an end without direction and 4
// for lack of memory. *err 1 comes with a spline and reports trouble in the solver.
ks_spline *ks_bs_cub_intp_cpl(ks_cp_list *cpl, double *T0, int code0, double *T1, int code1,
                              int knot_code, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!cpl || cpl->n < 2 || !cpl->cp1 || knot_code < 0 || knot_code > 3)
        return nullptr;
    // With knot_code 3 each point carries one coordinate more than the curve has. It is checked
    // for finiteness but gets no control point coordinate.
    const int dim = knot_code == 3 ? cpl->dim - 1 : cpl->dim;
    const int n = cpl->n;
    if (dim < 1 || chain_length(cpl->cp1, n) < n || !finite_points(cpl->cp1, n, cpl->dim))
        return nullptr;
    // Checked before the directions are resolved, since normalising a non-finite vector fails and
    // would quietly turn it into an estimated direction.
    if (code0 == 2 && T0 && !finite_vector(T0, dim))
        return nullptr;
    if (code1 == 2 && T1 && !finite_vector(T1, dim))
        return nullptr;
    if ((code0 == -2 && T0 && !finite_vector(T0, dim)) ||
        (code1 == -2 && T1 && !finite_vector(T1, dim)))
        return nullptr;

    const ks_cpoint *first = cpl->cp1;
    if (n == 2 && std::abs(code0) != 2 && std::abs(code1) != 2) {
        ks_spline *bs = straight_cubic(first->P, first->next->P, dim);
        if (!bs && ks_v_dist(first->P, first->next->P, dim) >= KS_tol_dist)
            *err = 4;
        return bs;
    }

    ks::scratch<32> work(2 * dim);
    if (!work) {
        *err = 4;
        return nullptr;
    }
    double *D0 = work.get(), *D1 = D0 + dim;
    for (int k = 0; k < 2 * dim; ++k)
        D0[k] = 0.0;
    code0 = resolve_direction(code0, T0, D0, dim);
    code1 = resolve_direction(code1, T1, D1, dim);

    // Points, and the distinctness of consecutive ones.
    const ks_cpoint *last = first;
    // Besides comparing neighbours, the loop leaves last on the n-th point, which the end
    // directions need. The distance covers dim coordinates, so points that differ just in the
    // extra coordinate of knot_code 3 count as coincident.
    for (int i = 1; i < n; ++i, last = last->next) {
        double d2 = 0.0;
        for (int k = 0; k < dim; ++k) {
            const double d = last->next->P[k] - last->P[k];
            d2 += d * d;
        }
        if (d2 < KS_tol_dist2) {
            *err = 2;
            return nullptr;
        }
    }

    // End directions.
    const double *P0 = first->P, *P1 = first->next->P;
    // The list must be linked backwards as well from here on.
    const double *Q0 = last->P, *Q1 = last->prev->P;
    int e = 0;
    // Two points come this far when a direction was asked for at one end or both. An end without
    // one, or whose vector had no length, takes the chord.
    if (n == 2) {
        ks::scratch<32> chord(dim);
        double *C = chord.get();
        if (!C) {
            *err = 4;
            return nullptr;
        }
        for (int k = 0; k < dim; ++k)
            C[k] = P1[k] - P0[k];
        if (!unit(C, dim)) {
            *err = 3;
            return nullptr;
        }
        if (code0 == 0 || code0 == 1)
            for (int k = 0; k < dim; ++k)
                D0[k] = C[k];
        if (code1 == 0 || code1 == 1)
            for (int k = 0; k < dim; ++k)
                D1[k] = C[k];
    } else {
        const double *P2 = first->next->next->P, *Q2 = last->prev->prev->P;
        // Three points are too few for the four-point estimate, so code 1 then shares the
        // three-point one.
        if (code0 == 1 && n >= 4)
            ks_set_cub_dP_4pt(0, P0, P1, P2, first->next->next->next->P, D0, dim, &e);
        else if (code0 == 0 || code0 == 1)
            ks_set_cir_tan_3pt(0, P0, P1, P2, D0, dim, &e);
        if (code1 == 1 && n >= 4)
            ks_set_cub_dP_4pt(1, last->prev->prev->prev->P, Q2, Q1, Q0, D1, dim, &e);
        else if (code1 == 0 || code1 == 1)
            ks_set_cir_tan_3pt(2, Q2, Q1, Q0, D1, dim, &e);
        // A helper that fell back to a chord hands back its direction
        // unnormalised.
        if ((code0 == 0 || code0 == 1) && !unit(D0, dim)) {
            *err = 3;
            return nullptr;
        }
        if ((code1 == 0 || code1 == 1) && !unit(D1, dim)) {
            *err = 3;
            return nullptr;
        }
    }

    // n points give n - 1 spans and n + 2 control points, two more than there are points; the two
    // end rows supply the missing conditions. Five points give 4 spans and 7 control points.
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, 3, n - 1, 0, 0);
    if (!bs) {
        *err = 4;
        return nullptr;
    }
    ks_set_bs_kn(bs, first, knot_code);
    if (!bs->node0->t) {
        ks_db_bs(&bs);
        *err = 4;
        return nullptr;
    }

    // Derivatives with respect to the spline parameter.
    const bool tan0 = code0 == 0 || code0 == 1 || code0 == 2;
    const bool tan1 = code1 == 0 || code1 == 1 || code1 == 2;
    // The unit tangent is scaled by chord length over knot interval, the mean speed on that span.
    // End points 6 apart over an interval of 2 give a derivative of length 3. Without this the
    // tangent's effect would depend on the knot spacing.
    if (tan0) {
        const double h = knot(bs->node0->next) - knot(bs->node0);
        if (h > KS_tol_mach) {
            const double s = ks_v_dist(P0, P1, dim) / h;
            for (int k = 0; k < dim; ++k)
                D0[k] *= s;
        }
    }
    if (tan1) {
        const double h = knot(bs->noden) - knot(bs->noden->prev);
        if (h > KS_tol_mach) {
            const double s = ks_v_dist(Q1, Q0, dim) / h;
            for (int k = 0; k < dim; ++k)
                D1[k] *= s;
        }
    }
    // End rows: a tangent row wherever the end is not natural (a zero
    // derivative is a zero tangent).
    const int type = (code0 != 3 ? 1 : 0) | (code1 != 3 ? 2 : 0);
    // Bit 1 stands for a tangent at the start and bit 2 for one at the end, so two natural ends
    // give 0 and two tangent ends 3.
    ks_set_cub_end_coef_soe(bs, P0, D0, Q0, D1, type);

    bs->node = bs->node0;
    int solve = 0;
    // The end points are covered by the end rows, so n - 2 points remain, from the second on. The
    // cursor must be on node0, the node before the first knot to be solved for.
    ks_set_cub_int_coef_soe(bs, n - 2, first->next, code0 == 3 ? 3 : 1, code1 == 3 ? 3 : 1,
                            &solve);
    // Every knot interval here is at least KS_tol_knot, so a negligible
    // denominator cannot arise: code 1 means the solver's scratch was
    // refused and the spline was left unsolved.
    if (solve == 1 && n > 2) {
        ks_db_bs(&bs);
        *err = 4;
        return nullptr;
    }
    // Codes other than 1 still return the spline, so callers must look at *err as well as at the
    // pointer.
    if (solve)
        *err = 1;
    bs->node = bs->node0;
    bs->form = 0;
    bs->ctype = 0;
    return bs;
}

ks_spline *ks_bs_cub_intp(ks_cp_list *cpl, double *T0, int code0, double *T1, int code1,
                          int *err)
{
    return ks_bs_cub_intp_cpl(cpl, T0, code0, T1, code1, 0, err);
}

ks_curve *ks_crv_cub_intp_cpl(ks_cp_list *cpl, double *T0, int code0, double *T1, int code1,
                              int knot_code, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    ks_spline *bs = ks_bs_cub_intp_cpl(cpl, T0, code0, T1, code1, knot_code, err);
    return ks::curve_of(bs, err, 4);
}

// Refits interior knots lo to hi of a cubic through the points of cpl, keeping the rest as the
// boundary of the system. The range is clipped to 1 .. n - 1: with n = 6, i0 = 0 and i1 = 9 become
// 1 and 5, so k = 5. The first point of the list goes with knot lo even when i0 was clipped.
int ks_bs_cub_mod_seg(ks_spline *bs, int i0, int i1, int respace, ks_cp_list *cpl, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!bs)
        return 0;
    const int n = bs->n;
    const int lo = i0 < 1 ? 1 : i0;
    const int hi = i1 < n - 1 ? i1 : n - 1;
    const int k = hi - lo + 1;
    if (bs->m != 3 || !bs->node0 || k < 1 || !cpl || !cpl->cp1 || cpl->n < k ||
        chain_length(cpl->cp1, k) < k) {
        *err = 2;
        return -1;
    }
    // hint is the node before knot lo. The solver and the respacing both start from the cursor, so
    // it is set back to hint before each use.
    ks_cnode *hint = bs->node0;
    for (int i = 0; i < lo - 1; ++i)
        hint = hint->next;
    // The knots respacing may change, kept to undo it.
    ks::scratch<32> saved(k);
    if (!saved) {
        *err = 1;
        return -1;
    }
    {
        ks_cnode *c = hint->next;
        for (int i = 0; i < k; ++i, c = c->next)
            saved.get()[i] = *c->t;
    }
    bs->node = hint;
    if (respace)
        ks_set_bs_new_kn(bs, k, cpl->cp1);
    const int rat = bs->rat, dim = bs->dim;
    // A rational spline is solved as a plain one with one more coordinate, the weight. The points
    // are brought to the same homogeneous form, so each must carry its weight, and they are
    // converted back afterwards.
    if (rat) {
        ks_bs_to_hom(bs);
        ks_cpt_hom_real(1, cpl->cp1, k, dim);
        bs->rat = 0;
        bs->dim = dim + 1;
    }
    bs->node = hint;
    int e = 0;
    ks_set_cub_int_coef_soe(bs, k, cpl->cp1, 1, 1, &e);
    if (e == 1) {
        // Left unsolved: the knots go back as well.
        ks_cnode *c = hint->next;
        for (int i = 0; i < k; ++i, c = c->next)
            *c->t = saved.get()[i];
    }
    if (e)
        *err = 1;
    if (rat) {
        // The solved coordinates are homogeneous, so rat must say -1 before they are turned into
        // plain ones. A spline that came with rat -1 then returns to that form.
        bs->rat = -1;
        bs->dim = dim;
        ks_bs_to_real(bs);
        if (rat == -1)
            ks_bs_to_hom(bs);
        ks_cpt_hom_real(2, cpl->cp1, k, dim);
    }
    bs->node = hint;
    return ks_boxdel(reinterpret_cast<ks_ob *>(bs));
}

// Each knot carries a value and n derivatives, which gives n + 1 control points per knot, degree
// 2n + 1 and interior knots of multiplicity n + 1. For k = 3 and n = 1 that is degree 3, 3 spans
// counting the empty one, and 6 control points. In der, vnext leads to the next knot and unext to
// the next derivative order.
ks_spline *ks_bs_hrm_intp(int k, int n, int dim, const double *t, ks_sp_array *der)
{
    if (k < 2 || n < 0 || dim < 1 || !t || !der || !der->sp1)
        return nullptr;
    // Degree 2n + 1 and (n + 1)(k - 2) + 1 spans, checked in 64 bits.
    const long long b = 2LL * n + 1;
    const long long spans = (static_cast<long long>(n) + 1) * (k - 2) + 1;
    if (b > 64 || spans > INT32_MAX / 4 || der->nu < n + 1 || der->nv < k || der->dim < dim)
        return nullptr;
    // Strict increase is needed because equal values would merge two knots' runs.
    for (int j = 0; j < k; ++j)
        if (!std::isfinite(t[j]) || (j > 0 && !(t[j] > t[j - 1])))
            return nullptr;
    // Rows of the grid, each checked finite.
    const ks_spoint *row = der->sp1;
    for (int j = 0; j < k; ++j, row = row->vnext) {
        if (!row)
            return nullptr;
        const ks_spoint *c = row;
        for (int a = 0; a <= n; ++a, c = c->unext)
            if (!c || !c->P || !finite_vector(c->P, dim))
                return nullptr;
    }

    ks_spline *bs =
        ks_bld_bs(dim, nullptr, nullptr, 0, static_cast<int>(b), static_cast<int>(spans), 0, 0);
    if (!bs)
        return nullptr;
    // Knots: one double per value, shared along its run.
    ks_cnode *first = bs->node0;
    // The start knot's run of b nodes ends at node0, so filling begins b - 1 nodes before it. For
    // k = 3 and n = 1 the runs are 3, 2 and 3 nodes long.
    for (long long i = 0; i < b - 1; ++i)
        first = first->prev;
    ks_cnode *c = first;
    for (int j = 0; j < k; ++j) {
        const long long mult = (j == 0 || j == k - 1) ? b : n + 1;
        if (!ks_cnode_bld_t(c, t[j])) {
            ks_db_bs(&bs);
            return nullptr;
        }
        double *shared = c->t;
        c = c->next;
        for (long long r = 1; r < mult; ++r, c = c->next)
            c->t = shared;
    }

    // Control points, n + 1 per knot: the polar form of the local Taylor
    // polynomial at (p^(n-i), v^(n+1), q^i).
    double fact[130];
    fact[0] = 1.0;
    for (int i = 1; i <= b; ++i)
        fact[i] = fact[i - 1] * i;
    c = bs->node0;
    row = der->sp1;
    for (int j = 0; j < k; ++j, row = row->vnext) {
        const double v = t[j];
        // At the first and last knot the missing neighbour is replaced by v itself. Its
        // differences are then zero and, as pow(0, 0) is 1, just the terms without them remain.
        const double p = j == 0 ? v : t[j - 1];
        const double q = j == k - 1 ? v : t[j + 1];
        const double *D[65];
        const ks_spoint *cell = row;
        for (int a = 0; a <= n; ++a, cell = cell->unext)
            D[a] = cell->P;
        for (int i = 0; i <= n; ++i, c = c->next) {
            for (int d = 0; d < dim; ++d)
                c->Pw[d] = 0.0;
            // Expands the polar form around v: a counts the factors p - v, e the factors q - v,
            // and (b - a - e)! / b! is the weight of the derivative of order a + e, which stays
            // within n. For n = 1 and knots 0, 2, 5, the middle knot with value 10 and derivative
            // 3 gets 10 + (0 - 2) / 3 * 3 = 8 and 10 + (5 - 2) / 3 * 3 = 13.
            for (int a = 0; a <= n - i; ++a) {
                for (int e = 0; e <= i; ++e) {
                    const double f = KS_binom[n - i][a] * KS_binom[i][e] * std::pow(p - v, a) *
                                     std::pow(q - v, e) * (fact[b - a - e] / fact[b]);
                    for (int d = 0; d < dim; ++d)
                        c->Pw[d] += f * D[a + e][d];
                }
            }
        }
    }
    bs->node = bs->node0;
    bs->form = -2;
    return bs;
}

} // extern "C"
