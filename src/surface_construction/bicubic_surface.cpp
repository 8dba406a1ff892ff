// Bicubic and Hermite bicubic surfaces.
#include "surface_construction/bicubic_surface.h"

#include <cmath>

#include "least_squares/compatible_cubic_fit.h"
#include "curve/fitting/cubic_interp.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_attributes.h"
#include "core/tolerance.h"
#include "surface_construction/skinning.h"

namespace {

// Frees a curve through ks_delete and leaves the pointer null, so cleanup code may call it on a
// slot that was never filled or was freed before.
void del_bs(ks_spline *&bs)
{
    if (bs)
        ks_delete(reinterpret_cast<ks_ob **>(&bs));
    bs = nullptr;
}

// Gives n pointers, all null, so that cleanup can walk the whole array when only some slots were
// filled. The result is null for n below 1 and when memory is refused.
template <class T> T *alloc_ptrs(int n)
{
    if (n < 1)
        return nullptr;
    T *a = static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
    if (a)
        for (int i = 0; i < n; ++i)
            a[i] = nullptr;
    return a;
}

// n has to be the count given to alloc_ptrs, because ks_dal_mem is told the size of the block as
// well as its address.
template <class T> void free_ptrs(T *&a, int n)
{
    if (!a)
        return;
    void *p = a;
    ks_dal_mem(&p, static_cast<size_t>(n) * sizeof(T));
    a = nullptr;
}

// A grid of higher dimension than dim passes; only the first dim coordinates of its points are
// then used.
bool usable_grid(const ks_sp_array *g, int nu, int nv, int dim)
{
    return g && g->sp1 && g->nu == nu && g->nv == nv && g->dim >= dim;
}

// Row j of the work grid (two cells: value and derivative) from a and b.
void put(ks_spoint *work_row, const double *a, const double *b, int dim)
{
    for (int e = 0; e < dim; ++e) {
        work_row->P[e] = a[e];
        work_row->unext->P[e] = b[e];
    }
}

// Steps k nodes on from node0 and gives null when the list ends first.
ks_cnode *ctrl(const ks_spline *bs, int k)
{
    ks_cnode *c = bs->node0;
    while (c && k-- > 0)
        c = c->next;
    return c;
}

// The Hermite cubic across the j-th control points of the curves C (values)
// and D (derivatives).
ks_spline *across(int j, int nv, ks_spline **C, ks_spline **D, ks_sp_array *work, int dim,
                  const double *vknots)
{
    // Row i of the work grid takes the j-th control point of C[i] as value and that of D[i] as
    // derivative. Interpolation along u is linear in its data, so interpolating the control points
    // along v gives the same surface as interpolating the curves at every u.
    ks_spoint *w = work->sp1;
    for (int i = 0; i < nv; ++i, w = w->vnext)
        put(w, ctrl(C[i], j)->Pw, ctrl(D[i], j)->Pw, dim);
    return ks_bs_hrm_intp(nv, 1, dim, vknots, work);
}

} // namespace

extern "C" {

// Works in two passes. Along u, each row gives a curve C from positions and u partials and a curve
// D from v partials and twists. Along v, each control column gives one curve whose control points
// are copied into the net. Once the allocations have started there is a single way out, which
// frees everything temporary.
ks_surface *ks_srf_hrm_cub(ks_sp_array *P, ks_sp_array *Pu, ks_sp_array *Pv, ks_sp_array *Puv,
                           double *uknots, double *vknots, int, int, int dim, int *err)
{
    int local = 0;
    int &e = err ? *err : local;
    e = 1;
    if (!P || !P->sp1 || !uknots || !vknots || dim < 1)
        return nullptr;
    const int nu = P->nu, nv = P->nv;
    if (nu < 1 || nv < 1 || !usable_grid(P, nu, nv, dim) || !usable_grid(Pu, nu, nv, dim) ||
        !usable_grid(Pv, nu, nv, dim) || !usable_grid(Puv, nu, nv, dim))
        return nullptr;
    if (nu < 2 || nv < 2) {
        e = 2;
        return nullptr;
    }
    // Stands until all four allocations below are known to have worked.
    e = 3;
    ks_surface *srf = nullptr;
    // The work grids are two cells wide, value and derivative, and as long as the direction they
    // serve. When nu equals nv one grid does for both, because the u pass has ended before the v
    // pass writes to it.
    ks_sp_array *work = ks_bld_sp_ary(2, nu, dim);
    ks_sp_array *work2 = nv == nu ? work : ks_bld_sp_ary(2, nv, dim);
    ks_spline **C = alloc_ptrs<ks_spline *>(nv);
    ks_spline **D = alloc_ptrs<ks_spline *>(nv);
    ks_spline *E = nullptr;
    if (work && work2 && C && D) {
        e = 0;
        // Along u, row by row: values with u partials, v partials with twists.
        ks_spoint *p = P->sp1, *pu = Pu->sp1, *pv = Pv->sp1, *puv = Puv->sp1;
        for (int i = 0; i < nv && e == 0; ++i) {
            ks_spoint *a = p, *b = pu, *w = work->sp1;
            for (int j = 0; j < nu; ++j, a = a->unext, b = b->unext, w = w->vnext)
                put(w, a->P, b->P, dim);
            C[i] = ks_bs_hrm_intp(nu, 1, dim, uknots, work);
            a = pv;
            b = puv;
            w = work->sp1;
            for (int j = 0; j < nu; ++j, a = a->unext, b = b->unext, w = w->vnext)
                put(w, a->P, b->P, dim);
            D[i] = ks_bs_hrm_intp(nu, 1, dim, uknots, work);
            // A failed curve ends the loop. The slots not reached are still null from alloc_ptrs,
            // which the freeing loops accept.
            if (!C[i] || !D[i])
                e = 2;
            p = p->vnext;
            pu = pu->vnext;
            pv = pv->vnext;
            puv = puv->vnext;
        }
        // Across, control column by control column.
        if (e == 0) {
            // The number of control points in a row curve. With 3 samples along u the interior
            // knot is double, so a row has 2 * 3 = 6 control points and six column curves are
            // needed.
            const int count = C[0]->n + C[0]->m;
            // The first column curve is made ahead of the loop because ks_bld_srf_uv_bs needs a
            // curve in each direction to lay out the surface. The loop uses it for j = 0 and
            // builds the later ones itself.
            E = across(0, nv, C, D, work2, dim, vknots);
            if (!E)
                e = 2;
            else if (!(srf = ks_bld_srf_uv_bs(dim, C[0], E)))
                e = 3;
            ks_snode *column = srf ? srf->node0 : nullptr;
            for (int j = 0; j < count && e == 0 && column; ++j, column = column->unext) {
                if (j > 0 && !(E = across(j, nv, C, D, work2, dim, vknots))) {
                    e = 2;
                    break;
                }
                ks_snode *sn = column;
                // A node without Pw ends the control points of the curve, so the copy stops there.
                for (ks_cnode *c = E->node0; c && c->Pw && sn; c = c->next, sn = sn->vnext)
                    for (int k = 0; k < dim; ++k)
                        sn->Pw[k] = c->Pw[k];
                del_bs(E);
            }
            // Still holds the first column curve when the surface could not be built; after the
            // loop has run it is null.
            del_bs(E);
        }
    }
    if (C)
        for (int i = 0; i < nv; ++i)
            del_bs(C[i]);
    if (D)
        for (int i = 0; i < nv; ++i)
            del_bs(D[i]);
    free_ptrs(C, nv);
    free_ptrs(D, nv);
    // work2 may be the same grid as work, which must be freed only once.
    if (work2 && work2 != work)
        ks_db_sp_ary(&work2);
    if (work)
        ks_db_sp_ary(&work);
    if (e != 0) {
        if (srf)
            ks_db_srf(&srf);
        return nullptr;
    }
    ks_set_poleuv(srf);
    ks_set_formuv(srf);
    return srf;
}

} // extern "C"

namespace {

// Sample parameters of one direction: the start, then for every non-empty
// span k interior values and its end.  The knots are those of the row (u)
// or column (v) through node0.  Null when memory runs out or the count does
// not fit an int; *count 0 for no usable span.
double *samples(const ks_surface *srf, bool along_v, int k, int *count)
{
    *count = 0;
    // This pass checks each node and knot it meets, which lets the filling pass below follow next
    // without testing it again.
    const int spans = along_v ? srf->nv : srf->nu;
    const ks_snode *node = srf->node0;
    long long used = 0;
    for (int s = 0; s < spans && node; ++s) {
        const ks_snode *next = along_v ? node->vnext : node->unext;
        if (!next)
            return nullptr;
        const double a = along_v ? *node->v : *node->u, b = along_v ? *next->v : *next->u;
        if (!std::isfinite(a) || !std::isfinite(b))
            return nullptr;
        if (b > a)
            ++used;
        node = next;
    }
    // Two non-empty spans with k = 2 give 2 * (2 + 1) + 1 = 7 values. The product is taken in 64
    // bits, and its limit also keeps k + 1 within an int in the loop below.
    const long long total = used * (static_cast<long long>(k) + 1) + 1;
    if (used == 0 || total > 0x7fffffffLL)
        return nullptr;
    double *t = ks_al_dbl(static_cast<int>(total));
    if (!t)
        return nullptr;
    node = srf->node0;
    int i = 0;
    t[i++] = along_v ? *node->v : *node->u;
    for (int s = 0; s < spans; ++s) {
        const ks_snode *next = along_v ? node->vnext : node->unext;
        const double a = along_v ? *node->v : *node->u, b = along_v ? *next->v : *next->u;
        if (b > a) {
            // For a = 0, b = 3 and k = 2 this gives 1 and 2. The end b is stored as it stands, so
            // samples fall exactly on the knots.
            for (int j = 1; j <= k; ++j)
                t[i++] = a + j * (b - a) / (k + 1);
            t[i++] = b;
        }
        node = next;
    }
    *count = static_cast<int>(total);
    return t;
}

} // namespace

// Samples srf into four grids and hands them, with the sample parameters, to ks_srf_hrm_cub. A
// repeated knot is sampled once, since the Hermite interpolation needs increasing parameters. The
// error code is dropped, so null is the only sign of failure.
extern "C" ks_surface *ks_srf_hrm_knot(ks_surface *srf, int ku, int kv)
{
    if (!srf || srf->dim != 3 || ku < 0 || kv < 0 || !srf->node0)
        return nullptr;
    int cu = 0, cv = 0;
    double *tu = samples(srf, false, ku, &cu);
    double *tv = samples(srf, true, kv, &cv);
    ks_sp_array *g[4] = {nullptr, nullptr, nullptr, nullptr};
    ks_surface *out = nullptr;
    bool ok = tu && tv;
    for (int q = 0; q < 4 && ok; ++q)
        ok = (g[q] = ks_bld_sp_ary(cu, cv, 3)) != nullptr;
    if (ok) {
        double Suu[3], Svv[3];
        ks_spoint *row[4] = {g[0]->sp1, g[1]->sp1, g[2]->sp1, g[3]->sp1};
        for (int j = 0; j < cv && ok; ++j) {
            ks_spoint *c[4] = {row[0], row[1], row[2], row[3]};
            for (int i = 0; i < cu && ok; ++i) {
                // The four grids receive position, u partial, v partial and twist in that order;
                // Suu and Svv are computed on the way and not used.
                ok = ks_eval2_2(tu[i], tv[j], srf, c[0]->P, c[1]->P, c[2]->P, Suu, c[3]->P,
                                Svv) >= 0;
                for (int q = 0; q < 4; ++q)
                    c[q] = c[q]->unext;
            }
            for (int q = 0; q < 4; ++q)
                row[q] = row[q]->vnext;
        }
    }
    if (ok) {
        int e = 0;
        out = ks_srf_hrm_cub(g[0], g[1], g[2], g[3], tu, tv, cu, cv, 3, &e);
    }
    for (int q = 0; q < 4; ++q)
        if (g[q])
            ks_db_sp_ary(&g[q]);
    if (tu)
        ks_dal_dbl(&tu, cu);
    if (tv)
        ks_dal_dbl(&tv, cv);
    return out;
}

extern "C" {

ks_surface *ks_srf_bcub_fit_pts(ks_cpl_list *cpll, double tol, ks_cpoint *T0cells,
                                ks_cpoint *T1cells, int code0, int code1, double tol2, int cond0,
                                int cond1, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (tol < 10.0 * KS_tol_dist)
        tol = 10.0 * KS_tol_dist;
    int e = 0;
    ks_spline *fits = ks_bs_cmp_cub_fit_pts(cpll, tol, T0cells, T1cells, code0, code1, &e);
    if (!fits) {
        *err = 1;
        return nullptr;
    }
    e = 0;
    // cpll is read here only after the row fit has succeeded. The fitted rows form one chain,
    // which stays ours to free after the skinning.
    ks_surface *srf = ks_srf_cub_cmp_bs(cpll->n, fits, tol2, nullptr, nullptr, cond0, cond1, &e);
    if (e || !srf)
        *err = 2;
    ks_db_bs_loop(&fits);
    return srf;
}

ks_surface *ks_srf_bcub_intp(ks_sp_array *grid, double tol, ks_cpoint *T0cells,
                             ks_cpoint *T1cells, int code0, int code1, double tol2,
                             ks_cpoint *D0cells, ks_cpoint *D1cells, int cond0, int cond1,
                             int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    ks_spline *fit0 = nullptr, *fit1 = nullptr;
    int e = 0;
    // tol is passed on as given, not raised as in ks_srf_bcub_fit_pts, because a value of zero or
    // less asks for exact interpolation. The row fit may fill fit0 and fit1, which go to the
    // skinning as its end-row curves and are freed here.
    ks_spline *fits = ks_bs_cmp_cub_rintp(grid, tol, T0cells, T1cells, code0, code1, D0cells,
                                          D1cells, &fit0, &fit1, &e);
    if (!fits) {
        *err = 1;
        return nullptr;
    }
    e = 0;
    ks_surface *srf = ks_srf_cub_cmp_bs(grid->nv, fits, tol2, fit0, fit1, cond0, cond1, &e);
    if (e || !srf)
        *err = 2;
    ks_db_bs_loop(&fits);
    del_bs(fit0);
    del_bs(fit1);
    return srf;
}

} // extern "C"
