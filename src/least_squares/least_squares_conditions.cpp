// Conditions of the least-squares system: terms of the current condition
// and the point, derivative and equation conditions.
#include "least_squares/least_squares_conditions.h"

#include <cmath>
#include <cstring>

#include "eval/power_basis.h"
#include "eval/surface_eval.h"
#include "least_squares/least_squares_conditions_internal.h"
#include "least_squares/variable_sets_internal.h"
#include "object/model/class_registry.h"

using ks::mvls::finite;
using ks::mvls::fixed_set;
using ks::mvls::kMaxBasis;
using ks::mvls::kMaxPar;
using ks::mvls::set_err;
using ks::mvls::worst;

namespace ks {
namespace mvls {

// Last step of a condition row. When building failed (built nonzero) the half-built condition is
// discarded, so its terms and right-hand side cannot leak into the next one, and the build error
// is returned. Otherwise the result is the submit's own code. The weight w is passed on for soft
// rows only.
int finish_row(ks_mvls *sys, bool hard, double w, int built)
{
    if (built != 0) {
        ks_lseq_clear_cond(sys->coll, nullptr);
        return built;
    }
    int e = 0;
    if (hard)
        ks_mvls_submit_hc(sys, &e);
    else
        ks_mvls_submit_sc(sys, w, &e);
    return e;
}

} // namespace mvls
} // namespace ks

namespace {

// Number of variables one control point occupies: its dim coordinates in the scalar model, a
// single variable in the vector model.
int per_point(const ks_mvls *sys, const ks_mvs *s) { return sys->model == 0 ? s->dim : 1; }

// x times coordinate c (the whole point in the vector model) of the control
// point at row-major position pos of set o.
void add_point(ks_mvls *sys, int o, long long pos, int c, double x, int *err)
{
    // The variables of a set are consecutive, point after point. With first = 10, dim = 3, pos = 4
    // and c = 2 the scalar model gives 10 + 4 * 3 + 2 = 24; the vector model ignores c and gives
    // 10 + 4 = 14.
    const ks_mvs *s = sys->sets[o];
    const long long v = sys->first[o] + pos * per_point(sys, s) + (sys->model == 0 ? c : 0);
    ks_mvls_peq_var(sys, x, static_cast<int>(v), err);
}

// The span of every direction (the sign of its order picks the side) and
// the parameter to evaluate at.
void spans_of(const ks_mvs *s, const double *params, const int *orders, int *span, double *t)
{
    for (int d = 0; d < s->npar; ++d) {
        ks_mvs_find_span(s->knots[d], s->spans[d], s->periodic[d], params[d], &span[d], &t[d],
                         orders[d]);
    }
}

// The sign of an order only selects the side of the limit in spans_of; the basis evaluators get
// the magnitude, so -1 still means a first derivative.
int abs_order(int k) { return k < 0 ? -k : k; }

// True when the set's rational control points hold weighted coordinates
// (w P, w): the row's variables are then w P, and each rational basis value
// w_i N_i / W becomes N_i / W.
bool weighted_storage(const ks_mvs *s)
{
    // A one-parameter set records the storage form in its own rat flag, while a two-parameter set
    // has to ask the surface behind it. A set without a surface object counts as unweighted.
    if (s->npar == 1)
        return s->rat == -1;
    if (s->npar == 2 && s->object && ks_id_object(s->object) == KS_SURFACE_ID) {
        const ks_surface *f = reinterpret_cast<const ks_surface *>(s->object);
        return f->ratu == -1 || f->ratv == -1;
    }
    return false;
}

// Adds x times a derivative of a one-parameter set: the degree + 1 basis values at the span become
// coefficients of the control points span .. span + degree. On an error the terms added so far
// stay in the current condition, and the caller must discard them.
void dPi_1(ks_mvls *sys, double x, int o, const double *params, const int *orders, int c,
           int *err)
{
    const ks_mvs *s = sys->sets[o];
    const int m = s->degree[0];
    const int k = abs_order(orders[0]);
    int span = 0;
    double t = 0.0;
    spans_of(s, params, orders, &span, &t);
    double N[kMaxBasis];
    if (!s->rat) {
        ks_basis_eval_nth(s->knots[0] + span, m, t, N, k);
    } else {
        // Rational: the rational basis of the present weights, so that the
        // row is linear in the coordinates with the weights held.
        if (k >= kMaxBasis)
            return set_err(err, 1);
        // Rational derivatives need the plain basis rows for orders 0 .. k, not just row k, hence
        // the full tables and the bound on k before them.
        double rows_block[kMaxBasis][kMaxBasis], rat_block[kMaxBasis][kMaxBasis];
        double *rows[kMaxBasis], *rat[kMaxBasis];
        for (int r = 0; r < kMaxBasis; ++r) {
            rows[r] = rows_block[r];
            rat[r] = rat_block[r];
        }
        double w[kMaxBasis];
        // The weight is stored right after the dim coordinates. It is read now, so the row holds
        // only for these weights; changing them later makes conditions already submitted stale.
        for (int i = 0; i <= m; ++i)
            w[i] = s->Pw[span + i][s->dim];
        ks_basis_eval_1(s->knots[0] + span, m, t, rows, k);
        if (ks_basis_to_rat_1(m, rows, k, w, rat) != 0)
            return set_err(err, 1);
        const bool weighted = weighted_storage(s);
        // Dividing by the weight keeps the product the same when the variable is w P. With w = 2,
        // P = 3 and a rational basis value 0.5 the term is 1.5; the stored value is 6, so its
        // coefficient must be 0.25. A non-finite quotient is refused later by ks_mvls_peq_var.
        for (int i = 0; i <= m; ++i)
            N[i] = weighted ? rat[k][i] / w[i] : rat[k][i];
    }
    for (int i = 0; i <= m; ++i) {
        if (N[i] == 0.0)
            continue;
        add_point(sys, o, span + i, c, x * N[i], err);
        if (*err)
            return;
    }
}

// Two-parameter counterpart of dPi_1. The non-rational case multiplies the two one-direction
// bases. The rational case cannot be split that way, because its denominator mixes both
// directions, so a whole table of basis values is evaluated at once.
void dPi_2(ks_mvls *sys, double x, int o, const double *params, const int *orders, int c,
           int *err)
{
    const ks_mvs *s = sys->sets[o];
    const int mu = s->degree[0], mv = s->degree[1];
    const long long nv = s->npw[1];
    int span[2] = {0, 0};
    double t[2] = {0.0, 0.0};
    spans_of(s, params, orders, span, t);
    const int ku = abs_order(orders[0]), kv = abs_order(orders[1]);
    if (!s->rat) {
        double Nu[kMaxBasis], Nv[kMaxBasis];
        ks_basis_eval_nth(s->knots[0] + span[0], mu, t[0], Nu, ku);
        ks_basis_eval_nth(s->knots[1] + span[1], mv, t[1], Nv, kv);
        for (int i = 0; i <= mu; ++i) {
            if (Nu[i] == 0.0)
                continue;
            for (int j = 0; j <= mv; ++j) {
                if (Nv[j] == 0.0)
                    continue;
                // Second direction runs fastest. With nv = 5, span = (2, 1), i = 1 and j = 2 the
                // position is (2 + 1) * 5 + 1 + 2 = 18.
                add_point(sys, o, (span[0] + i) * nv + span[1] + j, c, x * Nu[i] * Nv[j], err);
                if (*err)
                    return;
            }
        }
        return;
    }
    double w_block[kMaxBasis][kMaxBasis], R_block[kMaxBasis][kMaxBasis];
    double *w[kMaxBasis], *R[kMaxBasis];
    for (int i = 0; i < kMaxBasis; ++i) {
        w[i] = w_block[i];
        R[i] = R_block[i];
    }
    // The weights are copied into a patch-local table, indexed from the span's first control
    // point, so w[i][j] and R[i][j] below belong to the same control point.
    for (int i = 0; i <= mu; ++i)
        for (int j = 0; j <= mv; ++j)
            w[i][j] = s->Pw[(span[0] + i) * nv + span[1] + j][s->dim];
    if (ks_rbasis_eval2_mnth(s->knots[0] + span[0], s->knots[1] + span[1], w, mu, mv, t[0], t[1],
                             R, ku, kv) != 0)
        return set_err(err, 1);
    const bool weighted = weighted_storage(s);
    for (int i = 0; i <= mu; ++i)
        for (int j = 0; j <= mv; ++j) {
            const double r = weighted ? R[i][j] / w[i][j] : R[i][j];
            add_point(sys, o, (span[0] + i) * nv + span[1] + j, c, x * r, err);
            if (*err)
                return;
        }
}

// Distributes x * prod_k N[k][i_k] over the patch, one direction per level.
void peq_tensor(ks_mvls *sys, double x, int o, int d, long long pos, const int *span,
                const double (*N)[kMaxBasis], int c, int *err)
{
    // The sets reaching here are within the builders' limits; the bound
    // keeps the recursion visibly inside the basis table.
    if (d < 0 || d >= kMaxPar)
        return set_err(err, 1);
    const ks_mvs *s = sys->sets[o];
    long long stride = 1;
    // The stride is the number of control points passed by one step in direction d. For npw = {4,
    // 5, 6} the strides are 30, 6 and 1, so the indices (1, 2, 3) lead to 30 + 12 + 3 = 45.
    for (int e = s->npar - 1; e > d; --e)
        stride *= s->npw[e];
    for (int i = 0; i <= s->degree[d]; ++i) {
        // f carries the product of the basis values chosen so far, so a zero here skips the whole
        // sub-block of deeper directions.
        const double f = x * N[d][i];
        if (f == 0.0)
            continue;
        const long long p = pos + (span[d] + i) * stride;
        if (d + 1 < s->npar)
            peq_tensor(sys, f, o, d + 1, p, span, N, c, err);
        else
            add_point(sys, o, p, c, f, err);
        if (*err)
            return;
    }
}

// Handles sets with three or more parameters, up to kMaxPar. Rational sets are refused with err 1,
// since peq_tensor relies on the basis being a plain product over the directions.
void dPi_n(ks_mvls *sys, double x, int o, const double *params, const int *orders, int c,
           int *err)
{
    const ks_mvs *s = sys->sets[o];
    if (s->rat)
        return set_err(err, 1);
    int span[kMaxPar];
    double t[kMaxPar];
    spans_of(s, params, orders, span, t);
    double N[kMaxPar][kMaxBasis];
    for (int d = 0; d < s->npar; ++d)
        ks_basis_eval_nth(s->knots[d] + span[d], s->degree[d], t[d], N[d], abs_order(orders[d]));
    peq_tensor(sys, x, o, 0, 0, span, N, c, err);
}

// A set within the limits of the derivative builders.
bool within_limits(const ks_mvs *s)
{
    if (s->npar < 1 || s->npar > kMaxPar)
        return false;
    // A degree m needs m + 1 basis values, so m must stay below kMaxBasis for the fixed-size
    // tables of the builders to hold them.
    for (int d = 0; d < s->npar; ++d)
        if (s->degree[d] < 1 || s->degree[d] >= kMaxBasis)
            return false;
    return true;
}

bool scalar_model(const ks_mvls *sys) { return sys && sys->model == 0; }

} // namespace

// ------------------------------------------------------ building blocks

void ks_mvls_peq_var(ks_mvls *sys, double x, int k, int *err)
{
    // Every term on a variable ends here, and the variable's state decides where it goes: an
    // unknown gets a coefficient, a constant moves to the right-hand side, a symbolic parameter
    // goes to the symbolic terms. Zero coefficients leave no entry.
    set_err(err, 0);
    if (!sys || !sys->coll || !sys->state || k < 0 || k >= sys->nvar)
        return set_err(err, 1);
    if (x == 0.0)
        return;
    if (!std::isfinite(x))
        return set_err(err, 1);
    ks_lseq *c = sys->coll;
    const int st = sys->state[k];
    if (st >= 0) {
        if (st >= c->nunk)
            return set_err(err, 1);
        // An unknown gets one entry however often it is used, which also keeps len within the nunk
        // slots. Coefficients 2 and 3 on variables sharing an unknown merge into a single 5.
        if (c->pos[st] < 0) {
            c->pos[st] = c->len;
            c->idx[c->len] = st;
            c->coef[c->len] = 0.0;
            ++c->len;
        }
        c->coef[c->pos[st]] += x;
    } else if (st == KS_MVLS_CONST) {
        const double *P = ks_mvls_var_ptr(sys, k);
        if (!P)
            return set_err(err, 1);
        // The known value changes sides, hence the minus: with crhs = 10, x = 2 and P = 3 the
        // unknowns have to make up 4. The value is read now, so a constant point must have its
        // final position before conditions are built.
        for (int i = 0; i < c->width; ++i)
            c->crhs[i] -= x * P[i];
    } else if (st <= -3) {
        // Its term moves to the right-hand side with the opposite sign.
        ks_mvls_peq_sym(sys, x, -3 - st, err);
    } else {
        set_err(err, 1); // a free variable of an unfixed numbering
    }
}

// Adds to the first component of the right-hand side only, which is all of it in the scalar model.
// Calls accumulate, and a system without a collector is left alone silently.
void ks_mvls_peq_c0(ks_mvls *sys, double c)
{
    if (sys && sys->coll && sys->coll->crhs)
        sys->coll->crhs[0] += c;
}

// Adds a whole right-hand side; V must hold width doubles.
void ks_mvls_peq_c1(ks_mvls *sys, const double *V)
{
    if (!sys || !sys->coll || !sys->coll->crhs || !V)
        return;
    for (int i = 0; i < sys->coll->width; ++i)
        sys->coll->crhs[i] += V[i];
}

void ks_mvls_peq_mxi(ks_mvls *sys, double x, int o, const int *mxi, int *err)
{
    set_err(err, 0);
    if (!fixed_set(sys, o) || !mxi)
        return set_err(err, 1);
    int e = 0;
    const int v = ks_mvls_rx_of_mxi(sys, o, mxi, &e);
    if (v < 0 || e)
        return set_err(err, 1);
    ks_mvls_peq_var(sys, x, v, err);
}

// Adds x times the dot product of V with a control point. This needs the coordinates as separate
// variables, v .. v + dim - 1, so the vector model is refused with -1. Nothing is submitted here;
// after an error the caller has to clear the condition.
void ks_mvls_peq_V_dot_mx(ks_mvls *sys, double x, const double *V, int o, const int *mx, int *err)
{
    set_err(err, 0);
    const ks_mvs *s = fixed_set(sys, o);
    if (!s || !mx)
        return set_err(err, 1);
    if (!scalar_model(sys))
        return set_err(err, -1);
    if (!finite(V, s->dim))
        return set_err(err, 1);
    int e = 0;
    const int v = ks_mvls_rx_of_mx(sys, o, mx, &e);
    if (v < 0 || e)
        return set_err(err, 1);
    for (int c = 0; c < s->dim; ++c) {
        ks_mvls_peq_var(sys, x * V[c], v + c, err);
        if (*err)
            return;
    }
}

void ks_mvls_peq_dPi(ks_mvls *sys, double x, int o, const double *params, const int *orders, int c,
                     int *err)
{
    // The builders below test *err after every term, so a null err is replaced by a local one.
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    const ks_mvs *s = fixed_set(sys, o);
    if (!s || !orders || !within_limits(s) || !finite(params, s->npar) || !std::isfinite(x))
        return set_err(err, 1);
    // The coordinate matters only in the scalar model. All checks precede the zero test, so bad
    // input is reported even when x is 0.
    if (sys->model == 0 && (c < 0 || c >= s->dim))
        return set_err(err, 1);
    if (x == 0.0)
        return;
    if (s->npar == 1)
        dPi_1(sys, x, o, params, orders, c, err);
    else if (s->npar == 2)
        dPi_2(sys, x, o, params, orders, c, err);
    else
        dPi_n(sys, x, o, params, orders, c, err);
}

void ks_mvls_peq_V_dot_D(ks_mvls *sys, double x, const double *V, int o, const double *params,
                         const int *orders, int *err)
{
    set_err(err, 0);
    const ks_mvs *s = fixed_set(sys, o);
    if (!s)
        return set_err(err, 1);
    if (!scalar_model(sys))
        return set_err(err, -1);
    if (!finite(V, s->dim))
        return set_err(err, 1);
    // The dot product is linear, so each coordinate contributes its own derivative terms, scaled
    // by V[c], to the same condition.
    for (int c = 0; c < s->dim; ++c) {
        int e = 0;
        ks_mvls_peq_dPi(sys, x * V[c], o, params, orders, c, &e);
        if (e)
            return set_err(err, e);
    }
}

void ks_mvls_peq_V_dot_D1_dir(ks_mvls *sys, double x, const double *V, const double *dir, int o,
                              const double *params, int *err)
{
    set_err(err, 0);
    const ks_mvs *s = fixed_set(sys, o);
    if (!s || s->npar < 1 || s->npar > kMaxPar)
        return set_err(err, 1);
    if (!scalar_model(sys))
        return set_err(err, -1);
    if (!finite(dir, s->npar))
        return set_err(err, 1);
    for (int i = 0; i < s->npar; ++i) {
        if (dir[i] == 0.0)
            continue;
        // The directional derivative is the sum of dir[i] times the first derivative in direction
        // i. For dir = (3, 4) that means orders (1, 0) scaled by 3 x and orders (0, 1) scaled by 4
        // x. The array is rebuilt on each pass so that exactly one order is 1.
        int orders[kMaxPar] = {0, 0, 0, 0};
        orders[i] = 1;
        int e = 0;
        ks_mvls_peq_V_dot_D(sys, x * dir[i], V, o, params, orders, &e);
        if (e)
            return set_err(err, e);
    }
}

// R exists in symbolic mode only, so a symbolic term before ks_mvls_sym gives err 1. The term is
// subtracted because R belongs to the right-hand side: x s on the left becomes -x s there.
void ks_mvls_peq_sym(ks_mvls *sys, double x, int k, int *err)
{
    set_err(err, 0);
    if (!sys || !sys->coll || !sys->coll->R || k < 0 || k >= sys->nsym)
        return set_err(err, 1);
    if (x == 0.0)
        return;
    if (!std::isfinite(x))
        return set_err(err, 1);
    double *p = ks_smat_dp(sys->coll->R, 0, k);
    if (!p)
        return set_err(err, 1);
    *p -= x;
}

// ---------------------------------------------------- point conditions

namespace {

// Submits one scalar condition, x times the derivative of coordinate c equal to v. The checks come
// before anything is added, so a refusal there leaves the current condition untouched; a later
// failure goes through finish_row, which discards it.
void dpi_row(ks_mvls *sys, double x, double v, int o, const double *params, const int *d, int c,
             bool hard, double w, int *err)
{
    const ks_mvs *s = fixed_set(sys, o);
    if (!s)
        return set_err(err, 1);
    if (!scalar_model(sys))
        return set_err(err, -1);
    if (!std::isfinite(v) || !std::isfinite(w))
        return set_err(err, 1);
    ks_mvls_peq_c0(sys, v);
    int e = 0;
    ks_mvls_peq_dPi(sys, x, o, params, d, c, &e);
    set_err(err, ks::mvls::finish_row(sys, hard, w, e));
}

// A condition on a whole point: one row in the vector model, one per coordinate in the scalar
// model, so dim = 3 uses up three rows. A null V stands for a zero right-hand side. A failing
// coordinate does not stop the others; the worst code is reported.
void dp_rows(ks_mvls *sys, double x, const double *V, int o, const double *params, const int *d,
             bool hard, double w, int *err)
{
    const ks_mvs *s = fixed_set(sys, o);
    if (!s)
        return set_err(err, 1);
    if ((V && !finite(V, s->dim)) || !std::isfinite(w))
        return set_err(err, 1);
    if (sys->model == 1) {
        if (V)
            ks_mvls_peq_c1(sys, V);
        int e = 0;
        ks_mvls_peq_dPi(sys, x, o, params, d, 0, &e);
        return set_err(err, ks::mvls::finish_row(sys, hard, w, e));
    }
    int worst_code = 0;
    for (int c = 0; c < s->dim; ++c) {
        int e = 0;
        dpi_row(sys, x, V ? V[c] : 0.0, o, params, d, c, hard, w, &e);
        worst_code = worst(worst_code, e);
    }
    set_err(err, worst_code);
}

// Interpolation is the derivative condition of order zero with factor 1. Q is required here
// because dp_rows would take a null as the origin.
void at_pt(ks_mvls *sys, const double *Q, int o, const double *params, bool hard, double w,
           int *err)
{
    const ks_mvs *s = fixed_set(sys, o);
    if (!s || s->npar > kMaxPar || !Q)
        return set_err(err, 1);
    const int zeros[kMaxPar] = {0, 0, 0, 0};
    dp_rows(sys, 1.0, Q, o, params, zeros, hard, w, err);
}

// Checks common to the equations of several terms; the set of the first
// term, or null with err set.
const ks_mvs *equation_start(ks_mvls *sys, int n, const double *coef, const int *obs,
                             const void *terms, const double *V, bool V_required, double w,
                             int *err)
{
    if (!sys || !sys->coll || n <= 0 || !coef || !obs || !terms || (V_required && !V)) {
        set_err(err, 1);
        return nullptr;
    }
    const ks_mvs *s0 = fixed_set(sys, obs[0]);
    // The first term's set fixes how many coordinates V must have in the scalar model; in the
    // vector model it is the system's width.
    if (!s0 || !finite(coef, n) || (V && !finite(V, sys->model == 1 ? sys->width : s0->dim)) ||
        !std::isfinite(w)) {
        set_err(err, 1);
        return nullptr;
    }
    return s0;
}

// One equation over several derivative terms, the sum of coef[k] times the derivative orders[k] of
// set obs[k] equal to V, repeated for each coordinate in the scalar model. Rows already submitted
// stay in the system when a later coordinate fails.
void deq_rows(ks_mvls *sys, int n, const double *coef, const int *obs, double **params,
              int **orders, const double *V, bool hard, double w, int *err)
{
    const ks_mvs *s0 = equation_start(sys, n, coef, obs, params, V, true, w, err);
    if (!s0)
        return;
    if (!orders)
        return set_err(err, 1);
    const int rows = sys->model == 1 ? 1 : s0->dim;
    int worst_code = 0;
    for (int c = 0; c < rows; ++c) {
        if (sys->model == 1)
            ks_mvls_peq_c1(sys, V);
        else
            ks_mvls_peq_c0(sys, V[c]);
        int e = 0;
        // The first failing term ends the row, and finish_row then drops it. If the first set has
        // dim 3 and another dim 2, coordinates 0 and 1 are submitted while coordinate 2 yields err
        // 1.
        for (int k = 0; k < n && e == 0; ++k)
            ks_mvls_peq_dPi(sys, coef[k], obs[k], params[k], orders[k], c, &e);
        e = ks::mvls::finish_row(sys, hard, w, e);
        worst_code = worst(worst_code, e);
        // 911 means the host asked to stop, so the remaining soft rows are not attempted.
        if (!hard && e == 911)
            break;
    }
    set_err(err, worst_code);
}

// Like deq_rows, but the terms are control points themselves, so no basis is evaluated. V may be
// null for a zero right-hand side: coef = {1, -1} then asks two control points to coincide.
void mx_rows(ks_mvls *sys, int n, const double *coef, const int *obs, int **mxs, const double *V,
             bool hard, double w, int *err)
{
    const ks_mvs *s0 = equation_start(sys, n, coef, obs, mxs, V, false, w, err);
    if (!s0)
        return;
    const int rows = sys->model == 1 ? 1 : s0->dim;
    int worst_code = 0;
    for (int c = 0; c < rows; ++c) {
        if (V) {
            if (sys->model == 1)
                ks_mvls_peq_c1(sys, V);
            else
                ks_mvls_peq_c0(sys, V[c]);
        }
        int e = 0;
        for (int k = 0; k < n && e == 0; ++k) {
            if (sys->model == 1) {
                // In the vector model a point is one variable, so the plain point index is enough
                // for ks_mvls_peq_mxi.
                ks_mvls_peq_mxi(sys, coef[k], obs[k], mxs[k], &e);
                continue;
            }
            const ks_mvs *s = fixed_set(sys, obs[k]);
            int v = -1;
            if (s && mxs[k] && c < s->dim)
                v = ks_mvls_rx_of_mx(sys, obs[k], mxs[k], &e);
            // v is still -1 when the set or index is missing or the set has no coordinate c; that
            // must become an error, or the row would be submitted without this term.
            if (v < 0)
                e = 1;
            else
                ks_mvls_peq_var(sys, coef[k], v + c, &e);
        }
        e = ks::mvls::finish_row(sys, hard, w, e);
        worst_code = worst(worst_code, e);
        if (!hard && e == 911)
            break;
    }
    set_err(err, worst_code);
}

} // namespace

// The 0.0 passed as weight by the hard variants only has to be finite; finish_row does not use it
// for a hard row.
void ks_mvls_hc_dp(ks_mvls *sys, double x, const double *V, int o, const double *params,
                   const int *d, int *err)
{
    dp_rows(sys, x, V, o, params, d, true, 0.0, err);
}

void ks_mvls_sc_dp(ks_mvls *sys, double x, const double *V, int o, const double *params,
                   const int *d, double w, int *err)
{
    dp_rows(sys, x, V, o, params, d, false, w, err);
}

void ks_mvls_hc_dpi(ks_mvls *sys, double x, double v, int o, const double *params, const int *d,
                    int c, int *err)
{
    dpi_row(sys, x, v, o, params, d, c, true, 0.0, err);
}

void ks_mvls_sc_dpi(ks_mvls *sys, double x, double v, int o, const double *params, const int *d,
                    int c, double w, int *err)
{
    dpi_row(sys, x, v, o, params, d, c, false, w, err);
}

void ks_mvls_at_pt_h(ks_mvls *sys, const double *Q, int o, const double *params, int *err)
{
    at_pt(sys, Q, o, params, true, 0.0, err);
}

void ks_mvls_at_pt_s(ks_mvls *sys, const double *Q, int o, const double *params, double w,
                     int *err)
{
    at_pt(sys, Q, o, params, false, w, err);
}

// With coef = {1, -1}, zero orders and a zero V, two splines are made to meet at their given
// parameters; with first orders their derivatives are matched instead.
void ks_mvls_hc_deq(ks_mvls *sys, int n, const double *coef, const int *obs, double **params,
                    int **orders, const double *V, int *err)
{
    deq_rows(sys, n, coef, obs, params, orders, V, true, 0.0, err);
}

void ks_mvls_sc_deq(ks_mvls *sys, int n, const double *coef, const int *obs, double **params,
                    int **orders, const double *V, double w, int *err)
{
    deq_rows(sys, n, coef, obs, params, orders, V, false, w, err);
}

void ks_mvls_hc_mx_eqn(ks_mvls *sys, int n, const double *coef, const int *obs, int **mxs,
                       const double *V, int *err)
{
    mx_rows(sys, n, coef, obs, mxs, V, true, 0.0, err);
}

// Useful for smoothing: coef = {1, -2, 1} on three neighbouring control points with a null V
// penalises their second difference, which vanishes for evenly spaced values such as 0, 1, 2.
void ks_mvls_sc_mx_eqn(ks_mvls *sys, int n, const double *coef, const int *obs, int **mxs,
                       const double *V, double w, int *err)
{
    mx_rows(sys, n, coef, obs, mxs, V, false, w, err);
}

