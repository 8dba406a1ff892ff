// Cubic fitting to a tolerance: coarse cubics refined against the exact
// interpolant of the data.
#include "least_squares/cubic_fit.h"
#include "curve/fitting/cubic_fit_internal.h"

#include <cmath>

#include "curve/fitting/cubic_interp.h"
#include "curve/records/curve_records.h"
#include "curve/records/curve_records_internal.h"
#include "curve/conics/lines_circles.h"
#include "curve/fitting/periodic_cubic.h"
#include "curve/fitting/periodic_cubic_internal.h"
#include "eval/span_conversion.h"
#include "least_squares/spline_fit.h"
#include "curve/analysis/plane_crossing_iterations.h"
#include "eval/curve_eval.h"
#include "eval/knot_insertion.h"
#include "eval/power_basis.h"
#include "eval/span_location.h"
#include "eval/spline_knots.h"
#include "numerics/linear_solvers.h"
#include "curve/fitting/cubic_interpolation.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

ks_ob *as_ob(ks_spline *bs)
{
    return reinterpret_cast<ks_ob *>(bs);
}

// Number of samples between the ends of the first fit.
int span_fits(ks_spline *P, ks_spline *Q, double tol);
bool failing_spans(ks_spline *P, ks_spline *Q, double tol, double grid, ks_spline *&tmp,
                   double *mids, int *nm);

// The first fit has one span more than this count: 10 points give 1 sample and 2 spans (3 when
// periodic), 50 points give 3 and 4, 5000 points give 15 and 16.
int interior_samples(int points, bool periodic)
{
    if (points <= 10)
        return periodic ? 2 : 1;
    if (points <= 100)
        return 3;
    if (points <= 1000)
        return 7;
    return 15;
}

using ks::unit_leg;

// The middle of the span [a, b], moved onto the knot grid of spacing grid
// when a grid point lies strictly inside the span.
double middle(double a, double b, double grid)
{
    // A grid point equal to a or b is refused because a knot there would repeat an existing one
    // instead of splitting the span, so the plain midpoint is kept for spans too narrow for the
    // grid.
    const double mid = 0.5 * (a + b);
    const double g = ks::on_knot_grid(mid, grid);
    return g > a && g < b ? g : mid;
}

// The middles of all spans of P, into mids (*nm of them).
void all_spans(ks_spline *P, double grid, double *mids, int *nm)
{
    // Zero-length spans between repeated knots are passed over, so at most P->n values are
    // written, which is the room the caller provides.
    for (ks_cnode *c = P->node0; c != P->noden; c = c->next)
        if (*c->next->t > *c->t)
            mids[(*nm)++] = middle(*c->t, *c->next->t, grid);
}

// The refinement shared by the open and the periodic fit.  P's knots and
// end rows are set and samples holds one point per knot of P (and the
// closing point of a periodic fit).  A periodic fit's knots lie on the grid
// of spacing grid (see ks::periodic_knot_grid), and so do the knots it
// gains.  Answers P, or Q when P reached Q's span count, or null on memory
// failure (*err = 4); the object not returned is deleted, and so are the
// samples.
ks_spline *refine(ks_spline *P, ks_spline *Q, ks_cp_list *samples, double tol, bool periodic,
                  double grid, int *err)
{
    // Takes over P, Q and samples. Each round solves P through the samples, tests its spans
    // against Q, then adds a knot and a sample of Q in the middle of each failing span. It ends
    // when a round inserts nothing, when P has as many spans as Q and so saves nothing over it, or
    // on failure.
    const int dim = P->dim;
    ks_spline *tmp = nullptr;
    bool failed = false;
    ks::scratch<4> point(dim);
    if (!point)
        failed = true;
    while (!failed) {
        int e = 0;
        if (periodic) {
            ks_bsp_cub_coef(P, samples->cp1, &e);
            if (e == 3) {
                failed = true;
                break;
            }
        } else {
            P->node = P->node0;
            // With n spans there are n + 1 samples, of which the n - 1 inner ones are unknown
            // conditions here; 4 spans use samples 2 to 4 of 5. The end rows were fixed by the
            // caller and are not solved for again.
            ks_set_cub_int_coef_soe(P, P->n - 1, samples->cp1->next, 1, 1, &e);
            // Knot intervals here are far above KS_tol_mach: code 1 can only
            // mean the solver's scratch was refused.
            if (e == 1 && P->n > 1) {
                failed = true;
                break;
            }
        }
        // A solver complaint other than refused memory does not stop the refinement. It is
        // recorded as 2, and later rounds do not clear it.
        if (e)
            *err = 2;

        // Test the spans present now; remember the middles of failing ones.
        const int spans = P->n;
        // The count is saved because P->n grows as knots go in, while the array has to be released
        // with the size it was allocated with.
        double *mids = ks_al_dbl(spans);
        if (!mids) {
            failed = true;
            break;
        }
        int nm = 0;
        // Samples of Q may coincide or fall on one line (Q crossing itself
        // at the knots of P): P through them is no closed curve, however
        // near Q it passes, and every span is refined until they spread.
        if (periodic && ks::degenerate_loop(samples->cp1, samples->n, dim))
            all_spans(P, grid, mids, &nm);
        else if (!failing_spans(P, Q, tol, grid, tmp, mids, &nm))
            failed = true;
        // Insert each knot with its sample at the matching place.
        int inserted = 0;
        // The sample list and the knots of P must grow in step, since the next solve pairs them by
        // position. A knot without its sample would shift all later conditions by one place.
        for (int i = 0; i < nm && !failed; ++i) {
            const double mid = mids[i];
            if (ks_eval1_0(mid, as_ob(Q), point.get()) < 0) {
                failed = true;
                break;
            }
            // The sample after the one of the span's start knot.
            ks_cpoint *cell = samples->cp1;
            // Steps one sample for each distinct knot up to mid, ignoring repeats. With knots 0,
            // 1, 2, 3 and mid 1.5 it stops at the sample of knot 1. This must run before the knot
            // is inserted, or the walk would count the new knot too and land one sample too far.
            for (ks_cnode *c = P->node0; c != P->noden && *c->next->t <= mid; c = c->next)
                if (*c->next->t > *c->t)
                    cell = cell->next;
            ks_cpoint *fresh = ks_bld_cpt(cell->next, cell, dim);
            if (!fresh) {
                failed = true;
                break;
            }
            for (int k = 0; k < dim; ++k)
                fresh->P[k] = point.get()[k];
            // The list's tail and count are kept by hand, as the new cell is linked in directly
            // between two cells.
            if (samples->cpn == cell)
                samples->cpn = fresh;
            ++samples->n;
            const int got = periodic ? ks_bsp_add_kn_eps(mid, 1, P, KS_tol_knot)
                                     : ks_bs_add_knot(mid, 1, P, KS_tol_knot);
            // A refused knot counts as a failure of the whole fit, because its sample is already
            // in the list and the two would no longer match.
            if (got <= 0) {
                failed = true;
                break;
            }
            ++inserted;
        }
        ks_dal_dbl(&mids, spans);
        if (failed || inserted == 0)
            break;
        // The test comes after the insertions, so P is given up as soon as its next round would be
        // no smaller than Q. Q is then the answer, and P, the samples and the pooled span are
        // given back here.
        if (P->n >= Q->n) {
            if (tmp)
                ks_Bez_ret(&tmp);
            ks_db_bs(&P);
            ks_db_cpl(&samples);
            Q->node = Q->node0;
            return Q;
        }
    }
    if (tmp)
        ks_Bez_ret(&tmp);
    ks_db_cpl(&samples);
    // Past this point Q is no longer needed, whether P converged or the loop failed.
    ks_db_bs(&Q);
    if (failed) {
        ks_db_bs(&P);
        *err = 4;
        return nullptr;
    }
    P->node = P->node0;
    P->form = periodic ? 2 : 0;
    P->ctype = 0;
    ks_boxdel(as_ob(P));
    return P;
}

} // namespace

namespace {

// The span test: 1 the span fits, 0 it does not, -1 the test could not be
// made (its scratch or an evaluation failed), which a fit must not read as
// "does not fit" and refine on.
int span_fits(ks_spline *P, ks_spline *Q, double tol)
{
    if (!P || !Q || !P->node0 || !Q->node0)
        return 0;
    // P is read at its current node, so the caller selects the span to test by setting P->node.
    // With none set, the first span is taken.
    ks_cnode *s = P->node ? P->node : P->node0;
    if (!s->next || !s->t || !s->next->t)
        return 0;
    const double a = *s->t, b = *s->next->t;
    const int dim = Q->dim;
    if (P->dim != dim)
        return 0;

    // Distinct knots of Q strictly inside (a, b).
    ks_find_cnode(a, Q);
    ks_cnode *from = Q->node ? Q->node : Q->node0;
    int j = 0;
    // The comparison is between the addresses of the knot values, not the values: nodes of a
    // repeated knot are expected to share one stored value, so such a knot counts once. The
    // filling loop below uses the same condition and must stay identical to it.
    for (ks_cnode *c = from; c && c != Q->noden->next; c = c->next)
        if (*c->t > a && *c->t < b && (c == from || c->t != c->prev->t))
            ++j;
    // The knots of Q are the only test places, so a span with none inside passes untested. This
    // also bounds the refinement, since such a span is not split on account of this test.
    if (j == 0)
        return 1;
    ks::scratch<16> knots(j);
    ks::scratch<16> work(4 * dim);
    if (!knots || !work)
        return -1;
    {
        int i = 0;
        for (ks_cnode *c = from; c && c != Q->noden->next && i < j; c = c->next)
            if (*c->t > a && *c->t < b && (c == from || c->t != c->prev->t))
                knots.get()[i++] = *c->t;
    }
    // One block holds four vectors: the point and tangent of Q, then the point and derivative
    // found on P. The two stack cells below lend X and DX to the plane intersection as its output
    // chain.
    double *R = work.get(), *T = R + dim, *X = T + dim, *DX = X + dim;
    ks_cpoint chain[2];
    chain[0].next = &chain[1];
    chain[0].prev = nullptr;
    chain[0].P = X;
    chain[1].next = nullptr;
    chain[1].prev = &chain[0];
    chain[1].P = DX;

    // Knots are visited from coarse to fine so that a bad span is usually rejected after few
    // evaluations. For j = 5, top is 4 and the order is 4, then 2, then 1, 3, 5; positions are odd
    // multiples of the stride, so none comes twice.
    int top = 1;
    while (top * 2 <= j)
        top *= 2;
    for (int stride = top; stride >= 1; stride /= 2) {
        for (int pos = stride; pos <= j; pos += 2 * stride) {
            const double g = knots.get()[pos - 1];
            ks_find_cnode(g, Q);
            if (ks_eval_span_1(g, Q, R, T) < 0)
                return -1;
            // A zero tangent defines no normal plane, so the distance cannot be measured and the
            // span is reported as not fitting.
            if (!ks::unit_in_place(T, dim))
                return 0;
            // The distance is measured in the plane through R normal to Q's tangent, not at equal
            // parameters, so a difference in parametrization alone does not count as an error. The
            // parameter g is only the starting value.
            double t = g;
            const int x = ks_x_sp_pln(P, &t, tol, R, T, chain);
            if (x < 0)
                return -1;
            if (x == 0)
                return 0;
            double d2 = 0.0;
            for (int k = 0; k < dim; ++k)
                d2 += (X[k] - R[k]) * (X[k] - R[k]);
            // Written as a negation so that a distance that is not a number also fails. A distance
            // of exactly tol fails as well.
            if (!(d2 < tol * tol))
                return 0;
        }
    }
    return 1;
}


// The middles of the spans of P that do not stay within tol of Q, into
// mids (*nm of them; on the knot grid of spacing grid, see middle), each
// span tested in power form through the pooled spline tmp; false when a
// span could not be converted or tested.
bool failing_spans(ks_spline *P, ks_spline *Q, double tol, double grid, ks_spline *&tmp,
                   double *mids, int *nm)
{
    for (ks_cnode *c = P->node0; c != P->noden; c = c->next) {
        if (!(*c->next->t > *c->t))
            continue;
        // Selects the span for the conversion. P->node is left on the last span visited, which is
        // why the fits set it back to node0 before answering P.
        P->node = c;
        int pe = 0;
        tmp = ks_bs_sp_to_pow(P, tmp, &pe);
        if (!tmp)
            return false;
        const int fits = span_fits(tmp, Q, tol);
        if (fits < 0)
            return false;
        if (!fits)
            mids[(*nm)++] = middle(*c->t, *c->next->t, grid);
    }
    return true;
}

} // namespace

extern "C" {

int ks_bsP_fits_bsQ(ks_spline *P, ks_spline *Q, double tol)
{
    // A test that could not be made (-1) is answered as 0, so callers of this entry cannot tell it
    // from a span that does not fit.
    return span_fits(P, Q, tol) > 0 ? 1 : 0;
}

ks_spline *ks_bs_cub_fit_cpl(ks_cp_list *cpl, double tol, double *T0, int code0, double *T1,
                             int code1, int knot_code, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    // Unusable arguments answer null with *err at 0, so a caller has to check the pointer as well
    // as the code.
    if (!cpl || cpl->n < 2 || !cpl->cp1 || !cpl->cpn || !(tol > 0.0) || !std::isfinite(tol))
        return nullptr;
    int e = 0;
    ks_spline *Q = ks_bs_cub_intp_cpl(cpl, T0, code0, T1, code1, knot_code, &e);
    if (!Q) {
        *err = e == 4 ? 4 : (e ? 1 : 0);
        return nullptr;
    }
    // An interpolant that came with a complaint is still used as the reference; the 1 goes along
    // with the fit unless a later step overwrites it.
    if (e)
        *err = 1;
    const int dim = Q->dim;
    ks::scratch<8> legs(2 * dim);
    if (!legs) {
        ks_db_bs(&Q);
        *err = 4;
        return nullptr;
    }
    double *U0 = legs.get(), *U1 = U0 + dim;
    // The end directions come from the first and last legs of Q's control polygon. Control point i
    // is held by node i, so with 4 spans and 7 control points noden is node 4 and the last leg
    // runs from node 5 to node 6.
    if (!unit_leg(Q->node0->Pw, Q->node0->next->Pw, U0, dim) ||
        !unit_leg(Q->noden->next->Pw, Q->noden->next->next->Pw, U1, dim)) {
        ks_db_bs(&Q);
        *err = 3;
        return nullptr;
    }

    const int s = interior_samples(cpl->n, false);
    ks_spline *P = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 3, s + 1, 0, 0, 1);
    ks_cp_list *samples = P ? ks_bld_cpl(nullptr, nullptr, s + 2, dim) : nullptr;
    if (!samples) {
        ks_db_bs(&P);
        ks_db_bs(&Q);
        *err = 4;
        return nullptr;
    }
    const double L = *Q->noden->t;
    const double h = L / (s + 1);
    {
        double u = 0.0;
        ks_cnode *c = P->node0;
        ks_cpoint *q = samples->cp1;
        *c->t = 0.0;
        for (int j = 1; j <= s + 1; ++j) {
            c = c->next;
            // The last knot is set to L itself, because the accumulated sum may miss it by
            // rounding and the domains of P and Q must agree. Q's domain is taken to start at 0.
            u += h;
            *c->t = j == s + 1 ? L : u;
        }
        const double *first = cpl->cp1->P, *last = cpl->cpn->P;
        // The end samples are copied from the data rather than evaluated on Q, so the fit starts
        // and ends exactly on the given points.
        for (int k = 0; k < dim; ++k)
            q->P[k] = first[k];
        c = P->node0->next;
        q = q->next;
        bool ok = true;
        for (int j = 1; j <= s; ++j, c = c->next, q = q->next)
            ok = ok && ks_eval1_0(*c->t, as_ob(Q), q->P) >= 0;
        for (int k = 0; k < dim; ++k)
            q->P[k] = last[k];
        if (!ok) {
            ks_db_cpl(&samples);
            ks_db_bs(&P);
            ks_db_bs(&Q);
            *err = 4;
            return nullptr;
        }
    }
    // Has to precede the refinement, which solves only for the inner rows and relies on the end
    // points and directions set here.
    ks_set_cub_end_coef(P, cpl->cp1->P, U0, cpl->cpn->P, U1);
    return refine(P, Q, samples, tol, false, 0.0, err);
}

ks_spline *ks_bs_cub_fit_pts(ks_cp_list *cpl, double tol, double *T0, int code0, double *T1,
                             int code1, int *err)
{
    return ks_bs_cub_fit_cpl(cpl, tol, T0, code0, T1, code1, 0, err);
}

ks_curve *ks_crv_cub_fit_cpl(ks_cp_list *cpl, double tol, double *T0, int code0, double *T1,
                             int code1, int knot_code, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    ks_spline *bs = ks_bs_cub_fit_cpl(cpl, tol, T0, code0, T1, code1, knot_code, err);
    return ks::curve_of(bs, err, 4);
}

ks_spline *ks_bsp_cub_fit_cpl(ks_cp_list *cpl, double tol, int knot_code, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!cpl || cpl->n < 4 || !cpl->cp1 || !(tol > 0.0) || !std::isfinite(tol))
        return nullptr;
    int e = 0;
    ks_spline *Q = ks_bsp_cub_intp_cpl(cpl, knot_code, &e);
    // The periodic interpolation reports refused memory as 3, where the open one uses 4; both are
    // answered as 4.
    if (!Q) {
        *err = e == 3 ? 4 : (e ? 1 : 0);
        return nullptr;
    }
    if (e)
        *err = 1;
    const int dim = Q->dim;
    const int s = interior_samples(cpl->n, true);
    ks_spline *P = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 3, s + 1, 0, 2, 1);
    ks_cp_list *samples = P ? ks_bld_cpl(nullptr, nullptr, s + 2, dim) : nullptr;
    if (!samples) {
        ks_db_bs(&P);
        ks_db_bs(&Q);
        *err = 4;
        return nullptr;
    }
    // Unlike the open fit, the start of the domain is read from Q instead of being taken as 0.
    const double b = *Q->node0->t, c = *Q->noden->t;
    const double h = (c - b) / (s + 1);
    // Q's knots lie on this grid already; P's are put on it too, so that
    // its continuation beyond the ends is exact as well.
    const double grid = ks::periodic_knot_grid(b, c);
    bool ok = true;
    {
        ks_cnode *n = P->node0;
        *n->t = b;
        double u = b;
        for (int j = 1; j <= s + 1; ++j) {
            n = n->next;
            u += h;
            *n->t = j == s + 1 ? c : ks::on_knot_grid(u, grid);
        }
        // The knots beyond the ends are derived from those inside the domain, so this can run only
        // after the loop has set them all.
        ok = ks_bsp_end_kn(P) == 0;
        const double *first = cpl->cp1->P;
        ks_cpoint *q = samples->cp1;
        for (int k = 0; k < dim; ++k)
            q->P[k] = first[k];
        n = P->node0->next;
        q = q->next;
        for (int j = 1; j <= s; ++j, n = n->next, q = q->next)
            ok = ok && ks_eval1_0(*n->t, as_ob(Q), q->P) >= 0;
        // The closing sample repeats the first point, which is what makes the samples a closed
        // loop.
        for (int k = 0; k < dim; ++k)
            q->P[k] = first[k];
    }
    if (!ok) {
        ks_db_cpl(&samples);
        ks_db_bs(&P);
        ks_db_bs(&Q);
        *err = 4;
        return nullptr;
    }
    P->form = 2;
    return refine(P, Q, samples, tol, true, grid, err);
}

ks_spline *ks_cub_bs_fit(ks_spline *bs, double tol, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!bs || !(tol > 0.0) || !std::isfinite(tol) || !bs->node0 || !bs->noden)
        return nullptr;
    // The number of samples follows the tolerance: 0.01 gives 50. The middle range gives no fewer
    // than 5, so the division by k - 1 below is never by zero.
    int k = tol > 0.1 ? 17 : (tol < 1e-4 ? 1025 : static_cast<int>(0.5 / tol));
    const double a = *bs->node0->t, b = *bs->noden->t;
    const int dim = bs->dim;
    ks_cp_list *samples = ks_bld_cpl(nullptr, nullptr, k, dim);
    if (!samples) {
        *err = 4;
        return nullptr;
    }
    {
        double c = 0.0;
        const double step = 1.0 / (k - 1);
        ks_cpoint *q = samples->cp1;
        for (int i = 0; i < k; ++i, q = q->next) {
            // The weight c is accumulated and may drift, so both it and t are clamped; otherwise
            // the last sample could fall just outside the domain.
            double t = (1.0 - c) * a + c * b;
            t = t < a ? a : (t > b ? b : t);
            if (ks_eval1_0(t, as_ob(bs), q->P) < 0) {
                ks_db_cpl(&samples);
                *err = 4;
                return nullptr;
            }
            c += step;
            if (c > 1.0)
                c = 1.0;
        }
    }
    // Consecutive equal points would give the interpolation a zero-length knot interval. The count
    // may shrink here, hence the cases below: 3 or more points are fitted, 2 become a line, fewer
    // are error 1.
    ks_cpl_rem_dup(samples);
    ks_spline *out = nullptr;
    int e = 0;
    if (samples->n >= 3) {
        if (ks_get_form_bs(bs) <= 0)
            out = ks_bs_cub_fit_cpl(samples, tol, nullptr, 0, nullptr, 0, 0, &e);
        else
            out = ks_bsp_cub_fit_cpl(samples, tol, 0, &e);
        // A null answer without a code is passed on as 4. Other codes become 2 even when a fit
        // came back, so out and *err have to be judged separately.
        if (e == 4 || (!out && e == 0))
            *err = 4;
        else if (e)
            *err = 2;
    } else if (samples->n == 2) {
        out = ks_bs_line_2pt(samples->cp1->P, samples->cpn->P, dim);
        if (!out)
            *err = 4;
    } else {
        *err = 1;
    }
    ks_db_cpl(&samples);
    return out;
}

} // extern "C"

extern "C" {

// Solves the normal equations for the control points of bs on its present knots, keeping the first
// i0 and last i1 fixed. Codes: 1 degree above 19, 2 the solver complained, 3 bad arguments or no
// memory. With 1 and 3 the control points are unchanged, since all checks and allocations come
// before the first write.
void ks_bs_lst_sq(ks_spline *bs, int m, double *u, double **pts, int i0, int i1, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!bs || !bs->node0 || !bs->noden || !u || !pts || m < 1 || i0 < 0 || i1 < 0) {
        *err = 3;
        return;
    }
    const int d = bs->m, spans = bs->n, dim = bs->dim;
    if (bs->rat) {
        *err = 3;
        return;
    }
    if (d > 19) {
        *err = 1;
        return;
    }
    // A spline has spans + d control points, 7 for a cubic of 4 spans. At least one of them must
    // remain free.
    const long long N = static_cast<long long>(spans) + d;
    if (spans < 1 || N > (1LL << 26) || i0 + static_cast<long long>(i1) >= N) {
        *err = 3;
        return;
    }
    const double a = *bs->node0->t, b = *bs->noden->t;
    for (int k = 0; k < m; ++k) {
        if (!pts[k] || !std::isfinite(u[k]) || u[k] < a || u[k] > b) {
            *err = 3;
            return;
        }
        for (int c = 0; c < bs->dim; ++c)
            if (!std::isfinite(pts[k][c])) {
                *err = 3;
                return;
            }
    }
    // Work: the knots, the band (2d + 1 rows of N), the row pointers and
    // the basis values.
    const long long nk = static_cast<long long>(spans) + 2LL * d - 1;
    const long long band = (2LL * d + 1) * N;
    double *store = ks_al_dbl(static_cast<int>(nk + band + d + 1));
    void *ptrs = ks_al_mem(sizeof(double *) * static_cast<size_t>(N + 2 * d + 1));
    if (!store || !ptrs) {
        if (store)
            ks_dal_dbl(&store, static_cast<int>(nk + band + d + 1));
        if (ptrs)
            ks_dal_mem(&ptrs, sizeof(double *) * static_cast<size_t>(N + 2 * d + 1));
        *err = 3;
        return;
    }
    double *knots = store + (d - 1); // knots[0] = t(0)
    ks_kn_bs_to_ary(bs, knots);
    double *B = store + nk;
    double *Nb = B + band;
    double **D = static_cast<double **>(ptrs);
    double **R = D + 2 * d + 1;
    // D[r][i] is the matrix entry in row i, column i + r - d. For a cubic, D[3] is the main
    // diagonal and D[5][i] couples control points i and i + 2.
    for (int r = 0; r <= 2 * d; ++r)
        D[r] = B + static_cast<long long>(r) * N;
    for (long long i = 0; i < band; ++i)
        B[i] = 0.0;
    {
        ks_cnode *c = bs->node0;
        // The right-hand sides are the spline's own control points, so the sums build up in bs and
        // the solution is left there without copying back.
        for (long long i = 0; i < N; ++i, c = c->next)
            R[i] = c->Pw;
    }
    // With N = 7, i0 = 1 and i1 = 1 the free control points are 1 to 5.
    const long long last_free = N - i1 - 1;
    auto is_free = [&](long long i) { return i >= i0 && i <= last_free; };
    // The fixed control points' values, needed on the right-hand sides
    // while the free ones accumulate: copy them out first.
    double *fixed_copy = nullptr;
    const long long nfixed = i0 + static_cast<long long>(i1);
    if (nfixed > 0) {
        fixed_copy = ks_al_dbl(static_cast<int>(nfixed * dim));
        if (!fixed_copy) {
            ks_dal_dbl(&store, static_cast<int>(nk + band + d + 1));
            ks_dal_mem(&ptrs, sizeof(double *) * static_cast<size_t>(N + 2 * d + 1));
            *err = 3;
            return;
        }
        for (long long i = 0, f = 0; i < N; ++i)
            if (!is_free(i)) {
                for (int c = 0; c < dim; ++c)
                    fixed_copy[f * dim + c] = R[i][c];
                ++f;
            }
    }
    auto fixed_value = [&](long long i) {
        // Maps a fixed index to its place in the copy, leading ones first. In the case N = 7, i0 =
        // i1 = 1, control point 6 is at 1 + (6 - 5 - 1) = 1.
        const long long f = i < i0 ? i : i0 + (i - last_free - 1);
        return fixed_copy + f * dim;
    };
    for (long long i = i0; i <= last_free; ++i)
        for (int c = 0; c < dim; ++c)
            R[i][c] = 0.0;

    int s = 0;
    for (int k = 0; k < m; ++k) {
        const double t = u[k];
        // The span is carried over from the previous point, so ascending parameters cost little,
        // while the second loop lets them come in any order. Stopping at spans - 1 puts a
        // parameter at the domain's end into the last span.
        while (s < spans - 1 && t >= knots[s + 1])
            ++s;
        while (s > 0 && t < knots[s])
            --s;
        ks_basis_eval_nth(knots + s, d, t, Nb, 0);
        for (int p = 0; p <= d; ++p) {
            // The d + 1 basis values on span s belong to control points s to s + d.
            const long long i = s + p;
            if (!(Nb[p] > 1e-10) || !is_free(i))
                continue;
            // Right-hand side: the point less the fixed control points' share.
            for (int c = 0; c < bs->dim; ++c)
                R[i][c] += Nb[p] * pts[k][c];
            for (int q = 0; q <= d; ++q) {
                const long long j = s + q;
                if (is_free(j)) {
                    D[d + (j - i)][i] += Nb[p] * Nb[q];
                } else {
                    // A fixed neighbour is a known quantity, so its product moves to the
                    // right-hand side instead of entering the matrix.
                    const double *F = fixed_value(j);
                    for (int c = 0; c < dim; ++c)
                        R[i][c] -= Nb[p] * Nb[q] * F[c];
                }
            }
        }
    }
    for (long long i = 0; i < N; ++i)
        if (!is_free(i)) {
            // A fixed control point gets a row of the identity. Nothing was added to its row or
            // column above, so the solution returns its saved value and the free ones are not
            // affected.
            D[d][i] = 1.0;
            const double *F = fixed_value(i);
            for (int c = 0; c < dim; ++c)
                R[i][c] = F[c];
        }
    int e = 0;
    ks_slv_diag(static_cast<int>(N), D, d, d, R, dim, &e);
    if (e)
        *err = 2;
    if (fixed_copy)
        ks_dal_dbl(&fixed_copy, static_cast<int>(nfixed * dim));
    ks_dal_dbl(&store, static_cast<int>(nk + band + d + 1));
    ks_dal_mem(&ptrs, sizeof(double *) * static_cast<size_t>(N + 2 * d + 1));
    ks_boxdel(as_ob(bs));
}

} // extern "C"

extern "C" {

// Fits by least squares, adding knots until the spans stay within tol of the interpolant Q. Codes:
// 1 bad arguments, 2 no interpolant, 3 no memory at the start, 4 the range of t is too short, 5
// the least squares fit failed, 6 a round ran out of memory or could not be tested, 7 Q is the
// answer. Codes 4 to 6 still answer P as it stands, so an error does not imply null.
ks_spline *ks_bs_cub_fit_lsq_pts(int dim, int m, double **pts, double *T0, double *T1, double tol,
                                 double tol_lsq, int n, const double *t, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 1;
    if (dim <= 0 || m <= 1 || !pts || n <= 0 || n > (1 << 24) || !(tol > 0.0) ||
        !std::isfinite(tol) || !std::isfinite(tol_lsq))
        return nullptr;
    for (int j = 0; j < m; ++j) {
        if (!pts[j])
            return nullptr;
        for (int c = 0; c < dim; ++c)
            if (!std::isfinite(pts[j][c]))
                return nullptr;
    }
    if (t)
        for (int i = 0; i <= n; ++i)
            if (!std::isfinite(t[i]))
                return nullptr;
    *err = 0;

    // The interpolant, through a temporary list whose cells point at the
    // caller's points.
    void *block = ks_al_mem(sizeof(ks_cpoint) * static_cast<size_t>(m));
    if (!block) {
        *err = 3;
        return nullptr;
    }
    ks_cpoint *cells = static_cast<ks_cpoint *>(block);
    for (int j = 0; j < m; ++j) {
        // The cells borrow the caller's coordinates, so only the block is released afterwards;
        // deleting this as an ordinary point list would be wrong.
        cells[j].P = pts[j];
        cells[j].prev = j > 0 ? &cells[j - 1] : nullptr;
        cells[j].next = j + 1 < m ? &cells[j + 1] : nullptr;
    }
    ks_cp_list list = {};
    list.id = KS_CP_LIST_ID;
    list.dim = dim;
    list.n = m;
    list.cp1 = &cells[0];
    list.cpn = &cells[m - 1];
    int e = 0;
    ks_spline *Q = ks_bs_cub_intp_cpl(&list, T0, T0 ? 2 : 1, T1, T1 ? 2 : 1, 0, &e);
    ks_dal_mem(&block, sizeof(ks_cpoint) * static_cast<size_t>(m));
    if (!Q) {
        *err = 2;
        return nullptr;
    }
    ks_spline *P = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 3, n, 0, 0, 1);
    double *params = P ? ks_al_dbl(m) : nullptr;
    if (!params) {
        ks_db_bs(&P);
        ks_db_bs(&Q);
        *err = 3;
        return nullptr;
    }
    const double q0 = *Q->node0->t, q1 = *Q->noden->t;
    {
        ks_cnode *c = P->node0;
        *c->t = q0;
        double acc = q0;
        for (int i = 1; i <= n; ++i) {
            c = c->next;
            acc += (q1 - q0) / n;
            *c->t = i == n ? q1 : acc;
        }
    }
    // Point j at the interpolant's knot j.
    {
        ks_cnode *c = Q->node0;
        for (int j = 0; j < m; ++j, c = c->next)
            params[j] = *c->t;
    }
    // Common exit from here on: releases params, and Q unless Q is itself the answer. A P that is
    // not answered must be deleted before the call.
    auto finish = [&](ks_spline *answer) {
        ks_dal_dbl(&params, m);
        if (answer != Q)
            ks_db_bs(&Q);
        return answer;
    };
    if (t) {
        // Guards the division by t[n] - t[0] below.
        if (std::fabs(t[n] - t[0]) < KS_tol_knot) {
            *err = 4;
            return finish(P);
        }
        ks_cnode *c = P->node0;
        // Maps the caller's inner knots linearly onto the domain of Q; the ends stay as set. With
        // t = 0, 1, 4 and a domain from 0 to 8 the inner knot becomes 1 * 8 / 4 = 2.
        for (int i = 1; i < n; ++i) {
            c = c->next;
            *c->t = q0 + (t[i] - t[0]) * (q1 - q0) / (t[n] - t[0]);
        }
    }
    ks_spline *tmp = nullptr;
    for (;;) {
        if (ks_bs_lsq_fit_1(P, m, pts, params, pts[0], T0, pts[m - 1], T1, tol_lsq / 2,
                            tol_lsq / 2) != 0) {
            *err = 5;
            break;
        }
        const int spans = P->n;
        double *mids = ks_al_dbl(spans);
        if (!mids) {
            *err = 6;
            break;
        }
        int nm = 0;
        const bool bad = !failing_spans(P, Q, tol, 0.0, tmp, mids, &nm);
        int inserted = 0;
        // A refused knot is merely not counted here, as no sample list has to match. If all are
        // refused, inserted stays 0 and the loop ends instead of repeating the same round.
        for (int i = 0; i < nm && !bad; ++i)
            inserted += ks_bs_add_knot(mids[i], 1, P, KS_tol_knot) > 0;
        ks_dal_dbl(&mids, spans);
        if (bad) {
            *err = 6;
            break;
        }
        // P may exceed Q by one span before it is given up: with 9 spans in Q, 10 are still
        // allowed and 11 lead to Q and code 7.
        if (P->n > Q->n + 1) {
            ks_db_bs(&P);
            *err = 7;
            if (tmp)
                ks_Bez_ret(&tmp);
            Q->node = Q->node0;
            return finish(Q);
        }
        if (inserted == 0)
            break;
    }
    if (tmp)
        ks_Bez_ret(&tmp);
    P->node = P->node0;
    return finish(P);
}

} // extern "C"
