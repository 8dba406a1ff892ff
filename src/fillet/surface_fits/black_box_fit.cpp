// A surface fitted to a caller's evaluator: the corner Hermite patch, side
// fits with the control row next to every boundary on two raised copies of
// it, their Boolean sum, and the interior skinned through samples.
#include "fillet/surface_fits/black_box_fit.h"

#include <cmath>
#include <cstring>

#include "eval/surface_eval.h"
#include "fillet/surface_fits/black_box_fit_internal.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/hooks.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/knots/knot_insertion.h"
#include "surface/control_net/surface_copy.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"
#include "fillet/common/fillet_records_internal.h"

namespace {

using namespace ks_bbf;

// Floor for the sample count of a side when no per-span density applies; side_params raises it for
// a side with many control points.
constexpr int kSideSamples = 101;
// Smoothing weight handed to both passes of the interior fit, the one along u and the one along v.
constexpr double kInteriorSmooth = 0.1;

using ks_filr::give;
using ks_filr::take;

// Walks k links from the first node, so k must be below the number of control points. The answer
// points into the spline itself: writing through it edits the control point.
double *cp_of(ks_spline *bs, int k)
{
    ks_cnode *c = bs->node0;
    for (; k > 0; --k)
        c = c->next;
    return c->Pw;
}

// The distinct knots of the u (v) domain of srf, start to end, into out
// (room for nu + 1 (nv + 1)); the count.
int surface_knots(ks_surface *s, int along_v, double *out)
{
    const int spans = along_v ? s->nv : s->nu;
    int k = 0;
    ks_snode *p = s->node0;
    // Walks the first row (column) of the net by the node links; spans + 1 nodes carry the knots
    // of the domain.
    for (int i = 0; i <= spans && p; ++i, p = along_v ? p->vnext : p->unext) {
        const double x = along_v ? *p->v : *p->u;
        // Only a strictly larger value is kept, so a repeated interior knot counts once and the
        // result can be smaller than spans + 1. For 0, 0.5, 0.5, 1 the output is 0, 0.5, 1.
        if (k == 0 || x > out[k - 1])
            out[k++] = x;
    }
    return k;
}

// f equal steps inside each non-empty span of the distinct knots, then the
// end: f (nk - 1) + 1 values.
void spread(const double *knots, int nk, int f, double *out)
{
    // With knots 0, 0.5, 1 and f = 2 this writes 0, 0.25, 0.5, 0.75, 1. Each span writes its start
    // but not its end, so a shared knot appears once.
    int k = 0;
    for (int s = 0; s + 1 < nk; ++s)
        for (int j = 0; j < f; ++j)
            out[k++] = knots[s] + (knots[s + 1] - knots[s]) * j / f;
    // The last knot is copied, not computed, so the final parameter lies exactly on the end of the
    // domain.
    out[k] = knots[nk - 1];
}

// The sample tables of one side: n parameters and per sample the point
// with the row-1 target, the cross derivative and the normal, one block.
struct SideTable {
    // Both release sizes are computed from n, so it must not change between make and release.
    int n = 0;
    // Points at the start of block and is never freed by itself.
    double *t = nullptr;
    // Each of the first n rows holds six doubles: the side point, then the target for the control
    // row next to the boundary.
    double **row = nullptr; // n rows, then n cross derivatives, then n normals
    double *block = nullptr;

    double **cross() const { return row + n; }
    double **normal() const { return row + 2 * n; }
    // Thirteen doubles per sample: 1 parameter, 6 for the point and its target, 3 for the cross
    // derivative and 3 for the normal.
    size_t block_size() const { return static_cast<size_t>(n) * 13; }
    // When one of the two allocations fails this answers false with n already set, so release
    // still computes the right sizes for the one that succeeded.
    bool make(int count)
    {
        n = count;
        block = take<double>(block_size());
        row = take<double *>(3 * static_cast<size_t>(n));
        if (!block || !row)
            return false;
        t = block;
        double *p = block + n;
        // Sample i owns 12 consecutive doubles: offsets 0 to 5 for the row, 6 to 8 for the cross
        // derivative, 9 to 11 for the normal.
        for (int i = 0; i < n; ++i, p += 12) {
            row[i] = p;
            row[n + i] = p + 6;
            row[2 * n + i] = p + 9;
        }
        return true;
    }
    void release()
    {
        give(block, block_size());
        give(row, 3 * static_cast<size_t>(n));
        n = 0;
    }
};

// The bicubic Bezier patch of the corner points, first partials and
// twists: b[i][j] with i along u.
ks_surface *corner_patch(void *data, as_bb_eval_fn eval)
{
    // Corners are numbered (0,0), (1,0), (0,1), (1,1) in (u, v). This is the one place where the
    // evaluator is asked for the twist Suv.
    double P[4][3], Su[4][3], Sv[4][3], Suv[4][3];
    const double cu[4] = {0, 1, 0, 1}, cv[4] = {0, 0, 1, 1};
    for (int c = 0; c < 4; ++c) {
        eval(data, cu[c], cv[c], P[c], Su[c], Sv[c], Suv[c]);
        // A single non-finite component rejects the whole patch, before anything has been
        // allocated.
        if (!finite_n(P[c], 3) || !finite_n(Su[c], 3) || !finite_n(Sv[c], 3) ||
            !finite_n(Suv[c], 3))
            return nullptr;
    }
    ks_surface *s = ks_bld_srf_Bez(3, 0, 3, 3, 0, 0, 0, 0);
    if (!s)
        return nullptr;
    // Each corner fills its own 2 by 2 block of the 4 by 4 net, so the four passes set all 16
    // points once. Corner 1 at (1, 0) has su = -1, sv = 1 and writes columns 3 and 2 of rows 0 and
    // 1.
    for (int c = 0; c < 4; ++c) {
        // Steps inward from the corner: +1 at parameter 0, -1 at 1.
        const double su = cu[c] == 0 ? 1.0 : -1.0, sv = cv[c] == 0 ? 1.0 : -1.0;
        const int i0 = cu[c] == 0 ? 0 : 3, j0 = cv[c] == 0 ? 0 : 3;
        const int i1 = cu[c] == 0 ? 1 : 2, j1 = cv[c] == 0 ? 1 : 2;
        for (int k = 0; k < 3; ++k) {
            node_at(s, i0, j0)->Pw[k] = P[c][k];
            // A cubic Bezier on [0, 1] has end derivative 3 (b1 - b0), hence the neighbour lies a
            // third of the partial away from the corner.
            node_at(s, i1, j0)->Pw[k] = P[c][k] + su * Su[c][k] / 3.0;
            node_at(s, i0, j1)->Pw[k] = P[c][k] + sv * Sv[c][k] / 3.0;
            // The twist at a corner is 9 (b11 - b10 - b01 + b00). Solving for b11 gives both
            // one-third steps plus a ninth of Suv, signed by the two inward directions.
            node_at(s, i1, j1)->Pw[k] =
                P[c][k] + su * Su[c][k] / 3.0 + sv * Sv[c][k] / 3.0 + su * sv * Suv[c][k] / 9.0;
        }
    }
    mark_changed(s);
    return s;
}

// Elevates one degree at a time until the wanted degree is reached. It never lowers a degree: a
// surface already at or above it is left as it is and the answer is true.
bool raise_to(ks_surface *s, int along_v, int degree)
{
    while ((along_v ? s->mv : s->mu) < degree)
        if (ks_srf_deg_up(s, along_v) != 0)
            return false;
    return true;
}

// The template's interior knots of one direction, mapped to [0, 1], with
// their multiplicities, into s.
bool take_template_knots(ks_surface *tmpl, ks_surface *s, int along_v)
{
    const int spans = along_v ? tmpl->nv : tmpl->nu;
    ks_snode *p = tmpl->node0;
    const double a = along_v ? *tmpl->node0->v : *tmpl->node0->u;
    const double b = along_v ? *tmpl->noden->v : *tmpl->noden->u;
    // An empty or reversed template domain would make the mapping below divide by zero or flip the
    // knots; the negated test also catches NaN.
    if (!(b > a))
        return false;
    // Starts at the second node and stops before node number spans, so the two end knots are not
    // inserted: the target already ends at 0 and 1.
    int i = 1;
    p = along_v ? p->vnext : p->unext;
    while (i < spans && p) {
        const double *x = along_v ? p->v : p->u;
        int mult = 0;
        // Nodes of a multiple knot are recognised by pointing at the same stored value; the
        // comparison is of addresses, not of numbers. The run length is the multiplicity.
        while (i < spans && p && (along_v ? p->v : p->u) == x) {
            ++mult;
            ++i;
            p = along_v ? p->vnext : p->unext;
        }
        // On a template domain [2, 6] the knot 3 becomes (3 - 2) / (6 - 2) = 0.25.
        const double t = (*x - a) / (b - a);
        if (along_v)
            ks_srf_add_knv(t, mult, s, KS_tol_knot);
        else
            ks_srf_add_knu(t, mult, s, KS_tol_knot);
    }
    return true;
}

// Sample count and parameters of the sides fitted on `copy` along its
// direction along_v.
bool side_params(ks_surface *copy, int along_v, int per_span, bool with_template, SideTable &tab)
{
    const int spans = along_v ? copy->nv : copy->nu;
    const int deg = along_v ? copy->mv : copy->mu;
    double *knots = take<double>(static_cast<size_t>(spans) + 1);
    if (!knots)
        return false;
    const int nk = surface_knots(copy, along_v, knots);
    // At least 101 samples, or ten per control point if that is more: degree 3 with 8 spans gives
    // 10 * 11 = 110.
    int n = kSideSamples;
    if (10 * (deg + spans) > n)
        n = 10 * (deg + spans);
    // The per-span density counts only with a template; without one per_span is ignored.
    const bool per = with_template && per_span > 0 && nk >= 2;
    // per_span 4 on knots 0, 0.5, 1 gives 4 * 2 + 1 = 9 samples, with one on every distinct knot.
    if (per)
        n = per_span * (nk - 1) + 1;
    bool ok = tab.make(n);
    if (ok) {
        if (per)
            spread(knots, nk, per_span, tab.t);
        else {
            for (int j = 0; j < n - 1; ++j)
                tab.t[j] = static_cast<double>(j) / (n - 1);
            // Set outright so that the last sample sits exactly on the corner.
            tab.t[n - 1] = 1.0;
        }
    }
    give(knots, static_cast<size_t>(spans) + 1);
    return ok;
}

// Samples side s into its table; the row-1 targets step x along the cross
// derivative.
bool sample_side(void *data, as_bb_eval_fn eval, int s, double x, SideTable &tab)
{
    for (int j = 0; j < tab.n; ++j) {
        const double t = tab.t[j];
        // The sides run v = 0, u = 1, v = 1, u = 0 for s = 0 to 3. Each is sampled by rising u or
        // v, so sides 2 and 3 do not continue the direction of 0 and 1 around the square.
        const double u = s == 0 || s == 2 ? t : (s == 1 ? 1.0 : 0.0);
        const double v = s == 1 || s == 3 ? t : (s == 2 ? 1.0 : 0.0);
        double P[3], Su[3], Sv[3];
        // No twist is needed on the sides, so the evaluator must accept a null pointer for it.
        eval(data, u, v, P, Su, Sv, nullptr);
        if (!finite_n(P, 3) || !finite_n(Su, 3) || !finite_n(Sv, 3))
            return false;
        // The derivative across the side: Sv where v is fixed, Su where u is fixed.
        const double *C = s == 0 || s == 2 ? Sv : Su;
        double *row = tab.row[j];
        double *N = tab.normal()[j];
        std::memcpy(row, P, sizeof P);
        std::memcpy(tab.cross()[j], C, sizeof P);
        // x carries the sign from row_step, so the target lies inside the patch on all four sides
        // although the derivative always points towards rising u or v.
        for (int k = 0; k < 3; ++k)
            row[3 + k] = P[k] + x * C[k];
        const double c[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                             Su[0] * Sv[1] - Su[1] * Sv[0]};
        const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        // Where the partials are parallel or vanish there is no direction to normalise, and the
        // stored normal is zero instead of a unit vector.
        for (int k = 0; k < 3; ++k)
            N[k] = l > KS_tol_mach10 ? c[k] / l : 0.0;
    }
    return true;
}

// Length of the first (last) knot span of `copy` across side s, over the
// degree in that direction, negative on sides 1 and 2.
double row_step(ks_surface *copy, int s)
{
    // A clamped spline has end derivative degree / span * (P1 - P0), so span / degree turns a
    // derivative into the offset of the second control row. The copies are not refined across
    // their sides, so a cubic on [0, 1] gives 1/3 on sides 0 and 3 and -1/3 on 1 and 2.
    const int across_v = s == 0 || s == 2;
    ks_snode *a = copy->node0;
    ks_snode *b = across_v ? a->vnext : a->unext;
    double len = across_v ? *b->v - *a->v : *b->u - *a->u;
    if (s == 1 || s == 2) {
        ks_snode *e = copy->noden;
        ks_snode *f = across_v ? e->vprev : e->uprev;
        len = across_v ? *e->v - *f->v : *e->u - *f->u;
    }
    const int deg = across_v ? copy->mv : copy->mu;
    const double x = len / deg;
    return s == 1 || s == 2 ? -x : x;
}

// a += b - c over the whole net; the three surfaces are compatible.
void boolean_sum(ks_surface *a, ks_surface *b, ks_surface *c)
{
    // The three nets are walked in step, node by node, without checking for a short row; same_grid
    // must have held for them first.
    const int nc = grid_cols(a), nr = grid_rows(a);
    for (int j = 0; j < nr; ++j) {
        ks_snode *pa = node_at(a, 0, j), *pb = node_at(b, 0, j), *pc = node_at(c, 0, j);
        for (int i = 0; i < nc; ++i, pa = pa->unext, pb = pb->unext, pc = pc->unext)
            for (int k = 0; k < 3; ++k)
                pa->Pw[k] += pb->Pw[k] - pc->Pw[k];
    }
    mark_changed(a);
}

bool same_grid(const ks_surface *a, const ks_surface *b)
{
    // Compares degrees, span counts and dimension, and requires the ratu and ratv flags clear
    // because boolean_sum adds only three coordinates per node. Knot values are not compared;
    // making them equal is the work of ks_srf_compat.
    return a->mu == b->mu && a->mv == b->mv && a->nu == b->nu && a->nv == b->nv &&
           a->dim == b->dim && !a->ratu && !a->ratv && !b->ratu && !b->ratv;
}

// The interior fit: -1 failed, 0 not fitted (too few control points; the
// deviation is still measured), 1 fitted.  *dev the interior deviation.
int fit_interior(void *data, as_bb_eval_fn eval, ks_surface *srf, double *dev)
{
    *dev = 0.0;
    const int pu = srf->mu, pv = srf->mv, Nu = srf->nu, Nv = srf->nv;
    int fu = 3, fv = 3;
    // Raises the steps per span until the samples number at least twice the control points. Degree
    // 3 with 4 spans has 7 control points: 3 steps give 13, too few, so 4 steps give 17.
    while (fu * Nu + 1 < 2 * (pu + Nu))
        ++fu;
    while (fv * Nv + 1 < 2 * (pv + Nv))
        ++fv;
    double *ku = take<double>(static_cast<size_t>(Nu) + 1);
    double *kv = take<double>(static_cast<size_t>(Nv) + 1);
    if (!ku || !kv) {
        give(ku, static_cast<size_t>(Nu) + 1);
        give(kv, static_cast<size_t>(Nv) + 1);
        return -1;
    }
    const int nku = surface_knots(srf, 0, ku), nkv = surface_knots(srf, 1, kv);
    // Counted from the distinct knots, since spread puts no samples into empty spans.
    const int nU = fu * (nku - 1) + 1, nV = fv * (nkv - 1) + 1;
    const int cols = grid_cols(srf), rows = grid_rows(srf);
    const size_t nus = static_cast<size_t>(nU), nvs = static_cast<size_t>(nV);
    const size_t scratch = nus + nvs + 3 * nus * nvs + 3 * nus + 3 * nvs * cols +
                           3 * static_cast<size_t>(cols) * rows;
    double *block = take<double>(scratch);
    // One pointer table serves both passes: the u fits use its first nU entries, the v fits its
    // first nV.
    double **ptr = take<double *>(nus + nvs);
    ks_spline *ucrv = ks_bld_bs_srf_u(srf, 3);
    ks_spline *vcrv = ks_bld_bs_srf_v(srf, 3);
    int result = block && ptr && ucrv && vcrv ? 1 : -1;
    if (result == 1) {
        double *us = block, *vs = us + nU, *F = vs + nV, *Su = F + 3 * nus * nvs;
        double *ucp = Su + 3 * nus, *net = ucp + 3 * nvs * cols;
        spread(ku, nku, fu, us);
        spread(kv, nkv, fv, vs);
        // Two control points at each end of both directions belong to the boundary, so a net needs
        // at least five each way to have one left to fit.
        const bool fitted = cols >= 5 && rows >= 5;
        const double hu0 = (ku[1] - ku[0]) / pu, hu1 = (ku[nku - 1] - ku[nku - 2]) / pu;
        // First pass: for each v sample a curve along u is fitted through that line of points, and
        // its control points become row j of ucp.
        for (int j = 0; j < nV && result == 1; ++j) {
            double *Fj = F + 3 * nus * j;
            for (int i = 0; i < nU; ++i) {
                // All points go into F even when nothing is fitted, because the deviation below is
                // measured against them. The u partials are asked for only when the curve ends
                // need them.
                eval(data, us[i], vs[j], Fj + 3 * i, fitted ? Su + 3 * i : nullptr, nullptr,
                     nullptr);
                if (!finite_n(Fj + 3 * i, 3) || (fitted && !finite_n(Su + 3 * i, 3)))
                    result = -1;
            }
            if (!fitted || result != 1)
                continue;
            const double *F0 = Fj, *F1 = Fj + 3 * (nU - 1), *S0 = Su, *S1 = Su + 3 * (nU - 1);
            for (int k = 0; k < 3; ++k) {
                cp_of(ucrv, 0)[k] = F0[k];
                // Same derivative-to-control-point step as on the sides: span / degree inward from
                // each end, which fixes the end tangents of the curve along u.
                cp_of(ucrv, 1)[k] = F0[k] + hu0 * S0[k];
                cp_of(ucrv, cols - 1)[k] = F1[k];
                cp_of(ucrv, cols - 2)[k] = F1[k] - hu1 * S1[k];
            }
            for (int i = 0; i < nU; ++i)
                ptr[i] = Fj + 3 * i;
            if (as_bbf_lsq_bs(ucrv, nU, ptr, us, nullptr, 3, nullptr, nullptr, nullptr, nullptr,
                              kInteriorSmooth, 0.0, 0) != 0)
                result = -1;
            int i = 0;
            for (ks_cnode *c = ucrv->node0; c && i < cols; c = c->next, ++i)
                std::memcpy(ucp + 3 * (static_cast<size_t>(j) * cols + i), c->Pw,
                            3 * sizeof(double));
        }
        if (fitted && result == 1) {
            // Second pass: for each inner column i, the i-th control points of all the u curves
            // are the data for one curve along v. Its control points become that column of the
            // net.
            for (int i = 2; i < cols - 2 && result == 1; ++i) {
                // The outer two rows at each end come from the surface as it stands, so the column
                // joins the boundary rows made by the Boolean sum.
                const int ends[4] = {0, 1, rows - 2, rows - 1};
                for (int r : ends)
                    std::memcpy(cp_of(vcrv, r), node_at(srf, i, r)->Pw, 3 * sizeof(double));
                for (int j = 0; j < nV; ++j)
                    ptr[j] = ucp + 3 * (static_cast<size_t>(j) * cols + i);
                if (as_bbf_lsq_bs(vcrv, nV, ptr, vs, nullptr, 3, nullptr, nullptr, nullptr,
                                  nullptr, kInteriorSmooth, 0.0, 0) != 0)
                    result = -1;
                int r = 0;
                for (ks_cnode *c = vcrv->node0; c && r < rows; c = c->next, ++r)
                    std::memcpy(net + 3 * (static_cast<size_t>(i) * rows + r), c->Pw,
                                3 * sizeof(double));
            }
            if (result == 1) {
                // Written back only after every column has been fitted, so a failure halfway
                // leaves the net as the Boolean sum made it. The outer two rows and columns are
                // never overwritten.
                for (int i = 2; i < cols - 2; ++i)
                    for (int r = 2; r < rows - 2; ++r)
                        std::memcpy(node_at(srf, i, r)->Pw,
                                    net + 3 * (static_cast<size_t>(i) * rows + r),
                                    3 * sizeof(double));
                mark_changed(srf);
            }
        }
        if (!fitted && result == 1)
            result = 0;
        if (result >= 0) {
            double worst = 0.0;
            // Only samples strictly inside the grid count; the boundary has its own deviations in
            // side_dev.
            for (int j = 1; j + 1 < nV; ++j)
                for (int i = 1; i + 1 < nU; ++i) {
                    const double *Q = F + 3 * (nus * j + i);
                    double P[3];
                    // If neither evaluation below succeeds the sample counts as infinitely far, so
                    // a failure cannot pass as a good fit.
                    double d = HUGE_VAL;
                    if (ks_eval_srf_0(us[i], vs[j], srf, P) >= 0)
                        d = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                                      (P[2] - Q[2]) * (P[2] - Q[2]));
                    // The distance at equal parameters overstates the error when the surface has
                    // the right shape but points slid along it. The closest-point search starts
                    // from there, and the smaller distance counts.
                    double uv[2] = {us[i], vs[j]};
                    if (rma_clspt_srf(srf, Q, 1, uv) >= 0 && ks_eval_srf_0(uv[0], uv[1], srf, P) >= 0) {
                        const double e = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) +
                                                   (P[1] - Q[1]) * (P[1] - Q[1]) +
                                                   (P[2] - Q[2]) * (P[2] - Q[2]));
                        if (e < d)
                            d = e;
                    }
                    if (d > worst)
                        worst = d;
                }
            *dev = worst;
        }
    }
    // Every path after the allocations comes through here, failures included.
    give(block, scratch);
    give(ptr, nus + nvs);
    ks_db_bs(&ucrv);
    ks_db_bs(&vcrv);
    give(ku, static_cast<size_t>(Nu) + 1);
    give(kv, static_cast<size_t>(Nv) + 1);
    return result;
}

} // namespace

extern "C" int as_fit_black_box_srf(void *data, as_bb_eval_fn eval, ks_surface *tmpl, int deg_u,
                                    int deg_v, int spans_u, int spans_v, int per_span,
                                    int iterations, double tol, double ang, int *side_ok,
                                    double *side_dev, double *side_ang, ks_surface **srf)
{
    // All outputs are cleared before the arguments are checked, so a refused call also leaves
    // defined values. side_ok and side_dev have five entries, the fifth for the interior; side_ang
    // has four.
    if (side_ok)
        for (int k = 0; k < 5; ++k)
            side_ok[k] = 0;
    if (side_dev)
        for (int k = 0; k < 5; ++k)
            side_dev[k] = 0.0;
    if (side_ang)
        for (int k = 0; k < 4; ++k)
            side_ang[k] = 0.0;
    if (srf)
        *srf = nullptr;
    if (!eval || !srf || !side_ok || !side_dev || !side_ang || !std::isfinite(tol) ||
        !std::isfinite(ang) || deg_u > 31 || deg_v > 31)
        return 0;
    if (tmpl && (tmpl->id != KS_SURFACE_ID || !tmpl->node0 || !tmpl->noden || tmpl->nu < 1 ||
                 tmpl->nv < 1 || tmpl->mu > 31 || tmpl->mv > 31))
        return 0;
    // Span counts matter only without a template, which otherwise supplies the knots.
    if (!tmpl && (spans_u < 1 || spans_v < 1))
        return 0;

    // Set up before the first allocation, because the knot insertions below have no result checked
    // here and a refused allocation inside them would otherwise go unnoticed.
    ks_mem::RefusalWatch watch;
    ks_surface *corner = corner_patch(data, eval);
    ks_surface *ucopy = corner ? ks_srf_copy(corner, nullptr) : nullptr;
    ks_surface *vcopy = corner ? ks_srf_copy(corner, nullptr) : nullptr;
    SideTable tab[4];
    bool ok = ucopy && vcopy;
    // Each copy is raised only along the direction of the sides it will carry, and never below the
    // patch's own degree 3: deg_u 2 gives 3, 5 gives 5. Raising comes before the knots, since
    // elevating later would also raise their multiplicities.
    ok = ok && raise_to(ucopy, 0, deg_u > 3 ? deg_u : 3) && raise_to(vcopy, 1, deg_v > 3 ? deg_v : 3);
    if (ok && tmpl) {
        // With a template the degree becomes the largest of 3, the requested degree and the
        // template's.
        ok = raise_to(ucopy, 0, tmpl->mu) && raise_to(vcopy, 1, tmpl->mv) &&
             take_template_knots(tmpl, ucopy, 0) && take_template_knots(tmpl, vcopy, 1);
    } else if (ok) {
        // Uniform simple knots: spans_u = 4 inserts 0.25, 0.5 and 0.75.
        for (int i = 1; i < spans_u; ++i)
            ks_srf_add_knu(static_cast<double>(i) / spans_u, 1, ucopy, KS_tol_knot);
        for (int i = 1; i < spans_v; ++i)
            ks_srf_add_knv(static_cast<double>(i) / spans_v, 1, vcopy, KS_tol_knot);
        // Confirms that every requested knot went in; one that was dropped shows as a missing
        // span.
        ok = ucopy->nu == spans_u && vcopy->nv == spans_v;
    }
    ok = ok && !watch.refused();
    // Sides 1 and 3 run along v on the v copy, 0 and 2 along u on the u copy.
    const int order_of_sides[4] = {1, 3, 0, 2};
    // All four sides are sampled before any is fitted, so parameters and row steps come from the
    // copies as prepared above.
    for (int k = 0; k < 4 && ok; ++k) {
        const int s = order_of_sides[k];
        ks_surface *copy = s & 1 ? vcopy : ucopy;
        ok = side_params(copy, s & 1, per_span, tmpl != nullptr, tab[s]) &&
             sample_side(data, eval, s, row_step(copy, s), tab[s]);
    }
    for (int k = 0; k < 4 && ok; ++k) {
        const int s = order_of_sides[k];
        ks_surface *copy = s & 1 ? vcopy : ucopy;
        double dev = 0.0, angdev = 0.0, extra = 0.0;
        side_ok[s] = as_bbf_fit_side(s, copy, iterations, 0, 1, 1, tol, ang, 0.0, tab[s].n, tab[s].t,
                                     tab[s].row, tab[s].normal(), &dev, &angdev, &extra);
        // A negative deviation is reported as 0.
        side_dev[s] = dev > 0.0 ? dev : 0.0;
        side_ang[s] = angdev > 0.0 ? angdev : 0.0;
        // side_ok only says whether the side met its tolerances and does not stop the loop; a
        // refused allocation does.
        ok = !watch.refused();
    }
    int e = 0;
    if (ok) {
        // The v copy is matched with the u copy first, then with the corner patch. The sum needs
        // all three alike, so same_grid also checks that the u copy still fits the v copy after
        // the second call.
        ks_srf_compat(&vcopy, &ucopy, &e);
        ok = e == 0;
    }
    if (ok) {
        ks_srf_compat(&vcopy, &corner, &e);
        ok = e == 0 && same_grid(vcopy, ucopy) && same_grid(vcopy, corner) && !watch.refused();
    }
    if (ok) {
        // Side fits on both copies minus the patch they share: a coordinate of 5 in the v copy, 7
        // in the u copy and 5 in the patch gives 7, so the change made by the side fit comes
        // through.
        boolean_sum(vcopy, ucopy, corner);
        ks_srf_chv_lnu(vcopy, 0.0, 1.0);
        ks_srf_chv_lnv(vcopy, 0.0, 1.0);
    }
    // The sum now lives in vcopy alone; the side tables must stay until the recheck below.
    ks_db_srf(&ucopy);
    ks_db_srf(&corner);
    int made = 0;
    if (ok) {
        double idev = 0.0;
        const int r = fit_interior(data, eval, vcopy, &idev);
        if (r >= 0) {
            side_dev[4] = idev;
            // The comparison is strict, so a tolerance of 0 is never met.
            side_ok[4] = idev < tol ? 1 : 0;
        }
        // Only a fitted interior changes the net after the sum, so only then are the sides
        // measured again on the final surface. Otherwise the figures of the side fits stand.
        if (r == 1)
            for (int s = 0; s < 4; ++s) {
                double dev = 0.0, angdev = 0.0;
                const int c = recheck_side(vcopy, s, 1, tab[s].n, tab[s].t, tab[s].row,
                                           tab[s].normal(), tol, ang, &dev, &angdev);
                if (c < 0) {
                    // A recheck that fails marks the side as not met but keeps the deviations from
                    // its fit.
                    side_ok[s] = 0;
                    continue;
                }
                side_ok[s] = c;
                side_dev[s] = dev;
                side_ang[s] = angdev;
            }
        // A refused allocation leaves no surface: what was fitted may miss
        // knots or rows that the refusal dropped.
        if (watch.refused()) {
            ks_db_srf(&vcopy);
            made = 0;
        } else {
            made = r >= 0 ? 1 : 0;
        }
        *srf = vcopy;
    } else {
        ks_db_srf(&vcopy);
    }
    // Runs on success and failure alike; tables never made still have n = 0.
    for (int s = 0; s < 4; ++s)
        tab[s].release();
    return made;
}
