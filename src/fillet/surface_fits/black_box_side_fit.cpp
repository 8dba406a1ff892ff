// Fitting one side of a surface, the boundary row with the rows next to it,
// to samples, and the least-squares spline fit under it.
#include "fillet/surface_fits/black_box_fit.h"

#include <cmath>
#include <cstring>

#include "eval/curve_eval.h"
#include "eval/knot_insertion.h"
#include "fillet/surface_fits/black_box_fit_internal.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_geometric_conditions.h"
#include "least_squares/sample_spreading.h"
#include "core/hooks.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_internal.h"
#include "object/surface/surface_record.h"
#include "surface/knots/knot_insertion.h"
#include "fillet/common/fillet_vectors_internal.h"
#include "fillet/common/fillet_records_internal.h"

namespace ks_bbf {

bool finite_n(const double *v, int n)
{
    // A count of 0 passes, so a zero-length array counts as finite.
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

ks_snode *node_at(ks_surface *s, int i, int j)
{
    // The net is a linked grid, so a lookup costs i + j steps: first along unext to the column,
    // then along vnext to the row. A negative index ends its loop at once and counts as 0; an
    // index past the far end gives null.
    ks_snode *p = s->node0;
    for (; p && i > 0; --i)
        p = p->unext;
    for (; p && j > 0; --j)
        p = p->vnext;
    return p;
}

bool plain_surface(const ks_surface *s)
{
    // Ruling out rational surfaces in both directions lets the rest of the code copy Pw as three
    // plain coordinates, with no weight to carry along.
    return s && s->id == KS_SURFACE_ID && s->dim == 3 && !s->ratu && !s->ratv && s->node0 &&
           s->noden && s->mu >= 1 && s->mv >= 1 && s->nu >= 1 && s->nv >= 1;
}

// Spans plus degree is the number of control points in a direction: 4 spans of degree 3 give 7
// columns.
int grid_cols(const ks_surface *s) { return s->nu + s->mu; }
int grid_rows(const ks_surface *s) { return s->nv + s->mv; }

// Control point k of row `row` of side `side` (row 0 the boundary), in
// rising parameter along the side.
ks_snode *side_node(ks_surface *s, int side, int row, int k)
{
    // Even sides run along u, so k is a column; odd sides run along v, so k is a row of the net.
    // The argument row counts inward from the boundary: on side 2 of a net with 7 rows, row 1 is j
    // = 5.
    switch (side) {
    case 0:
        return node_at(s, k, row);
    case 2:
        return node_at(s, k, grid_rows(s) - 1 - row);
    case 3:
        return node_at(s, row, k);
    default:
        return node_at(s, grid_cols(s) - 1 - row, k);
    }
}

void mark_changed(ks_surface *s)
{
    s->stype = 0;
    ks__srf_box_stale(s);
}

} // namespace ks_bbf

namespace {

using ks_filv::dist3;

using namespace ks_bbf;

constexpr double kSmoothOn = 1e-20;
// Multiplies both smoothing weights of a caller, which keeps the smoothing far below the point
// conditions of weight 1.0.
constexpr double kSmoothScale = 1e-4;
constexpr double kSideSmooth = 0.02;
// Interior tangent directions weigh a thousandth of a sample point, so they steer the shape
// without pulling the curve off the points.
constexpr double kDirWeight = 0.001;

using ks_filr::give;
using ks_filr::take;

// unit(a x b), zero when it is too short.
void unit_cross(const double *a, const double *b, double *out)
{
    double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                   a[0] * b[1] - a[1] * b[0]};
    // Nearly parallel or vanishing inputs give the zero vector instead of a division by a tiny
    // length. The side check relies on this: a zero normal has cosine 0 with any target and so
    // counts as a sine of 1.
    const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = l > KS_tol_mach10 ? c[i] / l : 0.0;
}

int spline_cps(const ks_spline *bs) { return bs->n + bs->m; }

double *cp(ks_spline *bs, int k)
{
    ks_cnode *c = bs->node0;
    for (; c && k > 0; --k)
        c = c->next;
    return c ? c->Pw : nullptr;
}

// The distinct knot values of the domain, start to end; the count.
int domain_knots(const ks_spline *bs, double *out)
{
    // out needs room for one value more than the spline has spans. Repeated knots are stored once,
    // so 0, 0.5, 0.5, 1 gives three values and two spans of non-zero length.
    int k = 0;
    for (ks_cnode *c = bs->node0; c; c = c->next) {
        if (k == 0 || *c->t > out[k - 1])
            out[k++] = *c->t;
        if (c == bs->noden)
            break;
    }
    return k;
}

bool plain_spline(const ks_spline *bs)
{
    return bs && bs->id == KS_SPLINE_ID && bs->node0 && bs->noden && bs->m >= 1 && bs->n >= 1 &&
           bs->dim >= 1 && !bs->rat;
}

// A copy of each control point, put back when a fit fails.
class SavedPoints {
public:
    // The buffer is sized from the current control points, so no knot may be inserted into bs
    // between construction and restore(). The spline must outlive this object, and ok() has to be
    // tested before restore() is called.
    explicit SavedPoints(ks_spline *bs)
        : bs_(bs), count_(static_cast<size_t>(spline_cps(bs)) * static_cast<size_t>(bs->dim))
    {
        copy_ = take<double>(count_);
        if (!copy_)
            return;
        size_t k = 0;
        for (ks_cnode *c = bs->node0; c && k < count_; c = c->next, k += bs->dim)
            std::memcpy(copy_ + k, c->Pw, bs->dim * sizeof(double));
    }
    ~SavedPoints() { give(copy_, count_); }
    // The destructor gives the buffer back, so a copied object would release it a second time.
    SavedPoints(const SavedPoints &) = delete;
    SavedPoints &operator=(const SavedPoints &) = delete;
    bool ok() const { return copy_ != nullptr; }
    void restore()
    {
        size_t k = 0;
        for (ks_cnode *c = bs_->node0; c && k < count_; c = c->next, k += bs_->dim)
            std::memcpy(c->Pw, copy_ + k, bs_->dim * sizeof(double));
    }

private:
    ks_spline *bs_;
    size_t count_;
    double *copy_ = nullptr;
};

// One Newton step of every interior parameter toward the spline; the new
// values replace the old ones only when they keep their order and stay
// below the last parameter.
void correct_params(ks_spline *bs, int n, double **pts, double *params)
{
    // The new values are gathered in a scratch array, so that one bad value can reject the whole
    // set and leave params untouched.
    double *tc = take<double>(static_cast<size_t>(n));
    if (!tc)
        return;
    bool good = true;
    tc[0] = params[0];
    tc[n - 1] = params[n - 1];
    for (int i = 1; i < n - 1 && good; ++i) {
        double P[3], D[3];
        tc[i] = params[i];
        // A point where the evaluation fails, or where the derivative is too short to divide by,
        // keeps its old parameter and does not spoil the others.
        if (ks_eval_bs_1(params[i], reinterpret_cast<ks_ob *>(bs), P, D) != 0)
            continue;
        const double d2 = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
        if (d2 <= KS_tol_mach10)
            continue;
        const double *Q = pts[i];
        // The step is the miss vector projected on the tangent, divided by the squared tangent
        // length. With D = (2, 0, 0) and Q - P = (0.1, 0.3, 0) the parameter moves by 0.2 / 4 =
        // 0.05; the sideways 0.3 has no influence.
        tc[i] = params[i] + ((Q[0] - P[0]) * D[0] + (Q[1] - P[1]) * D[1] + (Q[2] - P[2]) * D[2]) / d2;
        // Equal neighbours are accepted here, as duplicate parameters are allowed in the input;
        // only a step backwards rejects the set.
        if (!std::isfinite(tc[i]) || tc[i] < tc[i - 1])
            good = false;
    }
    if (good && n > 2 && tc[n - 2] >= tc[n - 1])
        good = false;
    if (good)
        std::memcpy(params + 1, tc + 1, static_cast<size_t>(n - 2) * sizeof(double));
    give(tc, static_cast<size_t>(n));
}

// The stacked spline of rows 0 .. order of a side of srf: coordinates
// 3k .. 3k + 2 are row k.
ks_spline *stack_rows(ks_surface *srf, int side, int order)
{
    const int along_v = side & 1;
    // Stacking the rows in one spline of dimension 3, 6 or 9 makes them share one knot vector, so
    // a knot inserted once refines every row alike. The caller has to release the spline.
    const int dim = 3 * (order + 1);
    ks_spline *bs = along_v ? ks_bld_bs_srf_v(srf, dim) : ks_bld_bs_srf_u(srf, dim);
    if (!bs)
        return nullptr;
    const int count = spline_cps(bs);
    ks_cnode *c = bs->node0;
    for (int k = 0; k < count && c; ++k, c = c->next)
        for (int r = 0; r <= order; ++r) {
            ks_snode *s = side_node(srf, side, r, k);
            std::memcpy(c->Pw + 3 * r, s->Pw, 3 * sizeof(double));
        }
    return bs;
}

// Row `block` of the stack as a 3-D spline with the same knots.
ks_spline *block_spline(ks_spline *stack, int block)
{
    // Fitting and closest-point search work on a separate 3-D spline, which the caller releases;
    // changes to it reach the stack only through put_block.
    ks_spline *bs = ks_bld_bskn(stack, 3, nullptr, nullptr, 0, 0, 0, 0.0);
    if (!bs)
        return nullptr;
    ks_cnode *d = bs->node0;
    for (ks_cnode *c = stack->node0; c && d; c = c->next, d = d->next)
        std::memcpy(d->Pw, c->Pw + 3 * block, 3 * sizeof(double));
    return bs;
}

// Inverse of block_spline. Control points are paired by position, so bs must still have the knots
// of the stack, which holds because the least-squares fit moves control points only.
void put_block(ks_spline *stack, int block, ks_spline *bs)
{
    ks_cnode *d = bs->node0;
    for (ks_cnode *c = stack->node0; c && d; c = c->next, d = d->next)
        std::memcpy(c->Pw + 3 * block, d->Pw, 3 * sizeof(double));
}

} // namespace

namespace ks_bbf {

// The side check over all samples; with `insert` a knot goes into the
// middle of every span holding a failed sample (unless the spline has
// reached max_spans spans).  -1 when memory ran out, else 1 when every
// sample met both tolerances, 0 when one did not.
int side_check(ks_spline *stack, int order, int n, const double *params, double **rows,
               double **normals, double tol, double ang, bool insert, int max_spans, double *dev,
               double *angdev)
{
    // The closest-point search needs a 3-D curve, so the boundary row is split off; points and
    // derivatives are then taken from the full stack at the parameter found.
    ks_spline *row0 = block_spline(stack, 0);
    const int S = stack->n;
    double *knots = take<double>(static_cast<size_t>(S) + 1);
    int *marked = take<int>(static_cast<size_t>(S) + 1);
    if (!row0 || !knots || !marked) {
        ks_db_bs(&row0);
        give(knots, static_cast<size_t>(S) + 1);
        give(marked, static_cast<size_t>(S) + 1);
        return -1;
    }
    // The knots are copied out before any insertion, so the marked span indices stay valid while
    // the stack grows.
    const int nk = domain_knots(stack, knots);
    for (int i = 0; i < nk; ++i)
        marked[i] = 0;
    double worst = 0.0, worst_ang = 0.0;
    bool failed = false;
    for (int i = 0; i < n; ++i) {
        double t = params[i];
        // t starts at the sample's own parameter and moves to the closest point on the boundary
        // row. Distance is therefore measured to the curve, and a mere shift in parametrization
        // does not count as an error. When the search fails, the original parameter is used.
        if (rma_clspt_crv(reinterpret_cast<ks_ob *>(row0), rows[i], 0, &t) != 0 || !std::isfinite(t))
            t = params[i];
        double P[9], D[9];
        // A sample that cannot be evaluated fails the check, but it adds nothing to the reported
        // deviations and marks no span for refinement.
        if (ks_eval_bs_1(t, reinterpret_cast<ks_ob *>(stack), P, D) != 0) {
            failed = true;
            continue;
        }
        const double d = dist3(P, rows[i]);
        double a = 0.0;
        // Without target normals, or with the boundary row alone, the angle stays 0 and only the
        // distance decides.
        if (order > 0 && normals) {
            // R points from the boundary row to the next row at the same parameter. Together with
            // the boundary tangent, the first three values of D, it spans the tangent plane along
            // the side.
            const double R[3] = {P[3] - P[0], P[4] - P[1], P[5] - P[2]};
            double N[3];
            unit_cross(D, R, N);
            const double *M = normals[i];
            const double c = N[0] * M[0] + N[1] * M[1] + N[2] * M[2];
            // The sine follows from the cosine: c = 0.8 gives 0.6. Squaring makes opposite normals
            // equal, so orientation does not matter, and fabs keeps the root real when rounding
            // lifts c * c slightly above 1. The target normals must have unit length.
            a = std::sqrt(std::fabs(1.0 - c * c));
        }
        if (d > worst)
            worst = d;
        if (a > worst_ang)
            worst_ang = a;
        if (d > tol || a > ang) {
            failed = true;
            // The span is looked up with the sample's own parameter, as that is the one the next
            // fit uses. A sample on an inner knot goes to the span before it: with knots 0, 0.5, 1
            // the parameter 0.5 marks span 0. A parameter that matches no span goes to the last
            // one.
            int span = nk - 2;
            for (int k = 0; k + 1 < nk; ++k)
                if (params[i] >= knots[k] - KS_tol_knot && params[i] <= knots[k + 1] + KS_tol_knot) {
                    span = k;
                    break;
                }
            if (span >= 0)
                marked[span] = 1;
        }
    }
    *dev = worst;
    *angdev = worst_ang;
    if (failed && insert)
        for (int k = 0; k + 1 < nk; ++k) {
            if (!marked[k])
                continue;
            // The limit is tested before each insertion because the stack has grown since the last
            // one. With knots 0, 0.5, 1, both spans marked and a limit of 3, only 0.25 is added.
            if (max_spans > 0 && stack->n >= max_spans)
                break;
            ks_bs_add_kn(0.5 * (knots[k] + knots[k + 1]), 1, stack);
        }
    ks_db_bs(&row0);
    give(knots, static_cast<size_t>(S) + 1);
    give(marked, static_cast<size_t>(S) + 1);
    return failed ? 0 : 1;
}

// Overwrites rows 0 .. order of the side with the stack, after inserting
// the stack's knots into the surface.  false when they do not fit.
bool write_rows(ks_surface *srf, int side, int order, ks_spline *stack)
{
    const int along_v = side & 1;
    // The knots have to go in first: the stack may have gained control points during the fit, and
    // the net needs a partner for each of them.
    if (ks_srf_crv_knots(srf, stack, along_v) != 0)
        return false;
    const int count = along_v ? grid_rows(srf) : grid_cols(srf);
    // If the surface has knots along this side that the stack lacks, the counts differ and no
    // control point is copied.
    if (count != spline_cps(stack))
        return false;
    ks_cnode *c = stack->node0;
    for (int k = 0; k < count && c; ++k, c = c->next)
        for (int r = 0; r <= order; ++r)
            std::memcpy(side_node(srf, side, r, k)->Pw, c->Pw + 3 * r, 3 * sizeof(double));
    mark_changed(srf);
    return true;
}

int recheck_side(ks_surface *srf, int side, int order, int n, const double *params,
                 double **rows, double **normals, double tol, double ang, double *dev,
                 double *angdev)
{
    ks_spline *stack = stack_rows(srf, side, order);
    if (!stack)
        return -1;
    // The stack is a temporary copy and insertion is off, so the surface itself stays unchanged.
    const int r = side_check(stack, order, n, params, rows, normals, tol, ang, false, 0, dev,
                             angdev);
    ks_db_bs(&stack);
    return r;
}

} // namespace ks_bbf

extern "C" int as_bbf_lsq_bs(ks_spline *bs, int n, double **points, double *params, double **dirs,
                             int end_type, const double *P0, const double *P1, const double *D0,
                             const double *D1, double w1, double w2, int correct)
{
    // All input is checked before anything is written, so a rejected call leaves both control
    // points and parameters alone.
    if (!plain_spline(bs) || n < 1 || !points || !params || !std::isfinite(w1) ||
        !std::isfinite(w2))
        return 1;
    const int dim = bs->dim;
    for (int i = 0; i < n; ++i)
        if (!points[i] || !std::isfinite(params[i]) || !finite_n(points[i], dim) ||
            (dirs && dirs[i] && !finite_n(dirs[i], dim)))
            return 1;
    if ((P0 && !finite_n(P0, dim)) || (P1 && !finite_n(P1, dim)) || (D0 && !finite_n(D0, dim)) ||
        (D1 && !finite_n(D1, dim)))
        return 1;
    const int m = bs->m;
    const int S = bs->n;
    const int ncp = spline_cps(bs);
    const double t0 = *bs->node0->t;
    const double t1 = *bs->noden->t;
    const double *E0 = P0 ? P0 : points[0];
    const double *E1 = P1 ? P1 : points[n - 1];

    // A single cubic span has four control points and this end type holds all four, so there is
    // nothing to solve.
    if (S == 1 && m == 3 && end_type == 3)
        return 0;
    if (S == 1 && m == 1) {
        std::memcpy(cp(bs, 0), E0, dim * sizeof(double));
        std::memcpy(cp(bs, 1), E1, dim * sizeof(double));
        return 0;
    }

    // Which control points are held; a spline with none left free keeps
    // them (only the end points may be set).
    int held[4];
    int nh = 0;
    auto hold = [&](int k) {
        // On short splines the same index can be asked for twice. With 3 control points and end
        // type 3 the requests are 0, 2, 1 and 1, which leaves three held points.
        for (int j = 0; j < nh; ++j)
            if (held[j] == k)
                return;
        held[nh++] = k;
    };
    hold(0);
    hold(ncp - 1);
    if (end_type == 1 || end_type == 3)
        hold(1);
    if (end_type == 2 || end_type == 3)
        hold(ncp - 2);

    // Taken before the end points are set, so that a failed fit undoes this change too.
    SavedPoints saved(bs);
    if (!saved.ok())
        return 1;
    if (end_type < 0) {
        std::memcpy(cp(bs, 0), E0, dim * sizeof(double));
        std::memcpy(cp(bs, ncp - 1), E1, dim * sizeof(double));
    }
    // With everything held there is no unknown left: a single quadratic span with end type 1 holds
    // points 0, 2 and 1, all three it has.
    if (nh >= ncp)
        return 0;

    // The step is taken toward the spline as it stands, so it has to come before the solve moves
    // the control points. restore() covers control points only; accepted corrections stay in
    // params even if the solve then fails.
    if (correct && m > 2 && S > 4 && dim == 3)
        correct_params(bs, n, points, params);

    ks_mem::RefusalWatch watch;
    // A point condition treats each coordinate by itself, while being parallel to a direction ties
    // the coordinates together. The system is therefore opened with a different flag as soon as
    // such a condition may follow.
    const bool with_dirs = (end_type < 0 && m >= 2 && (D0 || D1)) || (dirs && m >= 2);
    int e = 0;
    ks_mvls *sys = ks_mvls_ob(reinterpret_cast<ks_ob *>(bs), with_dirs ? 0 : 1, &e);
    if (!sys) {
        saved.restore();
        return 1;
    }
    for (int j = 0; j < nh; ++j)
        ks_mvls_con_mx(sys, 0, &held[j], &e);
    e = 0;
    ks_mvls_fix(sys, &e);
    bool ok = e == 0;
    const int d1 = 1, d2 = 2;
    if (ok && end_type < 0 && m >= 2) {
        // The end tangents enter without a weight, unlike the interior directions, which are added
        // with kDirWeight.
        if (D0)
            ks_mvls_parallel_h(sys, 0, &t0, &d1, D0, &e);
        if (D1)
            ks_mvls_parallel_h(sys, 0, &t1, &d1, D1, &e);
        ok = e == 0;
    }
    if (ok) {
        const double L = t1 - t0;
        const double p = m;
        // Scaling by the number of samples keeps the balance between smoothing and point
        // conditions when more samples are given.
        const double n1 = static_cast<double>(n) + 1.0;
        const bool first = w1 > kSmoothOn;
        const bool second = w2 > kSmoothOn && m >= 2;
        if ((first || second) && L > 0.0) {
            ks_haze_bs_it it;
            ks_haze_bs_init(bs, m, &it, 1);
            while (ks_haze_bs(&it) != 0) {
                const double s = it.t;
                int ee = 0;
                // The terms are summed over the iterator's points, each weighted by its it.dt. For
                // w1 = 0.02, n = 49, degree 3 and a domain of length 1 the factor before it.dt is
                // 0.02 * 1e-4 * 50 / 9, about 1.1e-5.
                if (first)
                    ks_mvls_sc_dp(sys, 1.0, nullptr, 0, &s, &d1,
                                  w1 * kSmoothScale * n1 / (p * p * L) * it.dt, &ee);
                if (second)
                    ks_mvls_sc_dp(sys, 1.0, nullptr, 0, &s, &d2,
                                  w2 * kSmoothScale * n1 / (p * p * p * L) * it.dt, &ee);
            }
        }
        for (int i = 0; i < n; ++i) {
            // The status of the single conditions is not read; the watch is asked once after the
            // loop instead.
            int ee = 0;
            ks_mvls_at_pt_s(sys, points[i], 0, &params[i], 1.0, &ee);
            if (dirs && m >= 2 && i > 0 && i < n - 1 && dirs[i])
                ks_mvls_parallel_s(sys, 0, &params[i], &d1, dirs[i], kDirWeight, &ee);
        }
        ok = !watch.refused();
    }
    if (ok) {
        ks_mvls_solve(sys, &e);
        ok = e == 0 && !watch.refused();
    }
    ks_mvls_db(&sys, &e);
    // A solve can report success and still deliver infinities or NaN, so the result is accepted
    // only when every coordinate is finite.
    if (ok)
        for (int k = 0; k < ncp; ++k)
            if (!finite_n(cp(bs, k), dim))
                ok = false;
    if (!ok)
        saved.restore();
    return ok ? 0 : 1;
}

extern "C" int as_bbf_fit_side(int side, ks_surface *srf, int iterations, int max_spans, int order,
                               int clamp, double tol, double ang, double extra, int n,
                               double *params, double **rows, double **normals, double *dev,
                               double *angdev, double *extra_out)
{
    // -1.0 tells the caller that no check has run, since real deviations are never negative.
    double dv = -1.0, av = -1.0;
    if (extra_out)
        *extra_out = -1.0;
    if (dev)
        *dev = dv;
    if (angdev)
        *angdev = av;
    // The limit of 2 on order matches the nine-value buffers in side_check, which hold three rows
    // of three coordinates.
    if (side < 0 || side > 3 || !plain_surface(srf) || order < 0 || order > 2 || n < 2 ||
        !params || !rows || !std::isfinite(tol) || !std::isfinite(ang) || max_spans < 0)
        return 0;
    const int width = 3 * (order + 1);
    for (int i = 0; i < n; ++i)
        if (!rows[i] || !std::isfinite(params[i]) || !finite_n(rows[i], width) ||
            (normals && (!normals[i] || !finite_n(normals[i], 3))))
            return 0;
    // Equal parameters pass; only falling ones are refused.
    for (int i = 1; i < n; ++i)
        if (params[i] < params[i - 1])
            return 0;

    ks_spline *stack = stack_rows(srf, side, order);
    double **pts = take<double *>(static_cast<size_t>(n));
    if (!stack || !pts) {
        ks_db_bs(&stack);
        give(pts, static_cast<size_t>(n));
        return 0;
    }
    const int end_type = clamp ? 3 : -1;
    bool passed = false;
    bool broken = false;
    // Each pass fits all rows, checks them and refines the failed spans for the next pass. With
    // iterations at 0 nothing is fitted and the result is 0.
    for (int pass = 1; pass <= iterations && !passed && !broken; ++pass) {
        bool fitted = true;
        for (int b = 0; b <= order && fitted; ++b) {
            ks_spline *blk = block_spline(stack, b);
            if (!blk) {
                fitted = false;
                broken = true;
                break;
            }
            // The pointers lead straight into the caller's rows, offset to the current row: for b
            // = 1 they start at the fourth double.
            for (int i = 0; i < n; ++i)
                pts[i] = rows[i] + 3 * b;
            // Parameters are corrected from the fourth pass on, and only with the boundary row.
            // That row is fitted first, so the rows after it use the corrected values in the same
            // pass and all rows stay matched to the same samples.
            if (as_bbf_lsq_bs(blk, n, pts, params, nullptr, end_type, pts[0], pts[n - 1], nullptr,
                              nullptr, kSideSmooth, 0.0, b == 0 && pass >= 4) != 0)
                fitted = false;
            else
                put_block(stack, b, blk);
            ks_db_bs(&blk);
        }
        if (!fitted)
            continue;
        // The last pass inserts no knots, because no fit would follow to make use of them.
        const int r = side_check(stack, order, n, params, rows, normals, tol, ang,
                                 pass < iterations, max_spans, &dv, &av);
        if (r < 0) {
            broken = true;
            break;
        }
        if (extra_out)
            *extra_out = extra;
        if (dev)
            *dev = dv;
        if (angdev)
            *angdev = av;
        passed = r == 1;
    }
    // The best effort is written even when the tolerances were missed; only running out of memory
    // in a pass leaves the surface as it was. A failed write turns a passed check into a failure.
    if (!broken && !write_rows(srf, side, order, stack))
        passed = false;
    ks_db_bs(&stack);
    give(pts, static_cast<size_t>(n));
    return passed && !broken ? 1 : 0;
}
