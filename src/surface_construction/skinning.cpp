// Skinning of compatible curves: linear and cubic cross directions.
#include "surface_construction/skinning.h"

#include <cmath>
#include <new>

#include "curve/fitting/periodic_cubic.h"
#include "eval/span_conversion.h"
#include "curve/analysis/plane_crossing_iterations.h"
#include "eval/curve_eval.h"
#include "eval/knot_insertion.h"
#include "eval/spline_knots.h"
#include "fit/similar_spline_refit.h"
#include "least_squares/spline_fit.h"
#include "curve/fitting/cubic_interpolation.h"
#include "curve/conics/point_sets.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "object/surface/surface_attributes.h"

namespace {

// ------------------------------------------------------------ small helpers

template <class T> T *alloc_array(int n)
{
    // A count below 1 gives null just as a refused allocation does, so a caller that tells the two
    // apart has to check the count first.
    if (n < 1)
        return nullptr;
    void *p = ks_al_mem(static_cast<size_t>(n) * sizeof(T));
    if (!p)
        return nullptr;
    T *a = static_cast<T *>(p);
    for (int i = 0; i < n; ++i)
        new (a + i) T();
    return a;
}

// n has to be the count the array was allocated with, because the byte size handed back is worked
// out from it again. The pointer is nulled, so a second call on it does nothing.
template <class T> void free_array(T *&a, int n)
{
    if (!a)
        return;
    void *p = a;
    ks_dal_mem(&p, static_cast<size_t>(n) * sizeof(T));
    a = nullptr;
}

void del_bs(ks_spline *&bs)
{
    if (bs)
        ks_delete(reinterpret_cast<ks_ob **>(&bs));
    bs = nullptr;
}

// The node of control point k (node0 + k), or null.
ks_cnode *ctrl(const ks_spline *bs, int k)
{
    // Walks the list, so the cost grows with k; an index past the end gives null rather than a
    // stray node. Callers here dereference the result unchecked and rely on k lying within the m +
    // n control points.
    ks_cnode *c = bs ? bs->node0 : nullptr;
    while (c && k-- > 0)
        c = c->next;
    return c;
}

// Knot nodes can sit ahead of node0, so scans that must see the whole knot vector start here and
// not at node0.
ks_cnode *first_node(const ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c && c->prev)
        c = c->prev;
    return c;
}

// Every node has a knot: the knot setters leave some unset when memory runs out.
bool knots_complete(const ks_spline *bs)
{
    for (const ks_cnode *c = first_node(bs); c; c = c->next)
        if (!c->t)
            return false;
    return true;
}

double dist(const double *a, const double *b, int dim)
{
    // Takes dim plain coordinates; a weight stored behind them does not enter the distance.
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Unit vector from a to b into u; zero when they lie within eps.
void unit_from(const double *a, const double *b, int dim, double eps, double *u)
{
    const double l = dist(a, b, dim);
    for (int i = 0; i < dim; ++i)
        u[i] = l > eps ? (b[i] - a[i]) / l : 0.0;
}

// Control data and knots are all finite and every control node is there.
bool sound_spline(const ks_spline *bs)
{
    if (!bs || bs->dim < 1 || bs->m < 1 || bs->n < 1 || !bs->node0 || !bs->noden)
        return false;
    // For a rational spline dimh takes in the weight as well, so a non-finite weight is caught
    // too.
    const int dimh = KS_BS_DIMH(bs);
    int count = 0;
    for (const ks_cnode *c = first_node(bs); c; c = c->next) {
        if (!c->t || !std::isfinite(*c->t))
            return false;
        if (c->Pw) {
            ++count;
            for (int i = 0; i < dimh; ++i)
                if (!std::isfinite(c->Pw[i]))
                    return false;
        }
    }
    // Nodes without a Pw carry just a knot and are not counted. Degree m with n spans needs m + n
    // control points: a cubic with 5 spans needs 8.
    return count >= bs->n + bs->m;
}

// Same dimension, degree, span count and rational flag, knots within KS_tol_knot.
bool compatible(const ks_spline *a, const ks_spline *b, bool with_knots)
{
    if (a->dim != b->dim || a->m != b->m || a->n != b->n || (a->rat != 0) != (b->rat != 0))
        return false;
    if (!with_knots)
        return true;
    // Compares the n + 1 knots from node0 on; those ahead of node0 are not looked at. The knots
    // are dereferenced here, so both splines must have passed sound_spline first.
    const ks_cnode *p = a->node0, *q = b->node0;
    for (int i = 0; i <= a->n; ++i, p = p->next, q = q->next) {
        if (!p || !q || std::fabs(*p->t - *q->t) > KS_tol_knot)
            return false;
    }
    return true;
}

void zero_points(ks_spline *bs)
{
    const int dimh = KS_BS_DIMH(bs);
    for (ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw)
            for (int i = 0; i < dimh; ++i)
                c->Pw[i] = 0.0;
}

// The n curves of the ring from bs, checked; null when refused or out of memory.
ks_spline **collect_curves(int n, ks_spline *bs, bool &refused)
{
    // refused stays true through the checks and drops to false just before the allocation, so a
    // null result with refused false means that memory ran out.
    refused = true;
    if (n < 2 || !sound_spline(bs))
        return nullptr;
    ks_spline *c = bs;
    for (int i = 0; i < n; ++i, c = c->next) {
        if (!c || !sound_spline(c) || !compatible(bs, c, true))
            return nullptr;
    }
    refused = false;
    ks_spline **curves = alloc_array<ks_spline *>(n);
    if (!curves)
        return nullptr;
    c = bs;
    for (int i = 0; i < n; ++i, c = c->next)
        curves[i] = c;
    // The array is the caller's to free; the curves in it still belong to the ring.
    return curves;
}

// ----------------------------------------------------------- cubic skinning

struct Column {
    ks_cp_list *data = nullptr; // points of dim + 2 doubles: coordinates, t, allowed deviation
    ks_spline *first = nullptr; // the column's first interpolant
    ks_spline *fin = nullptr;   // its final cross curve
    // Set when the data points coincide within KS_tol_dist. The cross curve is then that one point
    // repeated: it is not solved, not tested against the tolerance and left out of the knot
    // average.
    bool pole = false;
    bool dirty = false; // knots inserted since it was last solved
};

// In the tolerance-driven skinning solve_failed is noted for err and the work goes on, while
// no_memory abandons the surface. The refitting variant gives up on either.
enum class Outcome { ok, solve_failed, no_memory };

// Working state of one cubic skinning. Control point k of the n section curves forms column k;
// each column is interpolated by its own cubic, then brought onto a knot vector common to the
// columns, and assemble writes the results into the surface. The destructor releases what was
// gathered, so the entry points can return at any step. curves holds borrowed splines, and d0 and
// d1 are borrowed too.
struct Skin {
    // ncol counts the control points of a section curve, ncomp the columns really computed; ncomp
    // is smaller when the sections are periodic.
    int n = 0, dim = 0, ncol = 0, ncomp = 0;
    bool closed = false, uniform = false;
    // As the code reads them: cond0 == 2 closes the cross direction; 3 puts the second control
    // point onto the end point; 0 takes the end slope from three data points; another value takes
    // it from four when there are that many.
    int cond0 = 0, cond1 = 0;
    double tol = 0.0;
    ks_spline **curves = nullptr;
    ks_spline *d0 = nullptr, *d1 = nullptr;
    Column *col = nullptr;
    ks_spline *pow = nullptr;
    ks_spline **lsq_in = nullptr;
    ks_spline **lsq_out = nullptr;

    ~Skin()
    {
        if (col) {
            for (int k = 0; k < ncomp; ++k) {
                if (col[k].data)
                    ks_delete(reinterpret_cast<ks_ob **>(&col[k].data));
                del_bs(col[k].first);
                del_bs(col[k].fin);
            }
            free_array(col, ncomp);
        }
        if (lsq_out) {
            for (int k = 0; k < ncomp; ++k)
                del_bs(lsq_out[k]);
            free_array(lsq_out, ncomp);
        }
        // Only the array goes: its entries are the columns' first interpolants, already deleted
        // above.
        free_array(lsq_in, ncomp);
        if (pow)
            ks_Bez_ret(&pow);
        free_array(curves, n);
    }

    double *point(int k, int i) const
    {
        // Counts along the current data list, so once refinement has inserted points, index i no
        // longer means section i. There is no bounds check; i must be below the list's n.
        ks_cpoint *c = col[k].data->cp1;
        while (i-- > 0)
            c = c->next;
        return c->P;
    }

    // A cubic cross spline with the given spans (n - 1 by default), control
    // points zeroed.
    ks_spline *new_cross(int spans = -1) const
    {
        // By default one span joins each pair of neighbouring data points: 6 sections give 5
        // spans, hence 8 control points.
        ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, 3, spans < 0 ? n - 1 : spans, 0,
                                  closed ? 2 : 0);
        if (bs)
            zero_points(bs);
        return bs;
    }

    bool gather(int k)
    {
        col[k].data = ks_bld_cpl(nullptr, nullptr, n, dim + 2);
        if (!col[k].data || !col[k].data->cp1)
            return false;
        ks_cpoint *cell = col[k].data->cp1;
        for (int i = 0; i < n; ++i, cell = cell->next) {
            // Takes the first dim entries of Pw; a weight is left behind here and put back in
            // assemble from the first curve.
            const double *P = ctrl(curves[i], k)->Pw;
            for (int e = 0; e < dim; ++e)
                cell->P[e] = P[e];
            cell->P[dim] = cell->P[dim + 1] = 0.0;
        }
        // Only the first and last control points of the sections are tried as poles. The sum of
        // chords stops growing as soon as it exceeds the tolerance, since the answer is then
        // known.
        if (k == 0 || k == ncol - 1) {
            double len = 0.0;
            const ks_cpoint *c = col[k].data->cp1;
            for (; c && c->next && len <= KS_tol_dist; c = c->next)
                len += dist(c->P, c->next->P, dim);
            col[k].pole = len <= KS_tol_dist;
        }
        return true;
    }

    // Unit start (at_end false) or end slope of column k's data, along the
    // direction of travel.
    void end_slope(int k, bool at_end, double *T) const
    {
        const int cond = at_end ? cond1 : cond0;
        const double *P[4] = {nullptr, nullptr, nullptr, nullptr};
        // P counts inwards from the chosen end: at the far end P[0] is the last data point and
        // P[1] the one before it. The calls below therefore reverse their arguments there, which
        // keeps the slope along the direction of travel.
        for (int i = 0; i < 4 && i < n; ++i)
            P[i] = at_end ? point(k, n - 1 - i) : point(k, i);
        int e = 0;
        if (n == 2) {
            if (at_end)
                unit_from(P[1], P[0], dim, KS_tol_dist, T);
            else
                unit_from(P[0], P[1], dim, KS_tol_dist, T);
            return;
        }
        if (cond != 0 && n >= 4) {
            const double chords =
                dist(P[0], P[1], dim) + dist(P[1], P[2], dim) + dist(P[2], P[3], dim);
            // With the four points practically in one place there is no direction to find, and a
            // zero slope makes the second control point fall on the end point.
            if (chords < KS_tol_knot) {
                for (int i = 0; i < dim; ++i)
                    T[i] = 0.0;
            } else if (at_end) {
                ks_set_cub_dP_4pt(1, P[3], P[2], P[1], P[0], T, dim, &e);
            } else {
                ks_set_cub_dP_4pt(0, P[0], P[1], P[2], P[3], T, dim, &e);
            }
            return;
        }
        if (at_end)
            ks_set_cir_tan_3pt(2, P[2], P[1], P[0], T, dim, &e);
        else
            ks_set_cir_tan_3pt(0, P[0], P[1], P[2], T, dim, &e);
        // When the three points yield no circle tangent, the chord between the end point and its
        // neighbour gives the direction.
        if (e) {
            if (at_end)
                unit_from(P[1], P[0], dim, KS_tol_knot, T);
            else
                unit_from(P[0], P[1], dim, KS_tol_dist, T);
        }
    }

    void collapse(ks_spline *bs, int k) const
    {
        const double *P = point(k, 0);
        for (ks_cnode *c = bs->node0; c; c = c->next)
            if (c->Pw)
                for (int i = 0; i < dim; ++i)
                    c->Pw[i] = P[i];
    }

    // Solves the interior control points of an open cross curve whose four
    // end control points are set, or the whole periodic one.
    bool solve_rest(ks_spline *bs, int k)
    {
        int e = 0;
        // The periodic solver takes the data from its first point; the open one is given interior
        // points alone, since the ends are already fixed.
        if (closed) {
            ks_bsp_cub_coef(bs, col[k].data->cp1, &e);
            return e == 0;
        }
        const int npts = bs->n + 1;
        // The unknowns match the interior data. With 5 spans there are 8 control points, 4 of them
        // set beforehand, and npts is 6, so 4 interior points determine the other 4. With a single
        // span the four end control points are the whole curve and nothing is left to solve.
        if (npts > 2) {
            bs->node = bs->node0;
            ks_set_cub_int_coef_soe(bs, npts - 2, col[k].data->cp1->next, 0, 0, &e);
        }
        return e == 0;
    }

    // Step 1: the first interpolant of column k and its data parameters.
    Outcome first_interpolant(int k)
    {
        ks_spline *bs = col[k].first = new_cross();
        if (!bs)
            return Outcome::no_memory;
        // A pole has no chord lengths to space knots by, so it gets uniform knots even when
        // uniform was not asked for.
        if (uniform || col[k].pole)
            ks_set_bs_unif_kn(0.0, static_cast<double>(n - 1), bs);
        else
            ks_set_bs_kn(bs, col[k].data->cp1, 0);
        if (!knots_complete(bs))
            return Outcome::no_memory;
        // Knots spaced from the data still need their end knots set for a periodic curve, and that
        // step can leave knots unset as well, hence the second check.
        if (closed && !uniform && !col[k].pole) {
            if (ks_bsp_end_kn(bs) != 0 || !knots_complete(bs))
                return Outcome::no_memory;
        }
        // Data parameters and allowed deviations.
        const ks_cnode *node = bs->node0;
        double prev = 0.0;
        // The allowed deviation of a span is stored at its end point and is tol times the span's
        // parameter length. With tol 0.01 and parameters 0, 2 and 5 the points carry 0, 0.02 and
        // 0.03. A tol of zero or less stores zeros, which switches the test off.
        for (ks_cpoint *c = col[k].data->cp1; c && node; c = c->next, node = node->next) {
            c->P[dim] = *node->t;
            c->P[dim + 1] = (tol > 0.0 && c != col[k].data->cp1) ? tol * (*node->t - prev) : 0.0;
            prev = *node->t;
        }
        if (col[k].pole) {
            collapse(bs, k);
            return Outcome::ok;
        }
        if (!closed) {
            const double *P0 = point(k, 0), *P1 = point(k, 1);
            const double *Pl = point(k, n - 1), *Pl1 = point(k, n - 2);
            ks::scratch<8> T(dim);
            if (!T)
                return Outcome::no_memory;
            // n data points give n + 2 control points, so the last one has index n + 1 and its
            // neighbour index n.
            double *c0 = ctrl(bs, 0)->Pw, *c1 = ctrl(bs, 1)->Pw;
            double *cl = ctrl(bs, n + 1)->Pw, *cl1 = ctrl(bs, n)->Pw;
            for (int i = 0; i < dim; ++i) {
                c0[i] = P0[i];
                cl[i] = Pl[i];
            }
            // The control points of d0 are used directly as the second row of control points; they
            // are positions, not derivative vectors.
            if (d0) {
                for (int i = 0; i < dim; ++i)
                    c1[i] = ctrl(d0, k)->Pw[i];
            } else if (cond0 == 3) {
                for (int i = 0; i < dim; ++i)
                    c1[i] = P0[i];
            } else {
                end_slope(k, false, T.get());
                // The end leg of a cubic is a third of the chord to the neighbouring data point: a
                // chord of 6 puts the second control point 2 along the slope.
                const double h = dist(P0, P1, dim) / 3.0;
                for (int i = 0; i < dim; ++i)
                    c1[i] = P0[i] + h * T.get()[i];
            }
            if (d1) {
                for (int i = 0; i < dim; ++i)
                    cl1[i] = ctrl(d1, k)->Pw[i];
            } else if (cond1 == 3) {
                for (int i = 0; i < dim; ++i)
                    cl1[i] = Pl[i];
            } else {
                end_slope(k, true, T.get());
                const double h = dist(Pl, Pl1, dim) / 3.0;
                // The slope points along the direction of travel, so the control point before the
                // last lies against it.
                for (int i = 0; i < dim; ++i)
                    cl1[i] = Pl[i] - h * T.get()[i];
            }
        }
        return solve_rest(bs, k) ? Outcome::ok : Outcome::solve_failed;
    }

    // Step 2: the final cross curve of column k on its current knots and data.
    Outcome solve_final(int k)
    {
        ks_spline *bs = col[k].fin;
        // Cleared before solving, so the flag shows just those knots that are inserted after this
        // point.
        col[k].dirty = false;
        if (col[k].pole) {
            collapse(bs, k);
            return Outcome::ok;
        }
        if (!closed) {
            // The final curve takes its end points and the directions of its end legs from the
            // first interpolant, but the leg lengths are measured anew from the current data. A
            // data point inserted next to the end thus shortens the leg with the chord.
            const ks_spline *Q = col[k].first;
            const int last = bs->n + 2, qlast = Q->n + 2;
            const double *F0 = ctrl(Q, 0)->Pw, *F1 = ctrl(Q, 1)->Pw;
            const double *FL = ctrl(Q, qlast)->Pw, *FL1 = ctrl(Q, qlast - 1)->Pw;
            const int npts = bs->n + 1;
            const double *D1 = point(k, 1), *DL1 = point(k, npts - 2);
            ks::scratch<8> u(dim);
            if (!u)
                return Outcome::no_memory;
            double *c0 = ctrl(bs, 0)->Pw, *c1 = ctrl(bs, 1)->Pw;
            double *cl = ctrl(bs, last)->Pw, *cl1 = ctrl(bs, last - 1)->Pw;
            for (int i = 0; i < dim; ++i) {
                c0[i] = F0[i];
                cl[i] = FL[i];
            }
            unit_from(F0, F1, dim, KS_tol_dist, u.get());
            double h = cond0 == 3 ? 0.0 : dist(F0, D1, dim) / 3.0;
            for (int i = 0; i < dim; ++i)
                c1[i] = F0[i] + h * u.get()[i];
            // This direction runs from the end point back into the curve, so the leg is added
            // here, whereas first_interpolant subtracts it.
            unit_from(FL, FL1, dim, KS_tol_dist, u.get());
            h = cond1 == 3 ? 0.0 : dist(FL, DL1, dim) / 3.0;
            for (int i = 0; i < dim; ++i)
                cl1[i] = FL[i] + h * u.get()[i];
        }
        return solve_rest(bs, k) ? Outcome::ok : Outcome::solve_failed;
    }

    // Step 2: the common knot vector of the final cross curves.
    bool common_knots()
    {
        col[0].fin = new_cross();
        if (!col[0].fin)
            return false;
        // The averaging call takes a linked ring, so the first interpolants other than poles are
        // chained together for its duration.
        ks_spline *head = nullptr, *tail = nullptr;
        int count = 0;
        for (int k = 0; k < ncomp; ++k) {
            if (col[k].pole)
                continue;
            ks_spline *s = col[k].first;
            if (!head) {
                head = tail = s;
            } else {
                tail->next = s;
                s->prev = tail;
                tail = s;
            }
            ++count;
        }
        if (head) {
            tail->next = head;
            head->prev = tail;
            ks_set_bs_ave_kn(count, head, col[0].fin);
            // Each interpolant becomes a ring of its own again, so that handling or deleting one
            // column's curve does not reach into its neighbours.
            for (int k = 0; k < ncomp; ++k)
                col[k].first->next = col[k].first->prev = col[k].first;
        } else {
            // With nothing but poles there are no knots to average, and uniform ones serve.
            ks_set_bs_unif_kn(0.0, static_cast<double>(n - 1), col[0].fin);
        }
        if (!knots_complete(col[0].fin))
            return false;
        if (closed && head) {
            if (ks_bsp_end_kn(col[0].fin) != 0 || !knots_complete(col[0].fin))
                return false;
        }
        return true;
    }

    bool eval_first(int k, double t, double *P, double *D)
    {
        // The two cells live on the stack and point at the caller's buffers, so the point lands in
        // P and the first derivative in D without any allocation. Both buffers need room for dim
        // doubles.
        ks_cpoint cells[2];
        cells[0].prev = nullptr;
        cells[0].next = &cells[1];
        cells[0].P = P;
        cells[1].prev = &cells[0];
        cells[1].next = nullptr;
        cells[1].P = D;
        return ks_eval_bs(t, 1, col[k].first, cells) >= 0;
    }

    // The plane-section test of the final curve's span at node against the
    // first interpolant between the parameters tj and tj1.  1 pass, 0 fail,
    // -1 out of memory.
    int test_span(int k, ks_cnode *node, double tj, double tj1, double dev)
    {
        ks_spline *fin = col[k].fin;
        fin->node = node;
        int e = 0;
        ks_spline *p = ks_bs_sp_to_pow(fin, pow, &e);
        if (!p)
            return pow ? 0 : -1;
        // The converted span is kept in pow and handed to the next conversion for reuse; the
        // destructor gives it back.
        pow = p;
        const double a = *node->t, b = *node->next->t;
        ks::scratch<16> w(4 * dim);
        if (!w)
            return -1;
        // One buffer holds four vectors of dim doubles: the point and tangent of the first
        // interpolant, then the point and derivative found on the final curve.
        double *Q = w.get(), *T = Q + dim, *X = T + dim, *DX = X + dim;
        ks_cpoint cells[2];
        cells[0].prev = nullptr;
        cells[0].next = &cells[1];
        cells[0].P = X;
        cells[1].prev = &cells[0];
        cells[1].next = nullptr;
        cells[1].P = DX;
        static const double kFractions[3] = {0.25, 0.5, 0.75};
        // At each fraction the plane through the first interpolant's point, normal to its tangent,
        // is cut with the final span, and the two points must be closer than dev. Comparing in
        // that plane keeps a mere difference in parametrisation from counting as deviation.
        for (double f : kFractions) {
            if (!eval_first(k, tj + f * (tj1 - tj), Q, T))
                return 0;
            double l = 0.0;
            for (int i = 0; i < dim; ++i)
                l += T[i] * T[i];
            l = std::sqrt(l);
            // Written as a negation so that a NaN length fails too; without a tangent there is no
            // plane to cut with.
            if (!(l > 0.0))
                return 0;
            for (int i = 0; i < dim; ++i)
                T[i] /= l;
            // Starting guess at the same fraction of the final span, whose knots differ from the
            // data parameters: between 0.2 and 0.6 the fraction 0.25 starts at 0.3.
            double s = a + f * (b - a);
            if (ks_x_sp_pln(pow, &s, 0.1 * dev, Q, T, cells) <= 0)
                return 0;
            if (!(dist(X, Q, dim) < dev))
                return 0;
        }
        return 1;
    }

    // Inserts a data point after the cursor of every column and the knot mid
    // into the final curves of columns 0 .. k.
    bool refine_at(int k, ks_cpoint **cur, double mid)
    {
        ks::scratch<8> D(dim);
        if (!D)
            return false;
        // The new data point goes into every column, later ones included, because the columns must
        // keep equal point counts. It is read off the column's own first interpolant halfway
        // between its neighbours' parameters, and both halves keep the deviation of the span that
        // was split.
        for (int c = 0; c < ncomp; ++c) {
            ks_cpoint *a = cur[c], *b = a->next;
            ks_cpoint *x = ks_bld_cpt(b, a, dim + 2);
            if (!x)
                return false;
            ++col[c].data->n;
            const double t = 0.5 * (a->P[dim] + b->P[dim]);
            if (!eval_first(c, t, x->P, D.get()))
                return false;
            x->P[dim] = t;
            x->P[dim + 1] = b->P[dim + 1];
        }
        // Columns after k have no final curve yet; they receive this knot when theirs is made from
        // column 0's. The earlier ones were solved on the old knots and are marked dirty, while k
        // itself is solved again by refine's next round.
        for (int c = 0; c <= k; ++c) {
            const int got = closed ? ks_bsp_add_kn_eps(mid, 1, col[c].fin, KS_tol_knot)
                                   : ks_bs_add_kn_eps(mid, 1, col[c].fin, KS_tol_knot);
            if (got != 1)
                return false;
            if (c != k)
                col[c].dirty = true;
        }
        return true;
    }

    // Step 3 for column k: solve, test every span, refine, until all pass.
    Outcome refine(int k, int *err, ks_cpoint **cur)
    {
        for (;;) {
            if (solve_final(k) == Outcome::solve_failed)
                *err = 2;
            if (tol <= 0.0 || col[k].pole)
                return Outcome::ok;
            const double lo = *col[k].fin->node0->t, hi = *col[k].fin->noden->t;
            // Spans shorter than this are not split further: refinement ends
            // even where rounding keeps a span from meeting the tolerance.
            const double shortest = 1e-5 * (hi - lo);
            // The cursors advance together, one data point per span, so that cur[c] is the start
            // of span idx in each column. This needs the data to hold one point more than the
            // final curve has spans, which refine_at preserves by adding one of each.
            for (int c = 0; c < ncomp; ++c)
                cur[c] = col[c].data->cp1;
            bool inserted = false;
            int idx = 0;
            while (idx < col[k].fin->n) {
                ks_cnode *node = ctrl(col[k].fin, idx);
                const double a = *node->t, b = *node->next->t;
                const double tj = cur[k]->P[dim], tj1 = cur[k]->next->P[dim];
                const double dev = cur[k]->next->P[dim + 1];
                int pass = 1;
                if (b - a > shortest && dev > 0.0)
                    pass = test_span(k, node, tj, tj1, dev);
                if (pass < 0)
                    return Outcome::no_memory;
                if (pass) {
                    for (int c = 0; c < ncomp; ++c)
                        cur[c] = cur[c]->next;
                    ++idx;
                    continue;
                }
                if (!refine_at(k, cur, 0.5 * (a + b)))
                    return Outcome::no_memory;
                // Steps over both halves of the split span. They are not tested in this round,
                // because the curve has to be solved on the new knots first.
                for (int c = 0; c < ncomp; ++c)
                    cur[c] = cur[c]->next->next;
                idx += 2;
                inserted = true;
            }
            if (!inserted)
                return Outcome::ok;
        }
    }

    // Checks the arguments and sizes the columns; false when refused or out
    // of memory (refused tells which).
    bool setup(int n_, ks_spline *bs, double tol_, ks_spline *d0_, ks_spline *d1_, int c0,
               int c1, int uniform_, bool &refused)
    {
        refused = true;
        if (!std::isfinite(tol_))
            return false;
        curves = collect_curves(n_, bs, refused);
        if (!curves)
            return false;
        // Stored as soon as curves exists, since the destructor frees that array by this count.
        n = n_;
        refused = true;
        // The knots of d0 and d1 are not compared with those of the sections, as only their
        // control points are read.
        if ((d0_ && !(sound_spline(d0_) && compatible(bs, d0_, false))) ||
            (d1_ && !(sound_spline(d1_) && compatible(bs, d1_, false))))
            return false;
        closed = c0 == 2;
        if (closed && n < 4)
            return false;
        refused = false;
        dim = bs->dim;
        ncol = bs->m + bs->n;
        const bool periodic = bs->form == 2 && !ks_q_bs_msek(bs, 0) && !ks_q_bs_msek(bs, 1);
        // In a periodic section the last m control points repeat the first m, so just n columns
        // are computed. With m 3 and n 8 there are 11 control points and 8 columns.
        ncomp = periodic ? bs->n : ncol;
        if (ncomp < 1)
            return false;
        d0 = d0_;
        d1 = d1_;
        cond0 = c0;
        cond1 = c1;
        uniform = uniform_ != 0;
        tol = tol_;
        col = alloc_array<Column>(ncomp);
        return col != nullptr;
    }

    // Step 5: the surface from the final cross curves (or the refitted ones).
    ks_surface *assemble(ks_spline **cross)
    {
        // The surface takes its u knots from the first section and its v knots from the first
        // cross curve, so the cross curves must share one knot vector by now.
        ks_surface *srf = ks_bld_srf_uv_bs(dim, curves[0], cross[0]);
        if (!srf)
            return nullptr;
        const bool rat = curves[0]->rat != 0;
        ks_snode *column = srf->node0;
        for (int k = 0; k < ncol && column; ++k, column = column->unext) {
            // Wraps the repeated columns of a periodic section: with 8 computed columns, columns
            // 8, 9 and 10 take curves 0, 1 and 2. The seam then closes exactly.
            const int src = k < ncomp ? k : k - ncomp;
            const double *w = rat ? ctrl(curves[0], k)->Pw : nullptr;
            ks_snode *sn = column;
            for (ks_cnode *c = cross[src]->node0; c && c->Pw && sn; c = c->next, sn = sn->vnext) {
                for (int i = 0; i < dim; ++i)
                    sn->Pw[i] = c->Pw[i];
                // The weight of the first section's control point k is used along the entire
                // column; the other sections' weights do not reach the surface.
                if (rat)
                    sn->Pw[dim] = w[dim];
            }
        }
        if (rat)
            srf->ratv = srf->ratu;
        ks_set_poleuv(srf);
        ks_set_formuv(srf);
        return srf;
    }
};

} // namespace

extern "C" {

ks_surface *ks_srf_lin_cmp_bs(int n, ks_spline *bs)
{
    bool refused = false;
    ks_spline **curves = collect_curves(n, bs, refused);
    if (!curves)
        return nullptr;
    ks_surface *srf = nullptr;
    // Degree 1 with n - 1 spans has n control points, one for each section, so the sections' own
    // control points become the rows of the surface and nothing is solved.
    ks_spline *cross = ks_bld_bs(bs->dim, nullptr, nullptr, 0, 1, n - 1, bs->rat, 0);
    if (cross) {
        ks_set_cnd_ave_kn(bs, cross);
        if (knots_complete(cross))
            srf = ks_bld_srf_uv_bs(bs->dim, bs, cross);
    }
    if (srf) {
        const int dimh = KS_SRF_DIMH(srf);
        ks_snode *row = srf->node0;
        for (int i = 0; i < n && row; ++i, row = row->vnext) {
            ks_snode *sn = row;
            // Copies dimh entries, so here each section keeps its own weights, unlike in the cubic
            // case.
            for (ks_cnode *c = curves[i]->node0; c && c->Pw && sn; c = c->next, sn = sn->unext)
                for (int e = 0; e < dimh; ++e)
                    sn->Pw[e] = c->Pw[e];
        }
        srf->stype = KS_SRF_RULED;
        ks_set_poleuv(srf);
        ks_set_formuv(srf);
    }
    del_bs(cross);
    free_array(curves, n);
    return srf;
}

ks_surface *ks_srf_cub_cmp_bs_knots(int n, ks_spline *bs, double tol, ks_spline *d0,
                                    ks_spline *d1, int cond0, int cond1, int uniform, int *err)
{
    int local = 0;
    // err is written only when a surface is returned although a solve failed: 1 for a first
    // interpolant, 2 for a final curve, with 2 winning. Otherwise it keeps its value, so a caller
    // that reads it must clear it first.
    int *e = err ? err : &local;
    Skin s;
    bool refused = false;
    if (!s.setup(n, bs, tol, d0, d1, cond0, cond1, uniform, refused))
        return nullptr;
    int flag = 0;
    // Step 1: first interpolants, column by column.
    for (int k = 0; k < s.ncomp; ++k) {
        if (!s.gather(k))
            return nullptr;
        const Outcome o = s.first_interpolant(k);
        if (o == Outcome::no_memory)
            return nullptr;
        if (o == Outcome::solve_failed)
            flag = 1;
    }
    // Steps 2 and 3: final cross curves on one knot vector, refined.
    if (!s.common_knots())
        return nullptr;
    ks_cpoint **cur = alloc_array<ks_cpoint *>(s.ncomp);
    if (!cur)
        return nullptr;
    int flag2 = 0;
    bool ok = true;
    // The order matters: column 0's final curve comes from common_knots and receives each knot
    // inserted later, so a following column starts with the knots found so far.
    for (int k = 0; k < s.ncomp && ok; ++k) {
        if (k > 0) {
            // Column 0's curve carries the knots refined so far.
            s.col[k].fin = s.new_cross(s.col[0].fin->n);
            if (!s.col[k].fin) {
                ok = false;
                break;
            }
            ks_set_bs_dup_kn(s.col[0].fin, s.col[k].fin);
            if (!knots_complete(s.col[k].fin)) {
                ok = false;
                break;
            }
        }
        ok = s.refine(k, &flag2, cur) == Outcome::ok;
    }
    free_array(cur, s.ncomp);
    if (!ok)
        return nullptr;
    // Step 4: columns whose knots changed after they were solved.
    for (int k = 0; k < s.ncomp; ++k) {
        // Knots inserted for a later column changed these curves after their solve; they are
        // solved once more on the full knot vector and not tested again.
        if (s.col[k].dirty) {
            const Outcome o = s.solve_final(k);
            if (o == Outcome::no_memory)
                return nullptr;
            if (o == Outcome::solve_failed)
                flag2 = 2;
        }
    }
    ks_spline **cross = alloc_array<ks_spline *>(s.ncomp);
    if (!cross)
        return nullptr;
    // Borrowed pointers: the curves stay with their columns, and assemble copies the control
    // points out of them.
    for (int k = 0; k < s.ncomp; ++k)
        cross[k] = s.col[k].fin;
    ks_surface *srf = s.assemble(cross);
    free_array(cross, s.ncomp);
    if (srf && (flag || flag2))
        *e = flag2 ? 2 : 1;
    return srf;
}

ks_surface *ks_srf_cub_cmp_bs(int n, ks_spline *bs, double tol, ks_spline *d0, ks_spline *d1,
                              int cond0, int cond1, int *err)
{
    // Passes 0 for uniform, so the knots follow the spacing of the data.
    return ks_srf_cub_cmp_bs_knots(n, bs, tol, d0, d1, cond0, cond1, 0, err);
}

ks_surface *ks_srf_cub_cmp_bs_lsq(int n, ks_spline *bs, double tol, ks_spline *d0,
                                  ks_spline *d1, int cond0, int cond1, int uniform, int *err)
{
    int local = 0;
    int *e = err ? err : &local;
    *e = 0;
    if (!std::isfinite(tol))
        return nullptr;
    Skin s;
    bool refused = false;
    // The refit decides the knots; the interpolants need no deviations.
    if (!s.setup(n, bs, 0.0, d0, d1, cond0, cond1, uniform, refused))
        return nullptr;
    for (int k = 0; k < s.ncomp; ++k) {
        if (!s.gather(k))
            return nullptr;
        const Outcome o = s.first_interpolant(k);
        if (o == Outcome::no_memory)
            return nullptr;
        // Unlike the tolerance-driven version, a failed solve ends the work here: NULL with err 1,
        // or 2 when the refit fails. NULL with err 0 stands for refused input or a failed
        // allocation.
        if (o == Outcome::solve_failed) {
            *e = 1;
            return nullptr;
        }
    }
    s.lsq_in = alloc_array<ks_spline *>(s.ncomp);
    s.lsq_out = alloc_array<ks_spline *>(s.ncomp);
    if (!s.lsq_in || !s.lsq_out)
        return nullptr;
    // The refit reads the first interpolants in place and returns its own curves in lsq_out, which
    // the destructor deletes once assemble has copied them.
    for (int k = 0; k < s.ncomp; ++k)
        s.lsq_in[k] = s.col[k].first;
    if (ks_bs_cmp_lsq_fit_sim_bs(s.ncomp, s.lsq_in, tol, s.lsq_out) !=
        0) {
        *e = 2;
        return nullptr;
    }
    return s.assemble(s.lsq_out);
}

} // extern "C"
