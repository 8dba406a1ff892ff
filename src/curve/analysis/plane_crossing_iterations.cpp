// Newton iterations for the crossing of a spline with a plane, with a Brent
// bracket once the crossing function has changed sign.
#include "curve/analysis/plane_crossing_iterations.h"

#include <cmath>

#include "eval/curve_eval.h"
#include "eval/power_basis.h"
#include "numerics/roots.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"

namespace {

constexpr int kEndStep = 15;   // this step tries the range's end
constexpr int kStartStep = 16; // and this one its start
constexpr int kLastStep = 17;
// Step 6 is therefore the first that may hand over to the bracket solver, comparing its r with
// that of step 5.
constexpr int kBracketAfter = 5;

bool is_power(const ks_spline *bs) { return bs->ctype == KS_POWER || bs->ctype == KS_POWER01; }

// Positive while Q has not yet reached the plane along N: with P = (1, 0, 0), N = (1, 0, 0) and Q
// = (0.25, 0, 0) the result is 0.75.
double dot_r(const double *P, const double *Q, const double *N, int dim)
{
    double r = 0.0;
    for (int i = 0; i < dim; ++i)
        r += (P[i] - Q[i]) * N[i];
    return r;
}

double dot(const double *A, const double *N, int dim)
{
    double d = 0.0;
    for (int i = 0; i < dim; ++i)
        d += A[i] * N[i];
    return d;
}

// The node of the span the span iterations work on and its range.
bool span_range(ks_spline *bs, ks_cnode *&node, double &a, double &b)
{
    node = bs->node ? bs->node : bs->node0;
    if (bs->ctype == KS_POWER01) {
        a = 0.0;
        b = 1.0;
        return node != nullptr;
    }
    // The cursor is ignored for this form, whose range is read from node0 and its successor.
    if (bs->ctype == KS_POWER)
        node = bs->node0;
    if (!node || !node->t || !node->next || !node->next->t)
        return false;
    a = *node->t;
    b = *node->next->t;
    // A cursor on a zero-length span fails here, so the iterations can rely on a < b.
    return std::isfinite(a) && std::isfinite(b) && b > a;
}

// The domain runs from node0 to noden; knots stored outside these two nodes do not widen it.
bool whole_range(const ks_spline *bs, double &a, double &b)
{
    if (bs->ctype == KS_POWER01) {
        a = 0.0;
        b = 1.0;
        return true;
    }
    if (!bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    a = *bs->node0->t;
    b = *bs->noden->t;
    return std::isfinite(a) && std::isfinite(b) && b > a;
}

// Step 3 of the iteration: the Newton value kept inside [a, b].
double next_value(double g, double r, double rp, double a, double b)
{
    // The derivative of r is -rp, which is why the Newton step adds r / rp. The callers have
    // already rejected an rp near zero, so the division is defined.
    const double n = g + r / rp;
    if (n < a) {
        if (g <= a)
            return b;
        // On [0, 1] with g = 0.5 and r / rp = -0.8 the full step lands at -0.3 and the half step
        // at 0.1, which is kept. With r / rp = -1.2 the half step gives -0.1 and is clamped to 0.
        const double h = g + r / (2.0 * rp);
        return h < a ? a : h;
    }
    if (n > b) {
        if (g >= b)
            return a;
        const double h = g + r / (2.0 * rp);
        return h > b ? b : h;
    }
    return n;
}

// Context passed through the root solver's untyped data pointer. Q is borrowed from the caller's
// scratch and overwritten by each evaluation.
struct PlaneFn {
    ks_spline *bs;
    const double *P;
    const double *N;
    double *Q; // dim doubles of scratch
    bool failed;
};

double plane_fn(double t, void *data)
{
    PlaneFn *f = static_cast<PlaneFn *>(data);
    ks_cpoint cell = {nullptr, nullptr, f->Q};
    const int rc = is_power(f->bs) ? ks_eval_pow(t, 0, f->bs, &cell) : ks_eval_bs(t, 0, f->bs, &cell);
    if (rc < 0) {
        f->failed = true;
        return 0.0;
    }
    return dot_r(f->P, f->Q, f->N, f->bs->dim);
}

// The evaluation of one iteration family member.
enum class Range { Whole, Span };

// A power-form spline has one span, so over the whole spline it is
// evaluated as over its span: the general evaluators do not read power
// coefficients.
int eval1(Range range, ks_spline *bs, double g, double *Q, double *D)
{
    if (range == Range::Whole && !is_power(bs))
        return ks_eval_bs_1(g, reinterpret_cast<ks_ob *>(bs), Q, D);
    if (is_power(bs)) {
        // The two cells are linked both ways on the stack, so that the point goes to Q and the
        // first derivative to D.
        ks_cpoint c1 = {nullptr, nullptr, D}, c0 = {&c1, nullptr, Q};
        c1.prev = &c0;
        return ks_eval_pow(g, 1, bs, &c0);
    }
    return ks_eval_span_1(g, bs, Q, D);
}

int eval0(Range range, ks_spline *bs, double g, double *Q)
{
    if (range == Range::Whole && !is_power(bs))
        return ks_eval_bs_0(g, reinterpret_cast<ks_ob *>(bs), Q);
    if (is_power(bs)) {
        ks_cpoint c0 = {nullptr, nullptr, Q};
        return ks_eval_pow(g, 0, bs, &c0);
    }
    return ks_eval_span_0(g, bs, Q);
}

// ks_x_ebs_pln_it and ks_x_esp_pln_it: the step count when found, else 0.
int newton_after_step(Range range, ks_spline *bs, double *t, const double *P, const double *N,
                      double *X, double tol)
{
    if (!bs || !t || !P || !N || bs->dim < 1 || !std::isfinite(*t) || std::isnan(tol))
        return 0;
    const int dim = bs->dim;
    ks::scratch<8> work(2 * dim);
    if (!work)
        return 0;
    double *Q = work.get(), *D = Q + dim;
    // The cursor is saved because the span iteration moves it and evaluations may do so too; it is
    // put back before the final return.
    ks_cnode *const cursor = bs->node;
    ks_cnode *node = nullptr;
    double a = 0.0, b = 0.0;
    const bool ok = range == Range::Whole ? whole_range(bs, a, b) : span_range(bs, node, a, b);
    if (!ok)
        return 0;
    if (range == Range::Span)
        bs->node = node;

    const double start = *t;
    // Despite its name, rp_prev holds the previous step's r, not a derivative. Together with gp it
    // forms one end of a possible bracket.
    double g = start, gp = start, rp_prev = 0.0;
    double result = start;
    int found = 0;
    double where_x = start; // where X is evaluated when not found
    for (int step = 1; step <= kLastStep; ++step) {
        // Step 16 compares r at the start with r at the end from step 15. Opposite signs there
        // hand the whole range to the bracket solver, even if the Newton steps were wandering.
        if (step == kEndStep)
            g = b;
        else if (step == kStartStep)
            g = a;
        if (eval1(range, bs, g, Q, D) < 0) {
            where_x = g;
            break;
        }
        const double r = dot_r(P, Q, N, dim);
        const double rp = dot(D, N, dim);
        if (!std::isfinite(r) || !std::isfinite(rp)) {
            where_x = start;
            break;
        }
        // Tested before the tolerance on r, so a point lying on the plane with a parallel tangent
        // counts as not found here, unlike in ks_x_sp_pln.
        if (std::fabs(rp) < KS_tol_machsqrt) {
            where_x = g; // parallel tangent: X at the current value
            break;
        }
        // Computed before the tolerance test because a hit returns this value rather than g.
        const double next = next_value(g, r, rp, a, b);
        if (std::fabs(r) < tol) {
            result = next;
            found = step;
            break;
        }
        // Both signs are tested strictly, so an r of exactly zero never opens a bracket.
        if (step > kBracketAfter && ((r < 0.0 && rp_prev > 0.0) || (r > 0.0 && rp_prev < 0.0))) {
            result = ks_x_bs_pln_z(bs, gp, g, rp_prev, r, P, N, tol);
            found = step;
            break;
        }
        gp = g;
        rp_prev = r;
        g = next;
    }
    // A bracket result that is not finite becomes a miss; where_x still holds the start value
    // then, so X is evaluated there.
    if (found && !std::isfinite(result))
        found = 0;
    // The bracket solver may have moved the cursor, and the span evaluator below needs it on this
    // span.
    if (range == Range::Span)
        bs->node = node;
    const double at = found ? result : where_x;
    if (X) {
        // The point is evaluated into Q first, so a failed evaluation leaves X untouched.
        if (eval0(range, bs, at, Q) >= 0)
            for (int i = 0; i < dim; ++i)
                X[i] = Q[i];
    }
    bs->node = cursor;
    if (found)
        *t = result;
    return found;
}

} // namespace

// The values ra and rb are passed on as given, so they must belong to a and b in that order. The
// iterations may call this with a > b, since a is simply the previous step's value. If the scratch
// cannot be had the answer is a.
extern "C" double ks_x_bs_pln_z(ks_spline *bs, double a, double b, double ra, double rb,
                                const double *P, const double *N, double tol)
{
    if (!bs || !P || !N || bs->dim < 1)
        return a;
    ks::scratch<8> work(bs->dim);
    if (!work)
        return a;
    PlaneFn f = {bs, P, N, work.get(), false};
    return ks_zeroin2(a, b, ra, rb, tol, plane_fn, &f);
}

extern "C" int ks_x_ebs_pln_it(ks_spline *bs, double *t, const double *P, const double *N,
                               double *X, double tol)
{
    return newton_after_step(Range::Whole, bs, t, P, N, X, tol);
}

extern "C" int ks_x_esp_pln_it(ks_spline *bs, double *t, const double *P, const double *N,
                               double *X, double tol)
{
    return newton_after_step(Range::Span, bs, t, P, N, X, tol);
}

extern "C" int ks_x_sp_pln(ks_spline *bs, double *t, double tol, const double *P, const double *N,
                           ks_cpoint *E)
{
    if (!E || !E->P || !E->next || !E->next->P)
        return 0;
    if (!bs || !t || !P || !N || bs->dim < 1 || !std::isfinite(*t) || std::isnan(tol))
        return 0;
    const int dim = bs->dim;
    ks_cnode *const cursor = bs->node;
    ks_cnode *node = nullptr;
    double a = 0.0, b = 0.0;
    if (!span_range(bs, node, a, b))
        return 0;
    bs->node = node;
    const bool power = is_power(bs);
    // Each call fills both cells of E, the point for r and the derivative for rp, and so
    // overwrites what the previous step left there.
    auto eval = [&](double g) {
        return power ? ks_eval_pow(g, 1, bs, E) : ks_eval_span(g, 1, bs, E);
    };

    double g = *t, gp = *t, r_prev = 0.0, result = *t;
    int found = 0;
    for (int step = 1; step <= kLastStep; ++step) {
        if (step == kEndStep)
            g = b;
        else if (step == kStartStep)
            g = a;
        if (eval(g) < 0)
            break;
        const double r = dot_r(P, E->P, N, dim);
        if (!std::isfinite(r))
            break;
        // Accepting before the derivative is looked at lets a point where the spline only touches
        // the plane count as found.
        if (std::fabs(r) < tol) {
            result = g;
            found = step;
            break;
        }
        const double rp = dot(E->next->P, N, dim);
        if (!std::isfinite(rp) || std::fabs(rp) < KS_tol_machsqrt)
            break;
        const double next = next_value(g, r, rp, a, b);
        if (step > kBracketAfter && ((r < 0.0 && r_prev > 0.0) || (r > 0.0 && r_prev < 0.0))) {
            result = ks_x_bs_pln_z(bs, gp, g, r_prev, r, P, N, tol);
            // Puts the cursor back on the working span, which the closing evaluation reads after
            // the solver may have moved it.
            bs->node = node;
            found = std::isfinite(result) ? step : 0;
            break;
        }
        gp = g;
        r_prev = r;
        g = next;
    }
    // Evaluating once more makes E match the returned parameter, which after a bracket differs
    // from the last step's g. If this fails the answer turns to 0 and *t keeps its old value.
    if (found) {
        if (eval(result) < 0)
            found = 0;
        else
            *t = result;
    }
    bs->node = cursor;
    return found;
}
