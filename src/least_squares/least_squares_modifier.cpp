// The modifier of a symbolically solved least-squares system and the small
// accessors of a system.
#include "least_squares/least_squares_modifier.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_modifier_internal.h"
#include "numerics/vector.h"
#include "least_squares/variable_sets_internal.h"

namespace {

using ks::mvs::alloc_zeroed;
using ks::mvs::release;

// A null err is allowed, so internal callers can pass nullptr when they have no use for the code.
void set_err(int *err, int e)
{
    if (err)
        *err = e;
}

// A dependence weaker than this is noise of the elimination, not a link.
bool kept(double v) { return std::fabs(v) >= 1e-10; }

void drop_values(ks_mvls_mod *m)
{
    // Each array is released with the length it was allocated with, so total and ngroups may be
    // cleared only after the releases that read them.
    release(m->values, m->total, sizeof(double));
    m->values = nullptr;
    m->total = 0;
    release(m->sizes, m->ngroups, sizeof(int));
    release(m->offsets, m->ngroups, sizeof(int));
    m->sizes = nullptr;
    m->offsets = nullptr;
    m->ngroups = 0;
}

// The number of rows; 0 before the values exist.
long long row_count(const ks_mvls_mod *m)
{
    // Groups whose sizes are all zero have no values array either, so such a modifier has no rows
    // although ngroups is positive.
    if (!m->values)
        return 0;
    // Groups take precedence over the width. Without them, 12 values of width 3 make 4 rows, and a
    // width of 0 gives none instead of dividing by zero.
    if (m->sizes)
        return m->ngroups;
    return m->width > 0 ? m->total / m->width : 0;
}

// Row k's first value and length; false when k is not a row.
bool row_of(const ks_mvls_mod *m, int k, int *start, int *len)
{
    // The null test for the modifier is made here, which is why get, inc and set pass their
    // argument on unchecked.
    if (!m || k < 0 || k >= row_count(m))
        return false;
    // Groups of sizes 2, 0, 3 have offsets 0, 2, 2, so row 2 starts at value 2 with length 3.
    // Without groups and with width 3, row 2 starts at value 6.
    if (m->sizes) {
        *start = m->offsets[k];
        *len = m->sizes[k];
    } else {
        *start = k * m->width;
        *len = m->width;
    }
    return true;
}

// Moves row k by delta (absolute: to value) and every dependent with it.
void move_row(ks_mvls_mod *m, int k, const double *v, bool absolute, int *err)
{
    int start = 0, len = 0;
    if (!v || !row_of(m, k, &start, &len))
        return set_err(err, 1);
    double *vals = m->values + start;
    // The dependents move before the row's own values change, because an absolute move takes its
    // delta from the old values. Setting 2 to 5 with coefficient 0.5 moves a dependent by 1.5;
    // only then does the value become 5.
    if (m->model == 1) {
        // One parameter, a whole control point per dependent.
        if (k < m->nsym && m->counts) {
            // Row k is parameter k in this model, so the lists are indexed by the row, and the
            // same coefficient applies to all components of the point.
            for (int i = 0; i < m->counts[k]; ++i) {
                double *T = m->targets[k][i];
                const double f = m->coefs[k][i];
                for (int c = 0; c < len; ++c)
                    T[c] += f * (absolute ? v[c] - vals[c] : v[c]);
            }
        }
        for (int c = 0; c < len; ++c)
            vals[c] += absolute ? v[c] - vals[c] : v[c];
    } else {
        // One scalar parameter per component; members beyond the
        // parameters that exist have no dependents.
        for (int c = 0; c < len; ++c) {
            // Taken once, before vals[c] is updated, so that every dependent gets the same delta.
            const double d = absolute ? v[c] - vals[c] : v[c];
            const int p = start + c;
            // Here the parameter index is the position in values: row 1 of width 3 addresses
            // parameters 3, 4 and 5. There can be more values than parameters, so p must be tested
            // before it indexes counts.
            if (m->model == 0 && p < m->nsym && m->counts)
                for (int i = 0; i < m->counts[p]; ++i)
                    *m->targets[p][i] += m->coefs[p][i] * d;
            vals[c] += d;
        }
    }
    set_err(err, 0);
}

} // namespace

// ------------------------------------------------------------ the record

ks_mvls_mod *ks_mvls_mod_al(void)
{
    auto *m = static_cast<ks_mvls_mod *>(alloc_zeroed(1, sizeof(ks_mvls_mod)));
    if (m)
        m->model = -1;
    return m;
}

// Frees the inner lists first, since their addresses and lengths are read from the outer arrays.
// Null arguments are tolerated, and for n <= 0 the caller's pointers stay as they are.
void ks_mvls_db_sym(int n, int **counts, double ****targets, double ***coefs, int *err)
{
    set_err(err, 0);
    if (n <= 0)
        return;
    int *cnt = counts ? *counts : nullptr;
    double ***tg = targets ? *targets : nullptr;
    double **cf = coefs ? *coefs : nullptr;
    // counts gives the length of each list, so without it no inner list can be released and the
    // loop is skipped.
    for (int k = 0; k < n && cnt; ++k) {
        if (tg)
            release(tg[k], cnt[k], sizeof(double *));
        if (cf)
            release(cf[k], cnt[k], sizeof(double));
    }
    release(tg, n, sizeof(double **));
    release(cf, n, sizeof(double *));
    release(cnt, n, sizeof(int));
    if (counts)
        *counts = nullptr;
    if (targets)
        *targets = nullptr;
    if (coefs)
        *coefs = nullptr;
}

void ks_mvls_mod_delete(ks_mvls_mod **mod, int *err)
{
    set_err(err, 0);
    if (!mod || !*mod)
        return;
    ks_mvls_mod *m = *mod;
    // The lists go while nsym is still readable, the record itself last. Only the lists of
    // addresses are freed; the solved values they point to belong to the objects.
    ks_mvls_db_sym(m->nsym, &m->counts, &m->targets, &m->coefs, nullptr);
    drop_values(m);
    release(m, 1, sizeof(ks_mvls_mod));
    *mod = nullptr;
}

// A modifier fresh from ks_mvls_mod_build has no values, so get, inc and set return err 1 until
// this or ks_mvls_mod_init_vdim has run. Calling it again zeroes the values without moving the
// dependents back, so their present places become the new starting point.
int ks_mvls_mod_init(ks_mvls_mod *mod, int vdim, int *err)
{
    // In the vector model a row is a whole control point that move_row writes through an address,
    // so another width would reach beyond or stop short of that point.
    if (!mod || vdim < 0 || (vdim != 0 && mod->model == 1 && vdim != mod->width)) {
        set_err(err, 1);
        return 0;
    }
    const int width = vdim != 0 ? vdim : mod->width;
    // Multiplied in long long, because a width and a count that each fit an int can have a product
    // that does not.
    const long long total = static_cast<long long>(width) * mod->nsym;
    if (width < 0 || total < 0 || total > INT_MAX) {
        set_err(err, 1);
        return 0;
    }
    // The new array is obtained before the old one is dropped, which is what leaves the modifier
    // unchanged on failure.
    double *vals = nullptr;
    if (total > 0) {
        vals = static_cast<double *>(alloc_zeroed(total, sizeof(double)));
        if (!vals) {
            set_err(err, 1);
            return 0;
        }
    }
    drop_values(mod);
    mod->width = width;
    mod->total = static_cast<int>(total);
    mod->values = vals;
    set_err(err, 0);
    // Can be 0 on success too, for a width of 0, so a caller has to look at err to recognise a
    // failure.
    return width;
}

void ks_mvls_mod_init_vdim(ks_mvls_mod *mod, int n, const int *sizes, int *err)
{
    if (!mod || mod->model != 0 || n < 0 || (n > 0 && !sizes))
        return set_err(err, 1);
    long long total = 0;
    // The sum is tested after every addition, so it never goes far beyond INT_MAX and the later
    // cast to int is exact.
    for (int k = 0; k < n; ++k) {
        if (sizes[k] < 0)
            return set_err(err, 1);
        total += sizes[k];
        if (total > INT_MAX)
            return set_err(err, 1);
    }
    int *sz = nullptr, *off = nullptr;
    double *vals = nullptr;
    if (n > 0) {
        sz = static_cast<int *>(alloc_zeroed(n, sizeof(int)));
        off = static_cast<int *>(alloc_zeroed(n, sizeof(int)));
    }
    // A sum of zero is valid and leaves vals null.
    if (total > 0)
        vals = static_cast<double *>(alloc_zeroed(total, sizeof(double)));
    if ((n > 0 && (!sz || !off)) || (total > 0 && !vals)) {
        release(sz, n, sizeof(int));
        release(off, n, sizeof(int));
        release(vals, total, sizeof(double));
        return set_err(err, 1);
    }
    // Each offset is the sum of the sizes before it: sizes 2, 0, 3 give offsets 0, 2, 2.
    int run = 0;
    for (int k = 0; k < n; ++k) {
        sz[k] = sizes[k];
        off[k] = run;
        run += sizes[k];
    }
    // Only now are the old values and groups given up, with all the new arrays in hand. The width
    // is left alone, so a later ks_mvls_mod_init with vdim 0 returns to it.
    drop_values(mod);
    mod->ngroups = n;
    mod->sizes = sz;
    mod->offsets = off;
    mod->total = static_cast<int>(total);
    mod->values = vals;
    set_err(err, 0);
}

void ks_mvls_mod_get(ks_mvls_mod *mod, int k, double *out, int *err)
{
    // out must have room for the row's length, which is sizes[k] with groups and the width
    // without.
    int start = 0, len = 0;
    if (!out || !row_of(mod, k, &start, &len))
        return set_err(err, 1);
    if (len > 0)
        std::memcpy(out, mod->values + start, static_cast<size_t>(len) * sizeof(double));
    set_err(err, 0);
}

void ks_mvls_mod_inc(ks_mvls_mod *mod, int k, const double *delta, int *err)
{
    move_row(mod, k, delta, false, err);
}

void ks_mvls_mod_set(ks_mvls_mod *mod, int k, const double *value, int *err)
{
    move_row(mod, k, value, true, err);
}

// ------------------------------------------------------------ building

bool ks_mvls_mod_build(ks_mvls *sys, ks_mvls_mod **out)
{
    *out = nullptr;
    const ks_lseq *c = sys->coll;
    const ks_smat *S = c ? c->S : nullptr;
    const int rows = S ? (c->nunk < S->nmax ? c->nunk : S->nmax) : 0;
    // The count is raised to cover the highest column present, because the columns index the
    // arrays below. With nsym 2 and an entry in column 4, n becomes 5.
    int n = sys->nsym;
    for (int u = 0; u < rows; ++u)
        for (const ks_smat_node *e = S->rows[u].head; e; e = e->next)
            if (e->col >= n)
                n = e->col + 1;
    // A system without parameters is a success with a null modifier, so the return value alone
    // does not tell whether there is one.
    if (n <= 0)
        return true;
    ks_mvls_mod *m = ks_mvls_mod_al();
    if (!m)
        return false;
    m->model = sys->model;
    m->width = sys->dim0;
    m->nsym = n;
    m->counts = static_cast<int *>(alloc_zeroed(n, sizeof(int)));
    m->coefs = static_cast<double **>(alloc_zeroed(n, sizeof(double *)));
    m->targets = static_cast<double ***>(alloc_zeroed(n, sizeof(double **)));
    bool ok = m->counts && m->coefs && m->targets;
    // First pass: how many solved values depend on each parameter.
    for (int v = 0; ok && v < sys->nvar; ++v) {
        // state[v] serves as the row of S that belongs to variable v; a value outside 0 .. rows -
        // 1 means that no parameter moves this variable.
        const int u = sys->state[v];
        if (u < 0 || u >= rows)
            continue;
        for (const ks_smat_node *e = S->rows[u].head; e; e = e->next)
            if (kept(e->val))
                ++m->counts[e->col];
    }
    for (int k = 0; ok && k < n; ++k) {
        // A parameter without dependents keeps its null lists; the loops over counts[k] then never
        // touch them.
        if (m->counts[k] == 0)
            continue;
        m->targets[k] = static_cast<double **>(alloc_zeroed(m->counts[k], sizeof(double *)));
        m->coefs[k] = static_cast<double *>(alloc_zeroed(m->counts[k], sizeof(double)));
        ok = m->targets[k] && m->coefs[k];
    }
    // All arrays start zeroed and nsym is already set, so a half-built modifier can go through the
    // ordinary delete.
    if (!ok) {
        ks_mvls_mod_delete(&m, nullptr);
        return false;
    }
    // Second pass in the same order: a tie gives one dependent per variable.
    std::memset(m->counts, 0, static_cast<size_t>(n) * sizeof(int));
    // counts now serves as the fill position of each list and ends at the value of the first pass.
    // Both passes must skip the same variables and entries, or the writes would run past the
    // lists.
    for (int v = 0; v < sys->nvar; ++v) {
        const int u = sys->state[v];
        if (u < 0 || u >= rows)
            continue;
        double *P = ks_mvls_var_ptr(sys, v);
        for (const ks_smat_node *e = S->rows[u].head; e; e = e->next) {
            if (!kept(e->val))
                continue;
            const int k = e->col;
            m->targets[k][m->counts[k]] = P;
            m->coefs[k][m->counts[k]] = e->val;
            ++m->counts[k];
        }
    }
    *out = m;
    return true;
}

// ------------------------------------------------------------ accessors

int ks_mvls_model(ks_mvls *sys) { return sys ? sys->model : -1; }

int ks_mvls_dim(ks_mvls *sys, int o)
{
    if (!sys || !sys->sets || o < 0 || o >= sys->nobj || !sys->sets[o])
        return -1;
    return sys->sets[o]->dim;
}

ks_ob *ks_mvls_aob(ks_mvls *sys, int o)
{
    if (!sys || !sys->sets || o < 0 || o >= sys->nobj || !sys->sets[o])
        return nullptr;
    return sys->sets[o]->object;
}

int ks_mvls_aob_index(ks_mvls *sys, ks_ob *obj)
{
    // A null object must be refused, because a free-standing set has a null object and would match
    // it.
    if (!sys || !sys->sets || !obj)
        return -1;
    // Searched from the end, so the latest of several sets with the same object is returned.
    for (int o = sys->nobj - 1; o >= 0; --o)
        if (sys->sets[o] && sys->sets[o]->object == obj)
            return o;
    return -1;
}

// ------------------------------------------------ deformations of space

namespace {

// The hard rows V_k . D_dir_k P = 0 for k = 0, 1.  A row that cannot be
// built is discarded and its code kept (a failure is never hidden behind a
// later success); otherwise err is the last submission's code.
void two_hard_rows(ks_mvls *sys, int o, const double *params, const double *const V[2],
                   const double *const dir[2], int *err)
{
    int build_err = 0, last = 0;
    for (int k = 0; k < 2; ++k) {
        int e = 0;
        ks_mvls_peq_V_dot_D1_dir(sys, 1.0, V[k], dir[k], o, params, &e);
        if (e) {
            // Clears the terms gathered so far, so that the next row does not start with the
            // remains of this one.
            ks_lseq_clear_cond(sys->coll, nullptr);
            if (!build_err)
                build_err = e;
            continue;
        }
        ks_mvls_submit_hc(sys, &e);
        last = e;
        // This code ends the loop at once, so after it on the first row the second is not tried.
        if (e == 911)
            break;
    }
    set_err(err, build_err ? build_err : last);
}

} // namespace

// W1 and W2 span the plane normal to q, and both of their images must be orthogonal to r. For q =
// (0, 0, 1) they span the plane of the first two parameters.
void ks_mvs3_modify_normal_h(ks_mvls *sys, int o, const double *params, const double *q,
                             const double *r, int *err)
{
    if (!sys || !sys->coll || !params || !q || !r)
        return set_err(err, 1);
    // U is zeroed beforehand so that it still reads zero after the call when q has no direction;
    // the test below relies on this.
    double U[3] = {0, 0, 0}, W1[3], W2[3];
    ks_V_basis_3d(q, U, W1, W2);
    if (U[0] == 0.0 && U[1] == 0.0 && U[2] == 0.0)
        return set_err(err, 1); // no frame about a zero vector
    const double *const V[2] = {r, r};
    const double *const dir[2] = {W1, W2};
    two_hard_rows(sys, o, params, V, dir, err);
}

// The roles are swapped against the normal condition: one direction q, and two coordinate vectors
// normal to r. An image orthogonal to both is parallel to r, with either sign.
void ks_mvs3_modify_direction_h(ks_mvls *sys, int o, const double *params, const double *q,
                                const double *r, int *err)
{
    if (!sys || !sys->coll || !params || !q || !r)
        return set_err(err, 1);
    double U[3] = {0, 0, 0}, W1[3], W2[3];
    ks_V_basis_3d(r, U, W1, W2);
    if (U[0] == 0.0 && U[1] == 0.0 && U[2] == 0.0)
        return set_err(err, 1); // no frame about a zero vector
    const double *const V[2] = {W1, W2};
    const double *const dir[2] = {q, q};
    two_hard_rows(sys, o, params, V, dir, err);
}
