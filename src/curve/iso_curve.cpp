/*
 * Evaluates a tensor-product surface at one fixed parameter and leaves a spline running in the
 * other direction. The two wrappers pick the direction for ks_bs_srf_u_v, and its Walk of member
 * pointers lets one body serve both. The function finds the non-empty knot span holding x. At a
 * knot of full multiplicity it then copies a single line of control points; elsewhere it computes
 * the basis values once and blends p + 1 neighbouring lines with them. Results go into the
 * caller's spline or into one built here, and only the latter is deleted on failure.
 */
#include "curve/iso_curve.h"

#include <cmath>

#include "numerics/scalar.h"
#include "numerics/vector.h"
#include "object/model/generic.h"
#include "object/core/hooks.h"
#include "object/core/scratch_internal.h"
#include "object/core/tolerance.h"

namespace {

// Walking the grid: "fixed" is the direction of the fixed parameter, "along"
// the direction the iso-curve runs in.
struct Walk {
    ks_snode *ks_snode::*fnext;
    ks_snode *ks_snode::*fprev;
    ks_snode *ks_snode::*anext;
    double *ks_snode::*knot; // knot of the fixed direction
};

// Steps back to the first node of the run holding c, then counts forward. Membership goes by the
// address of the knot double, not its value, so the nodes of a multiple knot must share one
// double.
int run_length(const ks_snode *c, const Walk &w)
{
    const double *t = c->*w.knot;
    const ks_snode *a = c;
    while (a->*w.fprev && (a->*w.fprev)->*w.knot == t)
        a = a->*w.fprev;
    int count = 0;
    for (; a && a->*w.knot == t; a = a->*w.fnext)
        ++count;
    return count;
}

// The m + 1 non-zero B-spline basis values at x on the span whose knots are
// t[0] .. t[2m - 1] (the span itself between t[m - 1] and t[m]).
void basis(const double *t, int m, double x, double *N, double *left, double *right)
{
    // Pass j turns j values of degree j - 1 into j + 1 values of degree j in place, saved carrying
    // the part that r hands to r + 1. With m = 2, knots 0, 0, 1, 1 and x = 0.25, N goes from 1 to
    // 0.75, 0.25 and then to 0.5625, 0.375, 0.0625.
    N[0] = 1.0;
    for (int j = 1; j <= m; ++j) {
        left[j] = x - t[m - j];
        right[j] = t[m - 1 + j] - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            // This sum equals t[m + r] - t[m - j + r], a knot difference that reaches across the
            // whole span, so with ascending knots it is zero only if the span is empty.
            const double den = right[r + 1] + left[j - r];
            const double temp = den != 0.0 ? N[r] / den : 0.0;
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

} // namespace

extern "C" {

ks_spline *ks_bs_srf_u_v(int dir, double x, ks_surface *srf, ks_spline *bs)
{
    if (!srf || !srf->node0 || !srf->noden || srf->dim < 1)
        return nullptr;
    const bool at_u = dir == 0;
    const Walk w = at_u ? Walk{&ks_snode::unext, &ks_snode::uprev, &ks_snode::vnext, &ks_snode::u}
                        : Walk{&ks_snode::vnext, &ks_snode::vprev, &ks_snode::unext, &ks_snode::v};
    const int p = at_u ? srf->mu : srf->mv;
    const int nf = at_u ? srf->nu : srf->nv;
    const int mc = at_u ? srf->mv : srf->mu;
    const int nc = at_u ? srf->nv : srf->nu;
    const int crat = at_u ? srf->ratv : srf->ratu;
    const int form = at_u ? srf->formu : srf->formv;
    ks_snode *n0 = srf->node0;
    if (p < 1 || nf < 1 || !(n0->*w.knot))
        return nullptr;

    // The node of the domain end in node0's row (column).
    ks_snode *end = n0;
    for (int i = 0; i < nf && end; ++i)
        end = end->*w.fnext;
    if (!end || !(end->*w.knot))
        return nullptr;
    const double lo = *(n0->*w.knot), hi = *(end->*w.knot);
    if (form != 0)
        ks_period_shift(lo, hi, &x);

    // The non-empty span holding x, clamped to the first and the last one.
    ks_snode *span = nullptr;
    for (ks_snode *c = n0; c && c != end; c = c->*w.fnext) {
        ks_snode *nx = c->*w.fnext;
        if (!nx || !(nx->*w.knot) || !(c->*w.knot))
            return nullptr;
        // Skipping empty spans leaves span on the last node of its knot run, whose control point
        // is the first of the p + 1 that act on the span.
        if (nx->*w.knot == c->*w.knot)
            continue;
        span = c;
        // The test is strict: with knots 0, 0.5, 1, x = 0.5 moves on to [0.5, 1], while x = 1
        // never breaks and keeps the last span.
        if (x < *(nx->*w.knot))
            break;
    }
    if (!span)
        return nullptr;
    ks_snode *upper = span->*w.fnext;
    const double l = *(span->*w.knot), h = *(upper->*w.knot);
    // The search also settles on an end span for an x outside the domain, so such values are
    // turned away here.
    if (x < l - KS_tol_knot || x > h + KS_tol_knot)
        return nullptr;

    // A knot of full multiplicity: the curve is the control row (column) of
    // the last node of its run.
    ks_snode *copy_from = nullptr;
    if (std::fabs(x - l) <= KS_tol_knot) {
        x = l;
        if (run_length(span, w) >= p)
            copy_from = span;
    } else if (std::fabs(h - x) <= KS_tol_knot) {
        x = h;
        if (run_length(upper, w) >= p) {
            // upper is the first node of its run, but the control point lying on the curve belongs
            // to the last one.
            copy_from = upper;
            while (copy_from->*w.fnext && (copy_from->*w.fnext)->*w.knot == upper->*w.knot)
                copy_from = copy_from->*w.fnext;
        }
    }

    const int dim = srf->dim;
    const bool rational = srf->ratu || srf->ratv;
    // With 1 the coordinates are stored plain beside their weight; with -1 they are already
    // multiplied by it.
    const int srat = (srf->ratu == -1 || srf->ratv == -1) ? -1 : (rational ? 1 : 0);

    ks_spline *out = bs;
    if (out) {
        if (out->dim != dim || out->m != mc || out->n != nc || out->rat != crat || !out->node0)
            return nullptr;
    } else {
        out = at_u ? ks_bld_bs_srf_v(srf, 0) : ks_bld_bs_srf_u(srf, 0);
        if (!out)
            return nullptr;
    }

    ks::scratch<> N(p + 1), left(p + 1), right(p + 1), knots(2 * p), acc(dim + 1), tmp(dim + 1);
    if (!N || !left || !right || !knots || !acc || !tmp) {
        if (!bs)
            ks_delete(reinterpret_cast<ks_ob **>(&out));
        return nullptr;
    }
    if (!copy_from) {
        const ks_snode *c = span;
        // Fills the layout basis expects: knots[p - 1] is the span's lower knot and knots[p] its
        // upper one. The grid must hold p - 1 further nodes on either side.
        for (int k = p - 1; k >= 0; --k, c = c->*w.fprev)
            knots.get()[k] = *(c->*w.knot);
        c = span->*w.fnext;
        for (int k = p; k < 2 * p; ++k, c = c->*w.fnext)
            knots.get()[k] = *(c->*w.knot);
        basis(knots.get(), p, x, N.get(), left.get(), right.get());
    }

    // One curve control point per row (column) of the control region.
    ks_snode *col = copy_from ? copy_from : span;
    ks_snode *heads[65];
    ks_snode **nodes = heads;
    void *big = nullptr;
    const size_t bytes = sizeof(ks_snode *) * static_cast<size_t>(p + 1);
    if (p + 1 > 65) {
        big = ks_al_mem(bytes);
        if (!big) {
            if (!bs)
                ks_delete(reinterpret_cast<ks_ob **>(&out));
            return nullptr;
        }
        nodes = static_cast<ks_snode **>(big);
    }
    const int count = copy_from ? 1 : p + 1;
    // Each entry heads one line of the net; all of them later advance together, one step per curve
    // control point.
    for (int i = 0; i < count; ++i) {
        nodes[i] = col;
        col = col ? col->*w.fnext : nullptr;
    }

    bool ok = true;
    for (ks_cnode *c = out->node0; c; c = c->next) {
        if (!c->Pw) {
            ok = false;
            break;
        }
        for (int i = 0; i < count; ++i)
            if (!nodes[i] || !nodes[i]->Pw)
                ok = false;
        if (!ok)
            break;
        if (copy_from) {
            ks_V_Pw_copy(nodes[0]->Pw, srat, c->Pw, crat, dim);
        } else {
            const int width = rational ? dim + 1 : dim;
            for (int e = 0; e < width; ++e)
                acc.get()[e] = 0.0;
            for (int i = 0; i <= p; ++i) {
                const double *P = nodes[i]->Pw;
                const double b = N.get()[i];
                // Plain coordinates must be weighted before they are summed; homogeneous and
                // non-rational ones add up directly.
                if (srat == 1) {
                    for (int e = 0; e < dim; ++e)
                        acc.get()[e] += b * P[e] * P[dim];
                    acc.get()[dim] += b * P[dim];
                } else {
                    for (int e = 0; e < width; ++e)
                        acc.get()[e] += b * P[e];
                }
            }
            if (rational) {
                const double W = acc.get()[dim];
                // Back to plain coordinates with the weight W, the form announced by the 1 passed
                // to ks_V_Pw_copy. A zero W leaves the sums undivided.
                for (int e = 0; e < dim; ++e)
                    tmp.get()[e] = W != 0.0 ? acc.get()[e] / W : acc.get()[e];
                tmp.get()[dim] = W;
                ks_V_Pw_copy(tmp.get(), 1, c->Pw, crat, dim);
            } else {
                ks_V_Pw_copy(acc.get(), 0, c->Pw, crat, dim);
            }
        }
        for (int i = 0; i < count; ++i)
            nodes[i] = nodes[i]->*w.anext;
    }
    if (big)
        ks_dal_mem(&big, bytes);
    if (!ok) {
        if (!bs)
            ks_delete(reinterpret_cast<ks_ob **>(&out));
        return nullptr;
    }
    // A box kept from earlier control points would no longer fit the new ones.
    if (out->box)
        ks_boxdel(out);
    out->node = out->node0;
    return out;
}

ks_spline *ks_bs_srf_u(double x, ks_surface *srf, ks_spline *bs)
{
    return ks_bs_srf_u_v(0, x, srf, bs);
}

ks_spline *ks_bs_srf_v(double x, ks_surface *srf, ks_spline *bs)
{
    return ks_bs_srf_u_v(1, x, srf, bs);
}

} // extern "C"
