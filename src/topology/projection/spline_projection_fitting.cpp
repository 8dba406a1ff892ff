// Fitting one run of valid samples of a projection: the working spline cut
// from the skeleton, its fit parameters and turning knots, the refinement
// of the samples against its knots, the weighted least squares, the
// re-projection of the samples and the knot added where the fit deviates
// most.
#include <cmath>

#include "least_squares/allocation_watch_internal.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "eval/knot_insertion.h"
#include "query/curve_closest/spline_closest_point.h"
#include "topology/projection/spline_projection_internal.h"

namespace ks_proj {

namespace {

double len3(const double *a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

void cross3(const double *a, const double *b, double *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A copy of the skeleton restricted to [ta, tb]; null on failure.
ks_spline *cut_skeleton(ks_spline *skeleton, double ta, double tb)
{
    ks_ob *copy = ks_copy(skeleton);
    double dom[2];
    if (!copy || ks::curve_domain(copy, dom) != 0) {
        ks_delete(&copy);
        return nullptr;
    }
    if (ta > dom[0] + std::fabs(dom[1] - dom[0]) * KS_tol_knot) {
        ks_ob *front = ks_divide1(copy, ta);
        if (!front || front == copy) {
            ks_delete(&copy);
            return nullptr;
        }
        ks_delete(&front);
    }
    ks_ob *front = ks_divide1(copy, tb);
    if (!front) {
        ks_delete(&copy);
        return nullptr;
    }
    if (front != copy)
        ks_delete(&copy);
    return static_cast<ks_spline *>(front);
}

// The working spline's distinct domain knots.
bool record_knots(Context &c) { return spline_knots(c.work, &c.work_knots); }

bool periodic_work(const Context &c) { return c.work->form == 2; }

// Fit parameters, chord length of the surface points in mode 0,
// the input's parameter otherwise; the ends on the domain's ends.
bool fit_parameters(Context &c)
{
    double dom[2];
    if (ks::curve_domain(c.work, dom) != 0)
        return false;
    if (c.mode == 0) {
        double total = 0.0;
        for (Sample *x = c.run_first; x != c.run_last; x = x->next) {
            const double d[3] = {x->next->S[0] - x->S[0], x->next->S[1] - x->S[1], x->next->S[2] - x->S[2]};
            total += len3(d);
        }
        if (!(total > 0.0) || !std::isfinite(total))
            return false;
        double along = 0.0;
        c.run_first->s = dom[0];
        for (Sample *x = c.run_first; x != c.run_last; x = x->next) {
            const double d[3] = {x->next->S[0] - x->S[0], x->next->S[1] - x->S[1], x->next->S[2] - x->S[2]};
            along += len3(d);
            x->next->s = dom[0] + (dom[1] - dom[0]) * (along / total);
        }
    } else {
        for (Sample *x = c.run_first;; x = x->next) {
            x->s = x->t;
            if (x == c.run_last)
                break;
        }
    }
    c.run_first->s = dom[0];
    c.run_last->s = dom[1];
    return true;
}

// The turning the run takes at interior sample x (what x adds to itself)
// and what it passes on to its successor.
void turning_at(const Sample *x, double *own, double *passed)
{
    *own = *passed = 0.0;
    double p[3], q[3], r[3], pr[3], qr[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = x->S[k] - x->prev->S[k];
        q[k] = x->next->S[k] - x->S[k];
        r[k] = p[k] + q[k];
    }
    cross3(p, r, pr);
    cross3(q, r, qr);
    const double lp = len3(p), lq = len3(q), lr = len3(r);
    if (ks_v_len1(pr, 3) > 1e-10 && lp * lq > 0.0)
        *own = len3(pr) / (lp * lq);
    if (ks_v_len1(qr, 3) > 1e-10 && lr * lq > 0.0)
        *passed = len3(qr) / (lr * lq);
}

// Mode 0: simple knots where the accumulated turning of the run passes
// each boundary between equal parts of its total, a part for every two
// units of turning as far as the span budget allows.
bool turning_knots(Context &c)
{
    double total = 0.0, carry = 0.0;
    for (Sample *x = c.run_first->next; x && x != c.run_last; x = x->next) {
        double own, passed;
        turning_at(x, &own, &passed);
        total += own + carry;
        carry = passed;
    }
    total += carry;
    if (!(total > 2.0) || !std::isfinite(total))
        return true;
    long long parts = static_cast<long long>(std::ceil(total / 2.0));
    if (parts < 2)
        parts = 2;
    const long long left = c.budget - c.used;
    if (left < parts)
        parts = left - 1;
    if (parts < 2)
        return true;
    double dom[2];
    if (ks::curve_domain(c.work, dom) != 0)
        return false;
    const double edge = std::fabs(dom[1] - dom[0]) * KS_tol_knot + KS_tol_knot;
    double acc = 0.0, last_knot = dom[0];
    long long next_part = 1;
    carry = 0.0;
    for (Sample *x = c.run_first->next; x && next_part < parts; x = x->next) {
        double own = 0.0, passed = 0.0;
        if (x != c.run_last)
            turning_at(x, &own, &passed);
        acc += own + carry;
        carry = passed;
        bool reached = false;
        while (next_part < parts && acc >= total * static_cast<double>(next_part) / static_cast<double>(parts)) {
            ++next_part;
            reached = true;
        }
        const double k = x->prev->s;
        if (reached && k > last_knot + edge && k < dom[1] - edge) {
            if (ks_bs_add_kn(k, 1, c.work) < 1 && ks_fit::allocation_refused())
                return false;
            last_knot = k;
        }
        if (x == c.run_last)
            break;
    }
    return true;
}

// Samples whose fit parameters lie far apart on the working
// spline's knots get a sample between them.  -2 when a pair meets at a jump
// of the projection or the input fails.
int refine_samples(Context &c)
{
    const long long n = c.work->n, m = c.work->m;
    const double limit = 1.0 / static_cast<double>(10 / n + m);
    for (Sample *a = c.run_first; a != c.run_last;) {
        Sample *b = a->next;
        if (!(span_index(c.work_knots, b->s) - span_index(c.work_knots, a->s) > limit)) {
            a = b;
            continue;
        }
        if (jump_test(c, *a, *b) != 0)
            return -2;
        const double t = 0.5 * (a->t + b->t);
        if (!(std::fabs(b->t - a->t) > KS_tol_knot) || t == a->t || t == b->t) {
            a = b;
            continue;
        }
        Sample x = blank_sample(t);
        if (!project(c, x))
            return -2;
        // A middle that falls outside the face cannot join the run.
        if (!(x.flags & kValid)) {
            a = b;
            continue;
        }
        x.s = 0.5 * (a->s + b->s);
        if (!insert_sample(c, a, x))
            return -2;
    }
    return ks_fit::allocation_refused() ? -2 : 0;
}

// Every knot span shares a unit of weight among the samples from
// its first one up to the first one at or beyond its end.
void weights(Context &c)
{
    for (Sample *x = c.run_first;; x = x->next) {
        x->w = 0.0;
        if (x == c.run_last)
            break;
    }
    Sample *from = c.run_first;
    for (int j = 0; j + 1 < c.work_knots.count; ++j) {
        const double lo = c.work_knots.v[j], hi = c.work_knots.v[j + 1];
        while (from != c.run_last && from->s < lo)
            from = from->next;
        long long count = 0;
        Sample *x = from;
        for (;; x = x->next) {
            ++count;
            if (x->s >= hi || x == c.run_last)
                break;
        }
        const double share = 1.0 / static_cast<double>(count);
        for (Sample *y = from;; y = y->next) {
            y->w += share;
            if (y == x)
                break;
        }
    }
}

// The least-squares fit through the run's ends (the first only on a
// periodic spline) near its interior samples.  False when any call of the
// system reports an error: nothing is fitted from an unsolved system.
bool least_squares(Context &c)
{
    int e = 0;
    ks_mvls *sys = ks_mvls_ob(c.work, 1, &e);
    bool ok = sys && e == 0;
    const bool periodic = periodic_work(c);
    if (ok && periodic) {
        ks_mvls_eq_per(sys, 0, 0, &e);
        ok = e == 0;
    }
    if (ok) {
        ks_mvls_fix(sys, &e);
        ok = e == 0;
    }
    if (ok) {
        ks_mvls_at_pt_h(sys, c.run_first->S, 0, &c.run_first->s, &e);
        ok = e == 0;
    }
    if (ok && !periodic) {
        ks_mvls_at_pt_h(sys, c.run_last->S, 0, &c.run_last->s, &e);
        ok = e == 0;
    }
    for (Sample *x = c.run_first->next; ok && x != c.run_last; x = x->next) {
        ks_mvls_at_pt_s(sys, x->S, 0, &x->s, x->w, &e);
        ok = e == 0;
    }
    if (ok) {
        ks_mvls_solve(sys, &e);
        ok = e == 0;
    }
    int e2 = 0;
    ks_mvls_db(&sys, &e2);
    return ok && !ks_fit::allocation_refused();
}

// The interior samples' surface points projected onto the fit;
// their distances give the run's deviation.
bool reproject(Context &c)
{
    c.run_dev = 0.0;
    bool rising = true;
    double before = c.run_first->s;
    for (Sample *x = c.run_first->next; x != c.run_last; x = x->next) {
        int e = 0;
        double s2 = x->s, Q[3];
        if (ks_cls_pt_bs(c.work, x->S, &s2, &e) != 1 || ks_eval1_0(s2, c.work, Q) < 0)
            return false;
        const double d[3] = {Q[0] - x->S[0], Q[1] - x->S[1], Q[2] - x->S[2]};
        x->s2 = s2;
        x->dev = len3(d);
        if (!std::isfinite(x->dev))
            return false;
        if (x->dev > c.run_dev)
            c.run_dev = x->dev;
        if (!(s2 > before))
            rising = false;
        before = s2;
    }
    if (c.mode == 0 && rising && before < c.run_last->s)
        for (Sample *x = c.run_first->next; x != c.run_last; x = x->next)
            x->s = x->s2;
    return true;
}

bool is_work_knot(const Context &c, double k)
{
    for (int i = 0; i < c.work_knots.count; ++i)
        if (std::fabs(c.work_knots.v[i] - k) <= KS_tol_knot)
            return true;
    return false;
}

// A knot of the input inside the working domain that the working spline
// lacks.
bool missing_input_knot(const Context &c, int j)
{
    const double k = c.in_knots.v[j];
    const double a = c.work_knots.v[0], b = c.work_knots.v[c.work_knots.count - 1];
    return k > a + KS_tol_knot && k < b - KS_tol_knot && !is_work_knot(c, k);
}

// One simple knot at the worst sample.  False when it cannot go in.
bool add_knot(Context &c)
{
    const Sample *worst = nullptr;
    for (Sample *x = c.run_first->next; x != c.run_last; x = x->next)
        if (!worst || x->dev > worst->dev)
            worst = x;
    if (!worst)
        return false;
    if (c.mode == 1) {
        const Knots &K = c.in_knots;
        int i = static_cast<int>(span_index(K, worst->t));
        if (i > K.count - 2)
            i = K.count - 2;
        int after = -1, before = -1;
        for (int j = i + 1; j < K.count && after < 0; ++j)
            if (missing_input_knot(c, j))
                after = j;
        for (int j = i; j >= 0 && before < 0; --j)
            if (missing_input_knot(c, j))
                before = j;
        int pick = -1;
        if (after >= 0 && before >= 0) {
            const int da = after - (i + 1), db = i - before;
            if (da != db)
                pick = da < db ? after : before;
            else
                pick = worst->t > 0.5 * (K.v[i] + K.v[i + 1]) ? after : before;
        } else {
            pick = after >= 0 ? after : before;
        }
        if (pick >= 0)
            return ks_bs_add_kn(K.v[pick], 1, c.work) >= 1;
    }
    const Knots &W = c.work_knots;
    int j = static_cast<int>(span_index(W, worst->s));
    if (j > W.count - 2)
        j = W.count - 2;
    const double lo = W.v[j], hi = W.v[j + 1];
    double g = (worst->s - lo) / (hi - lo);
    if (g < 0.2 || g > 0.8)
        g = 0.6 * g + 0.2;
    return ks_bs_add_kn(lo + g * (hi - lo), 1, c.work) >= 1;
}

} // namespace

int fit_run(Context &c)
{
    c.run_dev = 0.0;
    c.work = cut_skeleton(c.skeleton, c.run_first->t, c.run_last->t);
    if (!c.work || !fit_parameters(c))
        return -2;
    if (c.mode == 0 && !turning_knots(c))
        return -2;
    for (;;) {
        if (!record_knots(c))
            return -2;
        const int r = refine_samples(c);
        if (r != 0)
            return r;
        weights(c);
        if (!least_squares(c) || !reproject(c))
            return -2;
        if (c.mode == 2 || c.run_dev <= c.tol || c.work->n + c.used >= c.budget)
            return 0;
        if (!add_knot(c))
            return -2;
    }
}

} // namespace ks_proj
