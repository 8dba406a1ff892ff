// The constrained least-squares system: building over objects, variable
// states and ties, the equation collector, submissions and solving.
#include "least_squares/least_squares.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "least_squares/least_squares_modifier_internal.h"
#include "numerics/sorting.h"
#include "numerics/sparse_matrix_internal.h"
#include "least_squares/variable_sets_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"

namespace {

// The work array of soft submissions and their counter, shared by every
// system of the process.
int *g_sort_work = nullptr;
// Counts ints, not bytes, and is 0 when g_sort_work is null. grow_work and release_work change the
// two together, because release needs the exact size that was allocated.
int g_sort_cap = 0;
// Counts soft submissions across all systems of the process, including those that come to nothing.
// ks_lseq_submit_sc uses it to poll for an abort on one submission in a hundred.
long g_soft_count = 0;

using ks::mvs::alloc_zeroed;
using ks::mvs::release;

void set_err(int *err, int e)
{
    if (err)
        *err = e;
}

// Clearing the pointer and the capacity lets the next grow_work start afresh, so the array may be
// dropped between any two soft submissions.
void release_work()
{
    release(g_sort_work, g_sort_cap, sizeof(int));
    g_sort_work = nullptr;
    g_sort_cap = 0;
}

// Makes room for n ints by doubling from 16 or from the present capacity: for n = 40 an empty
// array goes 16, 32, 64. Old contents are not carried over, so a caller must fill the array after
// growing it.
bool grow_work(int n)
{
    if (n <= g_sort_cap)
        return true;
    int cap = g_sort_cap > 0 ? g_sort_cap : 16;
    // Above INT_MAX / 2 a doubling would overflow int, so the capacity jumps straight to n, which
    // also ends the loop.
    while (cap < n)
        cap = cap > INT_MAX / 2 ? n : cap * 2;
    auto *w = static_cast<int *>(alloc_zeroed(cap, sizeof(int)));
    if (!w)
        return false;
    // The old array goes only once the new one exists; a failed allocation leaves the previous
    // array and capacity usable.
    release_work();
    g_sort_work = w;
    g_sort_cap = cap;
    return true;
}

ks_mvs *set_of(ks_mvls *sys, int o)
{
    if (!sys || o < 0 || o >= sys->nobj || !sys->sets)
        return nullptr;
    return sys->sets[o];
}

// States may change only before the system is fixed.
ks_mvs *open_set(ks_mvls *sys, int o, int *err)
{
    // A collector exists once ks_mvls_fix has run, so a non-null coll is what closes the states.
    // On success err is already 0 here, and callers overwrite it when a later test of their own
    // fails.
    ks_mvs *s = set_of(sys, o);
    set_err(err, s && !sys->coll && sys->state ? 0 : 1);
    return s && !sys->coll && sys->state ? s : nullptr;
}

// Variables per control point. In model 0 each coordinate is a variable of its own; in model 1 the
// whole point is one variable, with a right side as wide as the dimension. Ten points of dimension
// 3 give 30 variables of width 1 or 10 variables of width 3.
int per_point(const ks_mvls *sys, const ks_mvs *s) { return sys->model == 0 ? s->dim : 1; }

// Checks the npar point indices only. In model 0 an mxi array carries a coordinate after them,
// which ks_mvls_rx_of_mxi checks itself.
bool valid_mx(const ks_mvs *s, const int *mx)
{
    if (!mx)
        return false;
    for (int d = 0; d < s->npar; ++d)
        if (mx[d] < 0 || mx[d] >= s->npw[d])
            return false;
    return true;
}

// Gives every variable of the control point at row-major position p the
// state.
void set_point_state(ks_mvls *sys, int o, long long p, int state)
{
    const ks_mvs *s = sys->sets[o];
    const int k = per_point(sys, s);
    const long long v0 = sys->first[o] + p * k;
    for (int c = 0; c < k; ++c)
        sys->state[v0 + c] = state;
}

// Distance in row-major position between neighbours in direction d; the last direction runs
// fastest. For npw = {4, 5, 6} the strides are 30, 6 and 1.
long long stride_of(const ks_mvs *s, int d)
{
    long long st = 1;
    for (int e = s->npar - 1; e > d; --e)
        st *= s->npw[e];
    return st;
}

// Recovers one index from a row-major position. With npw = {4, 5, 6}, position 47 gives 47 / 30 =
// 1, then 7 % 5 = 2, then 47 % 6 = 5, and 1*30 + 2*6 + 5 is 47 again.
int index_in(const ks_mvs *s, long long p, int d)
{
    return static_cast<int>((p / stride_of(s, d)) % s->npw[d]);
}

// Runs at the end of a successful solve, after control points have been overwritten in place. Sets
// that carry no object are passed over.
void drop_boxes(ks_mvls *sys)
{
    for (int o = 0; o < sys->nobj; ++o)
        if (sys->sets[o] && sys->sets[o]->object)
            ks_boxdel(sys->sets[o]->object);
}

// Frees the sets the system made from objects (and the caller's sets that
// point at objects, which the system owns by contract).
void free_object_sets(ks_mvls *sys)
{
    if (!sys->sets)
        return;
    for (int o = 0; o < sys->nobj; ++o) {
        if (sys->sets[o] && sys->sets[o]->object) {
            int e;
            ks_mvs_db(&sys->sets[o], &e);
        }
    }
}

// Works in three passes: every item is checked before anything is allocated, then each is wrapped
// in or taken as a control-point set, then the variables are numbered consecutively over the sets.
// Codes: 3 for bad arguments, 2 for mixed dimensions in model 1, 1 for an unusable item, too many
// variables or a failed allocation.
ks_mvls *build(void **items, const int *labels, int n, int model, int *err)
{
    if (n <= 0 || !items || (model != 0 && model != 1)) {
        set_err(err, 3);
        return nullptr;
    }
    int dim0 = 0;
    for (int k = 0; k < n; ++k) {
        // Without labels each item counts as label 1, an object that begins with its class id.
        // Label 2 marks a ready-made control-point set.
        const int label = labels ? labels[k] : 1;
        int dim = 0;
        if (!items[k]) {
            set_err(err, 1);
            return nullptr;
        }
        if (label == 1) {
            const ks_class_id id = *static_cast<const ks_class_id *>(items[k]);
            if (id == KS_SPLINE_ID)
                dim = static_cast<const ks_spline *>(items[k])->dim;
            else if (id == KS_SURFACE_ID)
                dim = static_cast<const ks_surface *>(items[k])->dim;
            else {
                set_err(err, 1);
                return nullptr;
            }
        } else if (label == 2) {
            const ks_mvs *s = static_cast<const ks_mvs *>(items[k]);
            if (s->npar < 1 || !s->Pw) {
                set_err(err, 1);
                return nullptr;
            }
            dim = s->dim;
        } else {
            set_err(err, 1);
            return nullptr;
        }
        // In model 1 every equation has a right side of the same width, so all items must share
        // the first one's dimension. Model 0 treats coordinates separately and lets dimensions
        // differ.
        if (k == 0)
            dim0 = dim;
        else if (model == 1 && dim != dim0) {
            set_err(err, 2);
            return nullptr;
        }
    }
    auto *sys = static_cast<ks_mvls *>(alloc_zeroed(1, sizeof(ks_mvls)));
    if (!sys) {
        set_err(err, 1);
        return nullptr;
    }
    sys->model = model;
    sys->dim0 = dim0;
    sys->width = model == 1 ? dim0 : 1;
    sys->sets = static_cast<ks_mvs **>(alloc_zeroed(n, sizeof(ks_mvs *)));
    sys->nvars = static_cast<int *>(alloc_zeroed(n, sizeof(int)));
    sys->first = static_cast<int *>(alloc_zeroed(n, sizeof(int)));
    bool ok = sys->sets && sys->nvars && sys->first;
    // Set even when an array above could not be had, because ks_mvls_db takes the array sizes from
    // it. Entries of sets not yet filled are null from the zeroed allocation and are skipped
    // there.
    sys->nobj = n;
    for (int k = 0; ok && k < n; ++k) {
        const int label = labels ? labels[k] : 1;
        if (label == 2) {
            // The caller's set is used in place, not copied, so solving writes through to its
            // points.
            sys->sets[k] = static_cast<ks_mvs *>(items[k]);
            continue;
        }
        auto *s = static_cast<ks_mvs *>(alloc_zeroed(1, sizeof(ks_mvs)));
        if (!s) {
            ok = false;
            break;
        }
        // Starts as a failure, so a set counts as made only when the builder reports 0.
        int e = 1;
        if (*static_cast<const ks_class_id *>(items[k]) == KS_SPLINE_ID)
            ks_mvs_of_bs(s, static_cast<ks_spline *>(items[k]), &e);
        else
            ks_mvs_of_srf(s, static_cast<ks_surface *>(items[k]), &e);
        if (e) {
            release(s, 1, sizeof(ks_mvs));
            ok = false;
            break;
        }
        sys->sets[k] = s;
    }
    // Number the variables.
    long long nvar = 0;
    for (int k = 0; ok && k < n; ++k) {
        const long long c = static_cast<long long>(ks_mvs_num_Pw(sys->sets[k])) *
                            per_point(sys, sys->sets[k]);
        // Variable numbers are stored as int, hence the sum is formed in long long and refused
        // beyond INT_MAX. A set without points is refused too.
        if (c <= 0 || nvar + c > INT_MAX) {
            ok = false;
            break;
        }
        sys->first[k] = static_cast<int>(nvar);
        sys->nvars[k] = static_cast<int>(c);
        nvar += c;
    }
    if (ok) {
        sys->nvar = static_cast<int>(nvar);
        sys->state = static_cast<int *>(alloc_zeroed(nvar, sizeof(int)));
        ok = sys->state != nullptr;
    }
    if (!ok) {
        // Label-2 sets stay the caller's whatever they point at.
        for (int k = 0; k < n && sys->sets; ++k)
            if (labels && labels[k] == 2)
                sys->sets[k] = nullptr;
        int e;
        ks_mvls_db(&sys, &e);
        set_err(err, 1);
        return nullptr;
    }
    for (int v = 0; v < sys->nvar; ++v)
        sys->state[v] = KS_MVLS_FREE;
    sys->nsym = 0;
    set_err(err, 0);
    return sys;
}

// Sum of absolute values.
double norm1(const double *a, int n)
{
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        s += std::fabs(a[k]);
    return s;
}

// The common start of both submissions: reset the position map, drop
// negligible coefficients and report an empty or contradictory condition.
// Returns the err code, 0 when entries remain.
int prepare_condition(ks_lseq *c)
{
    // pos is indexed by unknown, so it must be reset while idx still lists all the entries; the
    // compaction below overwrites that list.
    for (int e = 0; e < c->len; ++e)
        c->pos[c->idx[e]] = -1;
    // The cut scales with the condition, so multiplying a whole condition by a factor hardly
    // changes which terms survive. For coefficients 1 and -3 with a zero right side it is about
    // 400 times KS_tol_mach. The right side has little weight, and the last term keeps the cut
    // above zero.
    const double cut = (norm1(c->coef, c->len) + norm1(c->crhs, c->width) / (100.0 * c->width) +
                        KS_tol_mach) *
                       100.0 * KS_tol_mach;
    // Compacts in place: kept does not exceed e, so no entry is overwritten before it has been
    // read.
    int kept = 0;
    for (int e = 0; e < c->len; ++e) {
        if (std::fabs(c->coef[e]) > cut) {
            c->idx[kept] = c->idx[e];
            c->coef[kept] = c->coef[e];
            ++kept;
        }
    }
    // ks_lseq_clear_cond wipes just the first len coefficients. The tail has to be zeroed here,
    // before len shrinks, or old values would remain in the next condition's storage.
    for (int e = kept; e < c->len; ++e)
        c->coef[e] = 0.0;
    c->len = kept;
    if (c->R)
        ks_smat_form(c->R, 1); // list to tree and back never allocate
    // With no coefficients left the condition reads 0 = d: code 1 when d is negligible and the
    // condition says nothing, code 2 when it cannot hold.
    if (kept == 0)
        return norm1(c->crhs, c->width) > KS_tol_mach ? 2 : 1;
    return 0;
}

// An abort request replaces whatever code the submission had, including 0, but undoes nothing: a
// condition already stored stays stored.
int poll_abort(int e) { return ks_check_abort() != 0 ? 911 : e; }

// Lays out 2 * nunk rows: the first nunk hold the normal equations summed from soft conditions,
// the rest take one hard condition each. With 3 unknowns, rows 0 to 2 are soft and 3 to 5 hard, so
// at most 3 hard conditions fit. nused counts from nunk upwards. With no unknowns, M and the
// arrays sized by nunk stay null, which callers must test for.
ks_lseq *build_collector(int nunk, int width, int *ok)
{
    *ok = 0;
    auto *c = static_cast<ks_lseq *>(alloc_zeroed(1, sizeof(ks_lseq)));
    if (!c)
        return nullptr;
    c->width = width;
    c->nunk = nunk;
    c->nrows = 2 * nunk;
    c->nused = nunk;
    bool good = true;
    if (nunk > 0) {
        // Systems of up to 25 unknowns (50 rows) use form 7, whose soft rows are plain value
        // arrays; larger ones use linked rows.
        c->M = ks_smat_bld(c->nrows, c->nrows <= 50 ? 7 : 1);
        c->rhs = static_cast<double **>(alloc_zeroed(c->nrows, sizeof(double *)));
        c->rhs_block = static_cast<double *>(alloc_zeroed(static_cast<long long>(c->nrows) * width,
                                                          sizeof(double)));
        c->pos = static_cast<int *>(alloc_zeroed(nunk, sizeof(int)));
        c->idx = static_cast<int *>(alloc_zeroed(nunk, sizeof(int)));
        c->coef = static_cast<double *>(alloc_zeroed(nunk, sizeof(double)));
        good = c->M && c->rhs && c->rhs_block && c->pos && c->idx && c->coef;
        if (good) {
            // M has storage for all rows, but its n normally covers only the soft ones. Code that
            // must reach the hard rows raises n first and puts it back afterwards.
            c->M->n = nunk;
            for (int r = 0; r < c->nrows; ++r)
                c->rhs[r] = c->rhs_block + static_cast<long long>(r) * width;
            for (int u = 0; u < nunk; ++u)
                c->pos[u] = -1;
        }
    }
    c->crhs = static_cast<double *>(alloc_zeroed(width, sizeof(double)));
    good = good && c->crhs;
    if (!good) {
        int e;
        ks_lseq_db(&c, &e);
        return nullptr;
    }
    *ok = 1;
    return c;
}

// Moves the hard rows up when the system is exactly H x = d.
bool try_square(ks_lseq *c)
{
    const int nunk = c->nunk;
    // The shortcut applies only when there are as many hard conditions as unknowns and no soft
    // condition has left a trace. The hard equations then determine the solution by themselves,
    // and a system of half the size is solved.
    if (c->nused != 2 * nunk)
        return false;
    ks_smat *M = c->M;
    for (int i = 0; i < nunk; ++i) {
        if (norm1(c->rhs[i], c->width) >= KS_tol_mach)
            return false;
        // Soft submissions write only columns j <= i, so checking the lower triangle is enough.
        if (M->form == 7) {
            for (int j = 0; j <= i; ++j)
                if (M->rows[i].vals[j] != 0.0)
                    return false;
        } else if (M->rows[i].head) {
            return false;
        }
        if (c->S && c->S->rows[i].head)
            return false;
    }
    // The conversion has to cover the hard rows as well, hence the larger n. On failure n is
    // restored and false sends the caller down the general path, which tries the conversion again.
    M->n = c->nused;
    if (ks_smat_form(M, 1) != 0) {
        M->n = nunk;
        return false;
    }
    for (int i = 0; i < nunk; ++i) {
        // Whole row records are exchanged, not copied, so each node keeps exactly one owning row.
        // With nunk = 2, rows 2 and 3 become rows 0 and 1 and the empty rows go below. The right
        // sides and S must move along with them.
        ks_smat_row t = M->rows[i];
        M->rows[i] = M->rows[nunk + i];
        M->rows[nunk + i] = t;
        std::memcpy(c->rhs[i], c->rhs[nunk + i], static_cast<size_t>(c->width) * sizeof(double));
        std::memset(c->rhs[nunk + i], 0, static_cast<size_t>(c->width) * sizeof(double));
        if (c->S) {
            t = c->S->rows[i];
            c->S->rows[i] = c->S->rows[nunk + i];
            c->S->rows[nunk + i] = t;
        }
    }
    M->n = nunk;
    return true;
}

// Solves for the unknowns and writes them into the control points. Until the solver has succeeded
// no point is touched. M is converted and its rows may be moved on the way, so another solve with
// the same system needs ks_mvls_zero and its conditions submitted again.
void solve(ks_mvls *sys, bool pivot, int *err)
{
    if (!sys || !sys->coll) {
        set_err(err, 1);
        return;
    }
    ks_lseq *c = sys->coll;
    // With no unknowns there is nothing to compute; the call still drops the boxes and reports 0.
    if (c->nunk > 0) {
        if (!try_square(c)) {
            // Every row in use, hard ones included, becomes a list.
            c->M->n = c->nused;
            if (ks_smat_form(c->M, 1) != 0) {
                c->M->n = c->nunk;
                set_err(err, 1);
                return;
            }
            // Submissions fill only the part below the diagonal: soft rows up to column i, hard
            // rows in columns below nunk. The matrix must be completed symmetrically, which puts
            // the transposed hard rows beside the soft block.
            if (ks_smat_tri_sym1(c->M) != 0) {
                set_err(err, 1);
                return;
            }
        }
        int e = 0;
        if (pivot)
            ks_smat_slv(c->M, c->rhs, c->width, &e);
        else
            ks_smat_slv_nopivot(c->M, c->rhs, c->width, &e);
        if (e) {
            set_err(err, 1);
            return;
        }
        for (int v = 0; v < sys->nvar; ++v) {
            // After fixing, a state of 0 or more is an unknown's number. Tied variables share that
            // number and so receive the same value; constant and symbolic ones are negative and
            // keep their points.
            const int u = sys->state[v];
            if (u < 0)
                continue;
            double *P = ks_mvls_var_ptr(sys, v);
            if (P)
                std::memcpy(P, c->rhs[u], static_cast<size_t>(c->width) * sizeof(double));
        }
    }
    drop_boxes(sys);
    set_err(err, 0);
}

} // namespace

// ------------------------------------------------------------ building

ks_mvls *ks_mvls_obs(ks_ob **objs, int n, int model, int *err)
{
    return build(objs, nullptr, n, model, err);
}

// A bad model is caught here first and gives code 2, where the other builders report 3.
ks_mvls *ks_mvls_ob(ks_ob *obj, int model, int *err)
{
    if (model != 0 && model != 1) {
        set_err(err, 2);
        return nullptr;
    }
    ks_ob *one[1] = {obj};
    return build(one, nullptr, 1, model, err);
}

ks_mvls *ks_mvls_labeled_obs(void **items, const int *labels, int n, int model, int *err)
{
    if (!labels && n > 0) {
        set_err(err, 1);
        return nullptr;
    }
    return build(items, labels, n, model, err);
}

// Releases what the collector holds but not the collector itself. The zeroing comes last because
// the releases read their sizes from nrows, width and nunk.
void ks_lseq_clean(ks_lseq *c, int *err)
{
    set_err(err, 0);
    if (!c)
        return;
    ks_smat_db(c->M);
    ks_smat_db(c->S);
    ks_smat_db(c->R);
    release(c->rhs, c->nrows, sizeof(double *));
    release(c->rhs_block, static_cast<long long>(c->nrows) * c->width, sizeof(double));
    release(c->pos, c->nunk, sizeof(int));
    release(c->idx, c->nunk, sizeof(int));
    release(c->coef, c->nunk, sizeof(double));
    release(c->crhs, c->width, sizeof(double));
    std::memset(c, 0, sizeof(*c));
}

void ks_lseq_db(ks_lseq **c, int *err)
{
    set_err(err, 0);
    if (!c || !*c)
        return;
    ks_lseq_clean(*c, err);
    release(*c, 1, sizeof(ks_lseq));
    *c = nullptr;
}

// Leaves the control-point sets and their array alone; ks_mvls_db frees those before it calls
// this, while nobj is still known.
void ks_mvls_clean(ks_mvls *sys, int *err)
{
    set_err(err, 0);
    if (!sys)
        return;
    release(sys->state, sys->nvar, sizeof(int));
    release(sys->nvars, sys->nobj, sizeof(int));
    release(sys->first, sys->nobj, sizeof(int));
    ks_lseq_db(&sys->coll, nullptr);
    std::memset(sys, 0, sizeof(*sys));
}

void ks_mvls_db(ks_mvls **sys, int *err)
{
    set_err(err, 0);
    // The shared work array goes even when sys is null. Other systems are unaffected, since each
    // soft submission asks for it anew.
    release_work();
    if (!sys || !*sys)
        return;
    ks_mvls *s = *sys;
    // The order matters: the sets and their array need nobj, which ks_mvls_clean sets to zero.
    free_object_sets(s);
    // The set array is sized by nobj, or by what the builder allocated.
    if (s->sets)
        release(s->sets, s->nobj > 0 ? s->nobj : 0, sizeof(ks_mvs *));
    s->sets = nullptr;
    ks_mvls_clean(s, err);
    release(s, 1, sizeof(ks_mvls));
    *sys = nullptr;
}

// ------------------------------------------------------------ addressing

int ks_mvls_Pwx_of_mx(ks_mvls *sys, int o, const int *mx, int *err)
{
    ks_mvs *s = set_of(sys, o);
    if (!s || !valid_mx(s, mx)) {
        set_err(err, 1);
        return -1;
    }
    set_err(err, 0);
    return static_cast<int>(ks_mvs_mx_pos(s, mx));
}

int ks_mvls_rx_of_mx(ks_mvls *sys, int o, const int *mx, int *err)
{
    int p = ks_mvls_Pwx_of_mx(sys, o, mx, err);
    if (p < 0)
        return -1;
    return sys->first[o] + p * per_point(sys, sys->sets[o]);
}

// In model 0, mxi holds npar point indices followed by a coordinate. With first = 30, dimension 3,
// point position 4 and coordinate 2 the variable is 30 + 4*3 + 2 = 44. In model 1 the extra entry
// is not read.
int ks_mvls_rx_of_mxi(ks_mvls *sys, int o, const int *mxi, int *err)
{
    int r = ks_mvls_rx_of_mx(sys, o, mxi, err);
    if (r < 0 || sys->model != 0)
        return r;
    const ks_mvs *s = sys->sets[o];
    const int c = mxi[s->npar];
    if (c < 0 || c >= s->dim) {
        set_err(err, 1);
        return -1;
    }
    return r + c;
}

// Returns the point itself, not a copy, so writing through it changes the set. Null when the index
// is out of range.
double *ks_mvls_Pw_of_mx(ks_mvls *sys, int o, const int *mx, int *err)
{
    int p = ks_mvls_Pwx_of_mx(sys, o, mx, err);
    return p < 0 ? nullptr : sys->sets[o]->Pw[p];
}

// The inverse of ks_mvls_rx_of_mxi: finds the object whose range holds v, then splits the rest
// into point and coordinate. For v = 44, first = 30 and three variables per point, 14 gives point
// 4, coordinate 2. In model 1 the result addresses a whole point of width doubles.
double *ks_mvls_var_ptr(ks_mvls *sys, int v)
{
    if (!sys || v < 0 || v >= sys->nvar)
        return nullptr;
    for (int o = 0; o < sys->nobj; ++o) {
        if (v < sys->first[o] || v >= sys->first[o] + sys->nvars[o])
            continue;
        const ks_mvs *s = sys->sets[o];
        const int k = per_point(sys, s);
        const int local = v - sys->first[o];
        return s->Pw[local / k] + local % k;
    }
    return nullptr;
}

// ------------------------------------------------------------ states

int ks_mvls_con_mvs(ks_mvls *sys, int o, int *err)
{
    if (!open_set(sys, o, err))
        return -1;
    // Overwrites whatever state the variables had, ties and symbolic marks included. The result is
    // one past the set's last variable, or -1 when refused.
    for (int v = sys->first[o]; v < sys->first[o] + sys->nvars[o]; ++v)
        sys->state[v] = KS_MVLS_CONST;
    return sys->first[o] + sys->nvars[o];
}

namespace {

// The set o when mx is one of its points; else null with err set.
ks_mvs *open_point(ks_mvls *sys, int o, const int *mx, int *err)
{
    ks_mvs *s = open_set(sys, o, err);
    if (!s)
        return nullptr;
    if (!valid_mx(s, mx)) {
        set_err(err, 1);
        return nullptr;
    }
    return s;
}

void point_state(ks_mvls *sys, int o, const int *mx, int state, int *err)
{
    ks_mvs *s = open_point(sys, o, mx, err);
    if (!s)
        return;
    set_point_state(sys, o, ks_mvs_mx_pos(s, mx), state);
}

// The variable of mxi in set o, or -1 (err 1).
int variable_of(ks_mvls *sys, int o, const int *mxi, int *err)
{
    // ks_mvls_rx_of_mxi also works on a fixed system, so this test is what keeps the callers from
    // changing states too late.
    if (!open_set(sys, o, err))
        return -1;
    return ks_mvls_rx_of_mxi(sys, o, mxi, err);
}

} // namespace

void ks_mvls_con_mx(ks_mvls *sys, int o, const int *mx, int *err)
{
    point_state(sys, o, mx, KS_MVLS_CONST, err);
}

void ks_mvls_var_mx(ks_mvls *sys, int o, const int *mx, int *err)
{
    point_state(sys, o, mx, KS_MVLS_FREE, err);
}

void ks_mvls_con_mxi(ks_mvls *sys, int o, const int *mxi, int *err)
{
    int v = variable_of(sys, o, mxi, err);
    if (v >= 0)
        sys->state[v] = KS_MVLS_CONST;
}

void ks_mvls_sym_mx(ks_mvls *sys, int o, const int *mx, int *err)
{
    ks_mvs *s = open_point(sys, o, mx, err);
    if (!s)
        return;
    // Each symbolic variable gets a parameter number of its own, coded as -3, -4 and so on. The
    // first point marked in model 0 with dimension 3 takes -3, -4 and -5 and leaves nsym at 3; in
    // model 1 it takes a single number. Marking a point again uses up new numbers.
    const int k = per_point(sys, s);
    const long long v0 = sys->first[o] + ks_mvs_mx_pos(s, mx) * k;
    for (int c = 0; c < k; ++c)
        sys->state[v0 + c] = -3 - sys->nsym++;
}

void ks_mvls_sym_mxi(ks_mvls *sys, int o, const int *mxi, int *err)
{
    int v = variable_of(sys, o, mxi, err);
    if (v >= 0)
        sys->state[v] = -3 - sys->nsym++;
}

void ks_mvls_con_bs_bnd(ks_mvls *sys, int o, int nlo, int nhi, int *err)
{
    ks_mvs *s = open_set(sys, o, err);
    if (!s || s->npar != 1) {
        set_err(err, 1);
        return;
    }
    // With 8 points, nlo = 2 and nhi = 1, points 0, 1 and 7 become constant. When the two ends
    // together cover the curve, all points do.
    const int npw = s->npw[0];
    for (int p = 0; p < npw; ++p)
        if (p < nlo || p >= npw - nhi || static_cast<long long>(nlo) + nhi >= npw)
            set_point_state(sys, o, p, KS_MVLS_CONST);
    set_err(err, 0);
}

void ks_mvls_con_srf_bnd_1(ks_mvls *sys, int o, int nb, int nr, int nt, int nl, int *err)
{
    ks_mvs *s = open_set(sys, o, err);
    if (!s || s->npar != 2) {
        set_err(err, 1);
        return;
    }
    const int nu = s->npw[0], nv = s->npw[1];
    // Layers that meet or overlap in either direction fix the whole net. Otherwise nb and nt count
    // from the low and high end of the second index, nl and nr from those of the first. One layer
    // on each side of a 5 by 6 net leaves 3 * 4 = 12 points as they were.
    const bool all = static_cast<long long>(nb) + nt >= nv || static_cast<long long>(nr) + nl >= nu;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j)
            if (all || j < nb || i >= nu - nr || j >= nv - nt || i < nl)
                set_point_state(sys, o, static_cast<long long>(i) * nv + j, KS_MVLS_CONST);
    set_err(err, 0);
}

void ks_mvls_con_srf_bnd(ks_mvls *sys, int o, int *err)
{
    ks_mvls_con_srf_bnd_1(sys, o, 1, 1, 1, 1, err);
}

void ks_mvls_con_bnd(ks_mvls *sys, int o, const int *layers, int /*reserved*/, int *err)
{
    ks_mvs *s = open_set(sys, o, err);
    if (!s || !layers)
        return set_err(err, 1);
    const long long count = ks_mvs_num_Pw(s);
    for (long long p = 0; p < count; ++p) {
        // layers needs one entry per direction, and the count applies at both ends; zero or less
        // leaves that direction out. One matching direction fixes the point, so the rest need no
        // look.
        for (int d = 0; d < s->npar; ++d) {
            if (layers[d] <= 0)
                continue;
            const int i = index_in(s, p, d);
            if (i < layers[d] || i >= s->npw[d] - layers[d]) {
                set_point_state(sys, o, p, KS_MVLS_CONST);
                break;
            }
        }
    }
    set_err(err, 0);
}

int ks_mvls_var_bs_t(ks_mvls *sys, int o, int side, double t, int count)
{
    int e;
    ks_mvs *s = open_set(sys, o, &e);
    if (!s)
        return 0;
    int out3[3];
    // A negative status means failure, so starting at -2 makes a call that reports nothing count
    // as one.
    int status = -2;
    ks_mvs_cv_rank(s, t, side, count, out3, 0, &status);
    if (status < 0)
        return 0;
    // The range out3[0] to out3[2] is inclusive and runs along the first direction. For sets with
    // more directions every point of each such layer is freed, yet the result counts layers, not
    // points. Freeing overwrites ties and constants, so it belongs after the calls that fix
    // points.
    const long long stride = stride_of(s, 0);
    int freed = 0;
    for (int i = out3[0]; i <= out3[2]; ++i) {
        for (long long q = 0; q < stride; ++q)
            set_point_state(sys, o, i * stride + q, KS_MVLS_FREE);
        ++freed;
    }
    return freed;
}

// ------------------------------------------------------------ ties

void ks_mvls_eq_var(ks_mvls *sys, int a, int b, int *err)
{
    if (!sys || !sys->state || sys->coll || a < 0 || b < 0 || a >= sys->nvar || b >= sys->nvar) {
        set_err(err, 1);
        return;
    }
    set_err(err, 0);
    if (a == b)
        return;
    // The higher variable is made to refer to the lower. ks_mvls_fix depends on this, since it
    // numbers in ascending order and must find the target already numbered.
    const int l = a < b ? a : b, u = a < b ? b : a;
    int &sl = sys->state[l], &su = sys->state[u];
    const bool lfree = sl == KS_MVLS_FREE, ufree = su == KS_MVLS_FREE;
    const bool lconst = sl == KS_MVLS_CONST, uconst = su == KS_MVLS_CONST;
    const size_t bytes = static_cast<size_t>(sys->width) * sizeof(double);
    // A free variable adopts the other's state; two that are both already determined cannot be
    // joined, and then nothing changes and a negative code tells which case it was. After tying 2
    // and 5, tying 3 and 5 gives -1, because 5 already refers to 2. A constant passes on its value
    // along with its state, since constants are not solved for.
    if (lfree) {
        if (ufree)
            su = l;
        else if (uconst) {
            std::memcpy(ks_mvls_var_ptr(sys, l), ks_mvls_var_ptr(sys, u), bytes);
            sl = KS_MVLS_CONST;
        } else if (su <= -3)
            sl = su;
        else
            set_err(err, -1);
    } else if (lconst) {
        if (ufree) {
            std::memcpy(ks_mvls_var_ptr(sys, u), ks_mvls_var_ptr(sys, l), bytes);
            su = KS_MVLS_CONST;
        } else if (uconst)
            set_err(err, -2);
        else
            set_err(err, -3);
    } else {
        // Takes over the lower one's reference instead of pointing at it: if 3 refers to 1, tying
        // 3 and 7 makes 7 refer to 1. A symbolic state is shared in the same way, giving both the
        // same parameter.
        if (ufree)
            su = sl;
        else if (uconst)
            set_err(err, -5);
        else
            set_err(err, -6);
    }
}

void ks_mvls_eq_mxi(ks_mvls *sys, int o1, const int *mxi1, int o2, const int *mxi2, int *err)
{
    int a = variable_of(sys, o1, mxi1, err);
    if (a < 0)
        return;
    int b = variable_of(sys, o2, mxi2, err);
    if (b < 0)
        return;
    ks_mvls_eq_var(sys, a, b, err);
}

namespace {

// Ties every variable of the point at position p to the same variable of
// the point at q; keeps the first tie error.
void tie_points(ks_mvls *sys, int o, long long p, long long q, int *first_err)
{
    // An error on one coordinate does not stop the others, so the remaining ties are still made.
    const int k = per_point(sys, sys->sets[o]);
    for (int c = 0; c < k; ++c) {
        int e = 0;
        ks_mvls_eq_var(sys, static_cast<int>(sys->first[o] + p * k + c),
                       static_cast<int>(sys->first[o] + q * k + c), &e);
        if (e && !*first_err)
            *first_err = e;
    }
}

} // namespace

void ks_mvls_eq_wrap_bnd(ks_mvls *sys, int o, int d, int k, int *err)
{
    ks_mvs *s = open_set(sys, o, err);
    // The limit 2k <= npw[d] keeps the first and last k layers from overlapping, which would tie a
    // layer both ways.
    if (!s || d < 0 || d >= s->npar || k < 0 || 2LL * k > s->npw[d])
        return set_err(err, 1);
    const long long stride = stride_of(s, d), count = ks_mvs_num_Pw(s);
    // With 10 layers and k = 3 the shift is 7 layers, pairing 0 with 7, 1 with 8 and 2 with 9.
    const long long shift = (s->npw[d] - k) * stride;
    int first = 0;
    for (long long p = 0; p < count; ++p)
        if (index_in(s, p, d) < k)
            tie_points(sys, o, p, p + shift, &first);
    set_err(err, first);
}

void ks_mvls_eq_per(ks_mvls *sys, int o, int d, int *err)
{
    ks_mvs *s = open_set(sys, o, err);
    if (!s || d < 0 || d >= s->npar)
        return set_err(err, 1);
    // A periodic direction repeats as many layers as its degree, so a cubic ties three.
    ks_mvls_eq_wrap_bnd(sys, o, d, s->degree[d], err);
}

void ks_mvls_eq_face(ks_mvls *sys, int o, int d, int side, int *err)
{
    ks_mvs *s = open_set(sys, o, err);
    if (!s || d < 0 || d >= s->npar)
        return set_err(err, 1);
    const int layer = side > 0 ? s->npw[d] - 1 : 0;
    const long long stride = stride_of(s, d), count = ks_mvs_num_Pw(s);
    // The anchor is the layer's point whose other indices are all 0, the lowest position in the
    // layer. On a 5 by 6 net with d = 0 and the high side, points 25 to 29 are tied to 24, which
    // draws the face together into one point.
    const long long anchor = layer * stride;
    int first = 0;
    for (long long p = 0; p < count; ++p)
        if (p != anchor && index_in(s, p, d) == layer)
            tie_points(sys, o, p, anchor, &first);
    set_err(err, first);
}

void ks_mvls_eq_srf_form_pole(ks_mvls *sys, int o, int *err)
{
    ks_mvs *s = open_set(sys, o, err);
    if (!s || !s->object || *static_cast<const ks_class_id *>(s->object) != KS_SURFACE_ID)
        return set_err(err, 1);
    const ks_surface *srf = static_cast<const ks_surface *>(s->object);
    int first = 0, e = 0;
    // Form 1 ties one layer across the seam and form 2 as many as the degree; pole 1 collapses the
    // low face, 2 the high face, 3 both. All steps run whatever the earlier ones reported, and the
    // first error is returned.
    const int forms[2] = {srf->formu, srf->formv};
    const int poles[2] = {srf->poleu, srf->polev};
    for (int d = 0; d < 2; ++d) {
        if (forms[d] == 1)
            ks_mvls_eq_wrap_bnd(sys, o, d, 1, &e);
        else if (forms[d] == 2)
            ks_mvls_eq_per(sys, o, d, &e);
        if (e && !first)
            first = e;
        e = 0;
        if (poles[d] == 1 || poles[d] == 3)
            ks_mvls_eq_face(sys, o, d, 0, &e);
        if (e && !first)
            first = e;
        e = 0;
        if (poles[d] == 2 || poles[d] == 3)
            ks_mvls_eq_face(sys, o, d, 1, &e);
        if (e && !first)
            first = e;
        e = 0;
    }
    set_err(err, first);
}

// ------------------------------------------------------------ fixing

void ks_mvls_fix(ks_mvls *sys, int *err)
{
    if (!sys || !sys->state || sys->coll)
        return set_err(err, 1);
    // Number into a copy so that a refusal leaves the states as they were.
    auto *st = static_cast<int *>(alloc_zeroed(sys->nvar, sizeof(int)));
    if (!st)
        return set_err(err, 1);
    int nunk = 0;
    // Free variables are numbered in order and tied ones copy the number of their target. States
    // free, free, tied to 0, constant become 0, 1, 0, constant, with two unknowns.
    for (int v = 0; v < sys->nvar; ++v) {
        const int s = sys->state[v];
        if (s == KS_MVLS_FREE) {
            st[v] = nunk++;
        } else if (s >= 0) {
            // A tie must point to a lower variable, otherwise the target has no number yet.
            if (s >= v) {
                release(st, sys->nvar, sizeof(int));
                return set_err(err, 1);
            }
            st[v] = st[s];
        } else {
            st[v] = s;
        }
    }
    // The collector has twice as many rows as unknowns, and that count must fit an int.
    if (nunk > INT_MAX / 2) {
        release(st, sys->nvar, sizeof(int));
        return set_err(err, 1);
    }
    int ok = 0;
    ks_lseq *c = build_collector(nunk, sys->width, &ok);
    if (!ok) {
        release(st, sys->nvar, sizeof(int));
        return set_err(err, 1);
    }
    // Attached before ks_mvls_sym, which refuses a system without a collector. If that call fails
    // the collector is removed again, which leaves the system open for changes.
    sys->coll = c;
    if (sys->nsym > 0) {
        int e = 0;
        ks_mvls_sym(sys, &e);
        if (e) {
            ks_lseq_db(&sys->coll, nullptr);
            release(st, sys->nvar, sizeof(int));
            return set_err(err, 1);
        }
    }
    // From here on a state of 0 or more means an unknown's number, no longer the variable it is
    // tied to.
    std::memcpy(sys->state, st, static_cast<size_t>(sys->nvar) * sizeof(int));
    release(st, sys->nvar, sizeof(int));
    sys->nunk = nunk;
    ks_lseq_zero(c, nullptr);
    set_err(err, 0);
}

void ks_lseq_zero(ks_lseq *c, int *err)
{
    if (!c)
        return set_err(err, 1);
    if (c->M) {
        // The zeroing must reach the hard rows too, so n covers all rows for the moment.
        c->M->n = c->nrows;
        ks_smat_zero(c->M);
        c->M->n = c->nunk;
        if (c->M->form == 1)
            ks_smat_form(c->M, 2); // every row is empty: nothing to allocate
    }
    if (c->rhs_block)
        std::memset(c->rhs_block, 0,
                    static_cast<size_t>(c->nrows) * static_cast<size_t>(c->width) * sizeof(double));
    // The row pointers are derived from the block again, so row r starts at its own slot whatever
    // order a solve left them in.
    for (int r = 0; r < c->nrows; ++r)
        c->rhs[r] = c->rhs_block + static_cast<long long>(r) * c->width;
    if (c->S) {
        ks_smat_zero(c->S);
        c->S->n = c->nrows;
    }
    ks_lseq_clear_cond(c, nullptr);
    for (int u = 0; u < c->nunk; ++u)
        c->pos[u] = -1;
    // Dropping the count back to nunk gives all hard rows free again. States and numbering are
    // kept, so new conditions can be gathered for the same unknowns.
    c->nused = c->nunk;
    set_err(err, 0);
}

void ks_mvls_zero(ks_mvls *sys, int *err)
{
    if (!sys || !sys->coll)
        return set_err(err, 1);
    ks_lseq_zero(sys->coll, err);
}

void ks_mvls_sym(ks_mvls *sys, int *err)
{
    if (!sys || !sys->coll || sys->coll->S)
        return set_err(err, 1);
    ks_lseq *c = sys->coll;
    // S runs parallel to the rows of M and holds the symbolic parameters' part of each right side.
    // R is the matching single row for the condition being built, as crhs is for the numbers.
    ks_smat *S = ks_smat_bld(c->nrows, 1);
    ks_smat *R = ks_smat_bld(1, 2);
    if (!S || !R) {
        ks_smat_db(S);
        ks_smat_db(R);
        return set_err(err, 1);
    }
    S->n = c->nrows;
    R->n = 1;
    R->block_size = 25;
    c->S = S;
    c->R = R;
    set_err(err, 0);
}

// ------------------------------------------------------------ conditions

void ks_lseq_clear_cond(ks_lseq *c, int *err)
{
    if (!c)
        return set_err(err, 1);
    // Only the listed unknowns are reset, so the cost follows the length of the condition and not
    // the size of the system.
    for (int e = 0; e < c->len; ++e) {
        if (c->idx[e] >= 0 && c->idx[e] < c->nunk)
            c->pos[c->idx[e]] = -1;
        c->coef[e] = 0.0;
    }
    c->len = 0;
    if (c->crhs)
        std::memset(c->crhs, 0, static_cast<size_t>(c->width) * sizeof(double));
    if (c->R) {
        ks_smat_zero(c->R);
        c->R->form = 2; // an empty row is the same list or tree
    }
    set_err(err, 0);
}

void ks_lseq_submit_hc(ks_lseq *c, int *err)
{
    if (!c)
        return set_err(err, 1);
    // The condition is consumed whatever happens. Codes: 1 when it was empty or memory ran out, 2
    // when it contradicts itself, 3 when no hard row is left.
    int e = prepare_condition(c);
    if (e == 0) {
        if (c->nused >= c->nrows || !c->M) {
            e = 3;
        } else {
            const int r = c->nused;
            // The row is empty: on a refused node it is emptied again.
            bool ok = ks_smat_reserve(c->M, c->len);
            for (int k = 0; ok && k < c->len; ++k) {
                double *p = ks_smat_dp(c->M, r, c->idx[k]);
                if (!p)
                    ok = false;
                else
                    *p = c->coef[k];
            }
            if (ok && c->S)
                ok = ks_smat_copy_row(c->R, 0, c->S, r) == 0;
            if (ok) {
                std::memcpy(c->rhs[r], c->crhs, static_cast<size_t>(c->width) * sizeof(double));
                // Counted last, so a row that failed half-way stays outside the rows in use and
                // the next condition takes its place.
                ++c->nused;
            } else {
                ks_smat_zero_row(c->M, r);
                e = 1;
            }
        }
    }
    ks_lseq_clear_cond(c, nullptr);
    set_err(err, poll_abort(e));
}

void ks_lseq_submit_sc(ks_lseq *c, double w, int *err)
{
    if (!c)
        return set_err(err, 1);
    // Adds the normal equations of w * (a.x - d)^2 to the soft rows: 2w * a_i * a_j to the matrix
    // and 2w * a_i * d to the right side. For w = 0.5, a = (1, 2) and d = 4 the entries 00, 10 and
    // 11 grow by 1, 2 and 4 and the right sides by 4 and 8.
    int e = prepare_condition(c);
    if (e == 0 && !c->M)
        e = 1;
    if (e == 0 && !grow_work(c->len))
        e = 1;
    if (e == 0) {
        int *order = g_sort_work;
        // Visiting the entries by ascending unknown makes the column at most the row for b <= a,
        // so only the lower triangle is written. try_square and the symmetric completion rely on
        // that.
        ks_heap_sort_ik(c->idx, order, c->len);
        // Take the nodes first so that nothing can fail half-way; the soft
        // rows of the hybrid form are dense and need none.
        bool ok = c->M->form == 7 ||
                  ks_smat_reserve(c->M, static_cast<long long>(c->len) * (c->len + 1) / 2);
        if (ok && c->S) {
            // Each of the len rows can gain every entry of R, so the worst case is their product.
            long long rlen = 0;
            for (ks_smat_node *n = c->R->rows[0].head; n; n = n->next)
                ++rlen;
            ok = ks_smat_reserve(c->S, rlen * c->len);
        }
        if (!ok) {
            e = 1;
        } else {
            for (int a = 0; a < c->len; ++a) {
                const int ea = order[a];
                const int ua = c->idx[ea];
                const double f = 2.0 * w * c->coef[ea];
                for (int b = 0; b <= a; ++b) {
                    const int eb = order[b];
                    double *m = ks_smat_dp(c->M, ua, c->idx[eb]);
                    if (m)
                        *m += f * c->coef[eb];
                }
                for (int k = 0; k < c->width; ++k)
                    c->rhs[ua][k] += f * c->crhs[k];
                if (c->S)
                    ks_smat_peq2_ij(f, c->R, 0, c->S, ua);
            }
        }
    }
    ks_lseq_clear_cond(c, nullptr);
    if (++g_soft_count % 100 == 0)
        e = poll_abort(e);
    set_err(err, e);
}

void ks_mvls_submit_hc(ks_mvls *sys, int *err)
{
    if (!sys || !sys->coll)
        return set_err(err, 1);
    ks_lseq_submit_hc(sys->coll, err);
}

void ks_mvls_submit_sc(ks_mvls *sys, double weight, int *err)
{
    if (!sys || !sys->coll)
        return set_err(err, 1);
    ks_lseq_submit_sc(sys->coll, weight, err);
}

// ------------------------------------------------------------ solving

void ks_mvls_solve(ks_mvls *sys, int *err) { solve(sys, true, err); }

void ks_mvls_solve_nopivot(ks_mvls *sys, int *err) { solve(sys, false, err); }

void ks_mvls_solve_sym(ks_mvls *sys, struct ks_mvls_mod **mod, int *err)
{
    // Cleared first, so that after any refusal the caller holds null and not an old modifier.
    if (mod)
        *mod = nullptr;
    if (!sys || !sys->coll || !mod)
        return set_err(err, 1);
    ks_lseq *c = sys->coll;
    if (c->nunk > 0) {
        // No square shortcut: the full saddle-point matrix is eliminated and
        // every row operation is repeated on S, which ends as the change of
        // each unknown per unit of each parameter.
        c->M->n = c->nused;
        if (ks_smat_form(c->M, 1) != 0) {
            c->M->n = c->nunk;
            return set_err(err, 1);
        }
        if (ks_smat_tri_sym1(c->M) != 0)
            return set_err(err, 1);
        int e = 0;
        ks_smat_slv_aux(c->M, c->rhs, c->width, c->S, &e);
        if (e)
            return set_err(err, 1);
    }
    // The modifier is built before any control point is written, so that a
    // refusal leaves the objects as they were.
    ks_mvls_mod *m = nullptr;
    if (!ks_mvls_mod_build(sys, &m))
        return set_err(err, 1);
    const size_t bytes = static_cast<size_t>(c->width) * sizeof(double);
    // The points receive the solution for all parameters at zero: unknowns get the numeric right
    // side and symbolic variables get 0. Constants are left alone.
    for (int v = 0; v < sys->nvar; ++v) {
        const int s = sys->state[v];
        double *P = ks_mvls_var_ptr(sys, v);
        if (!P)
            continue;
        if (s >= 0 && s < c->nunk)
            std::memcpy(P, c->rhs[s], bytes);
        else if (s <= -3)
            std::memset(P, 0, bytes);
    }
    drop_boxes(sys);
    *mod = m;
    set_err(err, 0);
}

// Number of hard conditions stored so far, or -1 before the system is fixed. With 10 unknowns and
// nused at 14 this gives 4, and ks_mvls_unused_hard_freedom gives 6.
int ks_mvls_used_hard_freedom(ks_mvls *sys)
{
    if (!sys || !sys->coll)
        return -1;
    return sys->coll->nused - sys->coll->nunk;
}

int ks_mvls_unused_hard_freedom(ks_mvls *sys)
{
    if (!sys || !sys->coll)
        return -1;
    return sys->coll->nrows - sys->coll->nused;
}
