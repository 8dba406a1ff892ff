// Compatible cubic fits of several rows of points: one knot vector refined
// for all rows together.
#include "least_squares/compatible_cubic_fit.h"

#include <cmath>

#include "least_squares/cubic_fit.h"
#include "curve/fitting/cubic_fit_internal.h"
#include "curve/fitting/cubic_interp.h"
#include "curve/fitting/periodic_cubic.h"
#include "eval/span_conversion.h"
#include "curve/analysis/plane_crossing_iterations.h"
#include "eval/knot_insertion.h"
#include "eval/spline_knots.h"
#include "curve/fitting/cubic_interpolation.h"
#include "curve/conics/point_sets.h"
#include "core/hooks.h"
#include "object/model/derived_data.h"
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

// Spans shorter than this share of the fit's domain are not split again, so
// that a tolerance below what rounding allows cannot refine without end.
const double kMinSpan = 1e-5;

struct Row {
    ks_spline *Q;     // the row's interpolant
    ks_cp_list *S;    // samples, one per knot of the fit
    ks_spline *F;     // the fit, a member of the ring of fits
    double e, d;      // Q's domain
};

// The work of one compatible fit.  In the array form every sample carries
// two more values after its coordinates: its parameter on Q and its own
// tolerance.
struct Job {
    int k = 0;         // rows
    Row *rows = nullptr;
    int dim = 0;
    bool periodic = false;
    bool array_form = false;
    int end0 = 1, end1 = 1; // solver end codes: 3 natural, 1 tangent
    double tol = 0.0;
    ks_spline *first = nullptr; // the ring of fits
    ks_spline *tmp = nullptr;   // pooled power-form span
    double *work = nullptr; // 4 * dim doubles
};

using ks::unit_leg;

double dist(const double *A, const double *B, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c)
        s += (A[c] - B[c]) * (A[c] - B[c]);
    return std::sqrt(s);
}

void free_job(Job &job)
{
    if (job.work)
        ks_dal_dbl(&job.work, 4 * job.dim);
    if (job.tmp)
        ks_Bez_ret(&job.tmp);
    if (job.rows) {
        for (int r = 0; r < job.k; ++r) {
            ks_db_bs(&job.rows[r].Q);
            ks_db_cpl(&job.rows[r].S);
        }
        void *p = job.rows;
        ks_dal_mem(&p, sizeof(Row) * static_cast<size_t>(job.k));
        job.rows = nullptr;
    }
    if (job.first)
        ks_db_bs_loop(&job.first);
}

bool alloc_rows(Job &job, int k)
{
    void *p = ks_al_mem(sizeof(Row) * static_cast<size_t>(k));
    if (!p)
        return false;
    job.rows = static_cast<Row *>(p);
    job.k = k;
    for (int r = 0; r < k; ++r)
        job.rows[r] = Row{nullptr, nullptr, nullptr, 0.0, 0.0};
    return true;
}

// The interpolant of a row; 0 or the interpolation's own error code (5 for
// a row it refuses without one: too few points, non-finite coordinates).
int interpolate(Job &job, ks_cp_list *list, const double *T0, int code0, const double *T1,
                int code1, ks_spline **Q)
{
    int e = 0;
    if (job.periodic)
        *Q = ks_bsp_cub_intp_cpl(list, 0, &e);
    else
        *Q = ks_bs_cub_intp_cpl(list, const_cast<double *>(T0), code0, const_cast<double *>(T1),
                                code1, 0, &e);
    if (!*Q)
        return e ? e : 5;
    if (e) {
        ks_db_bs(Q);
        return e;
    }
    return 0;
}

void link_fit(Job &job, ks_spline *F)
{
    if (!job.first) {
        job.first = F;
        F->next = F->prev = F;
        return;
    }
    ks_spline *last = job.first->prev;
    F->prev = last;
    F->next = job.first;
    last->next = F;
    job.first->prev = F;
}

// Control points of row r's fit from its samples; 0, the solver's own
// error code, or 3 for an interpolant without an end direction.
int solve(Job &job, Row &row)
{
    ks_spline *F = row.F, *Q = row.Q;
    const int dim = job.dim;
    int e = 0;
    if (job.periodic) {
        ks_bsp_cub_coef(F, row.S->cp1, &e);
        return e;
    }
    double *U = job.work;
    ks_cnode *q0 = Q->node0, *q1 = q0->next;
    ks_cnode *qe1 = Q->noden->next, *qe = qe1->next;
    ks_cnode *f0 = F->node0, *f1 = f0->next;
    ks_cnode *fe1 = F->noden->next, *fe = fe1->next;
    if (!unit_leg(q0->Pw, q1->Pw, U, dim))
        return 3;
    const double *S1 = row.S->cp1->next->P;
    const double *Sl = row.S->cpn->prev->P;
    for (int c = 0; c < dim; ++c)
        f0->Pw[c] = q0->Pw[c];
    double h = job.end0 == 3 ? 0.0 : dist(S1, q0->Pw, dim) / 3.0;
    for (int c = 0; c < dim; ++c)
        f1->Pw[c] = q0->Pw[c] + h * U[c];
    if (!unit_leg(qe->Pw, qe1->Pw, U, dim))
        return 3;
    for (int c = 0; c < dim; ++c)
        fe->Pw[c] = qe->Pw[c];
    h = job.end1 == 3 ? 0.0 : dist(Sl, qe->Pw, dim) / 3.0;
    for (int c = 0; c < dim; ++c)
        fe1->Pw[c] = qe->Pw[c] + h * U[c];
    if (F->n == 1 && Q->n == 1 && F->m == Q->m) {
        for (int c = 0; c < dim; ++c) {
            f1->Pw[c] = q1->Pw[c];
            fe1->Pw[c] = qe1->Pw[c];
        }
    }
    F->node = F->node0;
    ks_set_cub_int_coef_soe(F, F->n - 1, row.S->cp1->next, job.end0, job.end1, &e);
    // A single span leaves nothing to solve.
    if (e == 1 && F->n <= 1)
        return 0;
    return e;
}

// The sample cell number i of a list.
ks_cpoint *cell_at(ks_cp_list *S, int i)
{
    ks_cpoint *c = S->cp1;
    while (c && i-- > 0)
        c = c->next;
    return c;
}

// A new sample after cell, holding Q at x (and, in the array form, x and
// the tolerance tl).
bool add_sample(Job &job, Row &row, ks_cpoint *cell, double x, double tl)
{
    ks_cpoint *fresh = ks_bld_cpt(cell->next, cell, row.S->dim);
    if (!fresh)
        return false;
    if (row.S->cpn == cell)
        row.S->cpn = fresh;
    ++row.S->n;
    if (ks_eval1_0(x, as_ob(row.Q), fresh->P) < 0)
        return false;
    if (job.array_form) {
        fresh->P[job.dim] = x;
        fresh->P[job.dim + 1] = tl;
    }
    return true;
}

// Does span number s of row r's fit (knots ua < ub) stay within tolerance
// of its interpolant?  -1 when the test could not be made for memory.
int span_fits(Job &job, Row &row, ks_cnode *span, int s)
{
    ks_spline *F = row.F;
    const double ua = *span->t, ub = *span->next->t;
    if (!job.array_form) {
        F->node = span;
        int pe = 0;
        job.tmp = ks_bs_sp_to_pow(F, job.tmp, &pe);
        if (!job.tmp)
            return -1;
        // The span in the interpolant's parameter.
        *job.tmp->node0->t = (row.d - row.e) * ua + row.e;
        *job.tmp->noden->t = (row.d - row.e) * ub + row.e;
        job.tmp->node = job.tmp->node0;
        return ks_bsP_fits_bsQ(job.tmp, row.Q, job.tol);
    }
    const int dim = job.dim;
    ks_cpoint *c0 = cell_at(row.S, s);
    const double x0 = c0->P[dim], x1 = c0->next->P[dim], tl = c0->next->P[dim + 1];
    double *R = job.work, *T = R + dim, *X = T + dim, *DX = X + dim;
    ks_cpoint chain[2];
    chain[0].next = &chain[1];
    chain[0].prev = nullptr;
    chain[0].P = X;
    chain[1].next = nullptr;
    chain[1].prev = &chain[0];
    chain[1].P = DX;
    for (int i = 1; i <= 3; ++i) {
        const double g = x0 + (x1 - x0) * i / 4.0;
        if (ks_eval1_1(g, as_ob(row.Q), R, T) < 0)
            return -1;
        if (!ks::unit_in_place(T, dim))
            return 0;
        double t = ua + (ub - ua) * i / 4.0;
        F->node = span;
        if (ks_x_sp_pln(F, &t, 0.1 * tl, R, T, chain) <= 0)
            return 0;
        if (!(dist(X, R, dim) < tl))
            return 0;
    }
    return 1;
}

// Inserts the middle of span s (knots ua, ub) into the fits of rows
// 0 .. r and a sample into every row that has samples.  0 or 4.
int split(Job &job, int r, int s, double ua, double ub)
{
    const double mid = 0.5 * (ua + ub);
    for (int i = 0; i < job.k; ++i) {
        Row &row = job.rows[i];
        if (!row.S)
            continue;
        ks_cpoint *c0 = cell_at(row.S, s);
        bool ok;
        if (job.array_form) {
            const double x = 0.5 * (c0->P[job.dim] + c0->next->P[job.dim]);
            ok = add_sample(job, row, c0, x, c0->next->P[job.dim + 1]);
        } else {
            ok = add_sample(job, row, c0, (row.d - row.e) * mid + row.e, 0.0);
        }
        if (!ok)
            return 4;
    }
    for (int i = 0; i <= r; ++i) {
        ks_spline *F = job.rows[i].F;
        const int got = job.periodic ? ks_bsp_add_kn_eps(mid, 1, F, KS_tol_knot)
                                     : ks_bs_add_kn_eps(mid, 1, F, KS_tol_knot);
        if (got != 1)
            return 4;
    }
    return 0;
}

// Solve and refine row r until every span passes.  0 or the error code.
int refine_row(Job &job, int r)
{
    Row &row = job.rows[r];
    for (;;) {
        int e = solve(job, row);
        if (e)
            return e;
        if (!(job.tol > 0.0))
            return 0;
        ks_spline *F = row.F;
        const double len = *F->noden->t - *F->node0->t;
        const int spans = F->n;
        void *blk = ks_al_mem(sizeof(int) * static_cast<size_t>(spans));
        if (!blk)
            return 4;
        int *bad = static_cast<int *>(blk);
        int nb = 0, s = 0;
        for (ks_cnode *c = F->node0; c != F->noden; c = c->next, ++s) {
            if (!(*c->next->t - *c->t > kMinSpan * len))
                continue;
            const int ok = span_fits(job, row, c, s);
            if (ok < 0) {
                ks_dal_mem(&blk, sizeof(int) * static_cast<size_t>(spans));
                return 4;
            }
            if (!ok)
                bad[nb++] = s;
        }
        // Insert from the last span back, so the span numbers stay valid.
        for (int i = nb - 1; i >= 0 && !e; --i) {
            ks_cnode *c = F->node0;
            for (int j = 0; j < bad[i]; ++j)
                c = c->next;
            e = split(job, r, bad[i], *c->t, *c->next->t);
        }
        ks_dal_mem(&blk, sizeof(int) * static_cast<size_t>(spans));
        if (e)
            return e;
        if (nb == 0)
            return 0;
    }
}

// Once the last row is refined, the earlier fits are solved again with
// their final samples (the code e of the refinement comes in).  On an error
// the job is freed and *err set; false then.
bool solve_earlier(Job &job, int k, int e, int *err)
{
    for (int r = 0; r + 1 < k && !e; ++r)
        e = solve(job, job.rows[r]);
    if (e) {
        free_job(job);
        *err = e;
        return false;
    }
    return true;
}

// A new cubic for row r: the first with its knots laid out by lay, the
// others with the knots of the fit before it.  0 or 4.
template <class Lay> int new_fit(Job &job, int r, int spans, Lay lay)
{
    ks_spline *F = ks_bld_bs_kn(job.dim, nullptr, nullptr, 0, 3,
                                r == 0 ? spans : job.rows[r - 1].F->n, 0,
                                job.periodic ? 2 : 0, 0);
    if (!F)
        return 4;
    link_fit(job, F);
    job.rows[r].F = F;
    if (r == 0) {
        if (!lay(F))
            return 4;
    } else {
        ks_set_bs_dup_kn(job.rows[r - 1].F, F);
    }
    // The layouts leave the knots unset when memory runs out.
    for (ks_cnode *c = F->node0; c; c = c->next)
        if (!c->t)
            return 4;
    for (ks_cnode *c = F->node0; c; c = c->prev)
        if (!c->t)
            return 4;
    return 0;
}

void finish_fit(ks_spline *F, bool periodic)
{
    F->node = F->node0;
    F->form = periodic ? 2 : 0;
    F->ctype = 0;
    ks_boxdel(as_ob(F));
}

int tangent_code(ks_cpoint *cells, int code)
{
    return cells ? -2 : code;
}

const double *tangent_of(ks_cpoint *cell)
{
    return cell ? cell->P : nullptr;
}

bool chain_has(ks_cpoint *cell, long long n)
{
    for (long long i = 0; i < n; ++i, cell = cell->next)
        if (!cell)
            return false;
    return true;
}

} // namespace

extern "C" {

ks_spline *ks_bs_cmp_cub_fit_pts(ks_cpl_list *cpll, double tol, ks_cpoint *T0cells,
                                 ks_cpoint *T1cells, int code0, int code1, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 5;
    if (!cpll || cpll->n < 1 || cpll->n > (1 << 24) || !cpll->cpl1 || !(tol > 0.0) ||
        !std::isfinite(tol))
        return nullptr;
    const int k = cpll->n;
    const int dim = cpll->cpl1->dim;
    int c = 0;
    {
        ks_cp_list *l = cpll->cpl1;
        for (int r = 0; r < k; ++r, l = l->next) {
            if (!l || l->dim != dim || dim < 1 || dim > (1 << 20))
                return nullptr;
            if (l->n > c)
                c = l->n;
        }
    }
    if ((T0cells && !chain_has(T0cells, k)) || (T1cells && !chain_has(T1cells, k)))
        return nullptr;
    *err = 0;

    Job job;
    job.dim = dim;
    job.periodic = code0 == 2 || code1 == 2;
    job.end0 = !job.periodic && !T0cells && code0 == 3 ? 3 : 1;
    job.end1 = !job.periodic && !T1cells && code1 == 3 ? 3 : 1;
    job.tol = tol;
    job.work = ks_al_dbl(4 * dim);
    int e = 0;
    if (!job.work || !alloc_rows(job, k))
        e = 4;

    int s = c <= 1 ? 1 : (c < 10 ? 2 : (c < 100 ? 4 : (c < 1000 ? 8 : 16)));
    if (job.periodic && s < 4)
        s = 4;

    ks_cp_list *l = cpll->cpl1;
    ks_cpoint *t0 = T0cells, *t1 = T1cells;
    for (int r = 0; r < k && !e; ++r, l = l->next) {
        Row &row = job.rows[r];
        e = interpolate(job, l, tangent_of(t0), tangent_code(T0cells, code0), tangent_of(t1),
                        tangent_code(T1cells, code1), &row.Q);
        if (t0)
            t0 = t0->next;
        if (t1)
            t1 = t1->next;
        if (e)
            break;
        row.e = *row.Q->node0->t;
        row.d = *row.Q->noden->t;
        e = new_fit(job, r, s, [](ks_spline *F) {
            ks_set_bs_unif_kn(0.0, 1.0, F);
            return true;
        });
        if (e)
            break;
        ks_spline *F = row.F;
        row.S = ks_bld_cpl(nullptr, nullptr, F->n + 1, dim);
        if (!row.S) {
            e = 4;
            break;
        }
        // Samples: the interpolant's ends and its points at the fit's knots.
        ks_cpoint *q = row.S->cp1;
        ks_cnode *n = F->node0;
        for (int j = 0; j <= F->n && !e; ++j, q = q->next, n = n->next) {
            const double *end = nullptr;
            if (!job.periodic && j == 0)
                end = row.Q->node0->Pw;
            else if (!job.periodic && j == F->n)
                end = row.Q->noden->next->next->Pw;
            if (end) {
                for (int cc = 0; cc < dim; ++cc)
                    q->P[cc] = end[cc];
            } else {
                const double x = j == 0 ? row.e : (j == F->n ? row.d
                                                             : (row.d - row.e) * *n->t + row.e);
                if (ks_eval1_0(x, as_ob(row.Q), q->P) < 0)
                    e = 4;
            }
        }
        if (!e)
            e = refine_row(job, r);
    }
    // The earlier fits again, with their final samples.
    if (!solve_earlier(job, k, e, err))
        return nullptr;
    // Knots in the mean parameter length of the interpolants.
    double mean = 0.0;
    for (int r = 0; r < k; ++r)
        mean += (job.rows[r].d - job.rows[r].e) / k;
    ks_spline *first = job.first;
    ks_spline *F = first;
    do {
        ks_cnode *c = F->node0;
        while (c->prev)
            c = c->prev;
        for (ks_cnode *p = nullptr; c; p = c, c = c->next)
            if (!p || p->t != c->t)
                *c->t *= mean;
        ks_sub_str_clr(&F->sub);
        finish_fit(F, job.periodic);
        F = F->next;
    } while (F != first);
    job.first = nullptr;
    free_job(job);
    return first;
}

} // extern "C"

namespace {

// The cells of row j of a grid, from its first cell.
ks_spoint *grid_row(ks_sp_array *spa, int j)
{
    ks_spoint *c = spa->sp1;
    while (c && j-- > 0)
        c = c->vnext;
    return c;
}

// Row r of the job from the nu points P[0 .. nu-1] (dim coordinates each):
// its interpolant, and its samples with parameters and tolerances.
int array_row(Job &job, int r, double **P, int nu, const double *T0, int code0,
              const double *T1, int code1)
{
    const int dim = job.dim;
    ks_cp_list *list = ks_bld_cpl(nullptr, nullptr, nu, dim);
    if (!list)
        return 4;
    {
        ks_cpoint *q = list->cp1;
        for (int i = 0; i < nu; ++i, q = q->next)
            for (int c = 0; c < dim; ++c)
                q->P[c] = P[i][c];
    }
    Row &row = job.rows[r];
    int e = interpolate(job, list, T0, code0, T1, code1, &row.Q);
    ks_db_cpl(&list);
    if (e)
        return e;
    row.e = *row.Q->node0->t;
    row.d = *row.Q->noden->t;
    row.S = ks_bld_cpl(nullptr, nullptr, nu, dim + 2);
    if (!row.S)
        return 4;
    ks_cpoint *q = row.S->cp1;
    ks_cnode *n = row.Q->node0;
    for (int i = 0; i < nu; ++i, q = q->next, n = n->next) {
        for (int c = 0; c < dim; ++c)
            q->P[c] = P[i][c];
        q->P[dim] = *n->t;
        q->P[dim + 1] = i == 0 || !(job.tol > 0.0) ? 0.0 : (*n->t - *n->prev->t) * job.tol;
    }
    return 0;
}

bool nonzero(const double *V, int dim)
{
    if (!V)
        return false;
    for (int c = 0; c < dim; ++c)
        if (V[c] != 0.0)
            return true;
    return false;
}

// The extra row at the last (at_end) or first row of the grid from the
// cross tangents of the cells; X receives its nu points.  0 or 3.
int extra_points(ks_sp_array *spa, bool at_end, ks_cpoint *cells, double **X, double *T)
{
    const int nu = spa->nu, nv = spa->nv, dim = spa->dim;
    if (nv < 2)
        return 3;
    ks_spoint *r[4] = {nullptr, nullptr, nullptr, nullptr};
    const int used = nv < 4 ? nv : 4;
    // r[0] the end row, r[1] its neighbour, and so on inwards.
    for (int i = 0; i < used; ++i)
        r[i] = grid_row(spa, at_end ? nv - 1 - i : i);
    ks_cpoint *cell = cells;
    for (int i = 0; i < nu; ++i, cell = cell->next) {
        const double *E = r[0]->P, *H = r[1]->P;
        int e = 0;
        if (nonzero(cell->P, dim)) {
            for (int c = 0; c < dim; ++c)
                T[c] = cell->P[c];
        } else if (used == 2) {
            if (!unit_leg(at_end ? H : E, at_end ? E : H, T, dim))
                return 3;
        } else if (used == 3) {
            if (at_end)
                ks_set_cir_tan_3pt(2, r[2]->P, H, E, T, dim, &e);
            else
                ks_set_cir_tan_3pt(0, E, H, r[2]->P, T, dim, &e);
        } else {
            if (at_end)
                ks_set_cub_dP_4pt(1, r[3]->P, r[2]->P, H, E, T, dim, &e);
            else
                ks_set_cub_dP_4pt(0, E, H, r[2]->P, r[3]->P, T, dim, &e);
            // 2: the circle's tangent stood in, which is still a tangent.
            if (e == 2)
                e = 0;
        }
        if (e)
            return 3;
        const double h = dist(E, H, dim) / 3.0 * (at_end ? -1.0 : 1.0);
        for (int c = 0; c < dim; ++c)
            X[i][c] = E[c] + h * T[c];
        for (int k = 0; k < used; ++k)
            r[k] = r[k]->unext;
    }
    return 0;
}

void detach(ks_spline *F)
{
    F->prev->next = F->next;
    F->next->prev = F->prev;
    F->next = F->prev = F;
}

} // namespace

extern "C" {

ks_spline *ks_bs_cmp_cub_rintp(ks_sp_array *spa, double tol, ks_cpoint *T0cells,
                               ks_cpoint *T1cells, int code0, int code1, ks_cpoint *D0cells,
                               ks_cpoint *D1cells, ks_spline **fit0, ks_spline **fit1, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (fit0)
        *fit0 = nullptr;
    if (fit1)
        *fit1 = nullptr;
    *err = 5;
    if (!spa || !spa->sp1 || spa->dim < 1 || spa->nu < 1 || spa->nv < 1 ||
        spa->nu > (1 << 24) || spa->nv > (1 << 24) || spa->dim > (1 << 20) ||
        (static_cast<long long>(spa->nu) + 1) * spa->dim > (1LL << 28) || std::isnan(tol) ||
        (tol > 0.0 && !std::isfinite(tol)))
        return nullptr;
    const int nu = spa->nu, nv = spa->nv, dim = spa->dim;
    if ((T0cells && !chain_has(T0cells, nv)) || (T1cells && !chain_has(T1cells, nv)) ||
        (D0cells && (!fit0 || !chain_has(D0cells, nu))) ||
        (D1cells && (!fit1 || !chain_has(D1cells, nu))))
        return nullptr;
    for (int j = 0; j < nv; ++j) {
        ks_spoint *c = grid_row(spa, j);
        for (int i = 0; i < nu; ++i, c = c ? c->unext : nullptr)
            if (!c || !c->P)
                return nullptr;
    }
    *err = 0;

    Job job;
    job.dim = dim;
    job.periodic = code0 == 2;
    job.array_form = true;
    job.end0 = !job.periodic && !T0cells && code0 == 3 ? 3 : 1;
    job.end1 = !job.periodic && !T1cells && code1 == 3 ? 3 : 1;
    job.tol = tol;
    const int k = nv + (D1cells ? 1 : 0) + (D0cells ? 1 : 0);
    job.work = ks_al_dbl(4 * dim);
    void *pts_blk = ks_al_mem(sizeof(double *) * static_cast<size_t>(nu));
    double *xs = ks_al_dbl(nu * dim + dim);
    int e = 0;
    if (!job.work || !pts_blk || !xs || !alloc_rows(job, k))
        e = 4;
    double **P = static_cast<double **>(pts_blk);

    // The data rows, then the extra end row, then the extra start row.
    ks_cpoint *t0 = T0cells, *t1 = T1cells;
    for (int j = 0; j < nv && !e; ++j) {
        ks_spoint *c = grid_row(spa, j);
        for (int i = 0; i < nu; ++i, c = c->unext)
            P[i] = c->P;
        e = array_row(job, j, P, nu, tangent_of(t0), tangent_code(T0cells, code0),
                      tangent_of(t1), tangent_code(T1cells, code1));
        if (t0)
            t0 = t0->next;
        if (t1)
            t1 = t1->next;
    }
    for (int side = 0; side < 2 && !e; ++side) {
        ks_cpoint *cells = side == 0 ? D1cells : D0cells;
        if (!cells)
            continue;
        for (int i = 0; i < nu; ++i)
            P[i] = xs + static_cast<long long>(i) * dim;
        e = extra_points(spa, side == 0, cells, P, xs + static_cast<long long>(nu) * dim);
        if (!e)
            e = array_row(job, side == 0 ? nv : k - 1, P, nu, nullptr, 1, nullptr, 1);
    }
    if (pts_blk)
        ks_dal_mem(&pts_blk, sizeof(double *) * static_cast<size_t>(nu));
    if (xs)
        ks_dal_dbl(&xs, nu * dim + dim);

    for (int r = 0; r < k && !e; ++r) {
        e = new_fit(job, r, job.rows[0].Q->n, [&job](ks_spline *F) {
            // Average the interpolants' knots over a temporary ring of them.
            for (int i = 0; i < job.k; ++i) {
                job.rows[i].Q->next = job.rows[(i + 1) % job.k].Q;
                job.rows[i].Q->prev = job.rows[(i + job.k - 1) % job.k].Q;
            }
            ks_set_bs_ave_kn(job.k, job.rows[0].Q, F);
            for (int i = 0; i < job.k; ++i)
                job.rows[i].Q->next = job.rows[i].Q->prev = job.rows[i].Q;
            if (!F->node0->t)
                return false;
            return !job.periodic || ks_bsp_end_kn(F) == 0;
        });
        if (!e)
            e = refine_row(job, r);
    }
    if (!solve_earlier(job, k, e, err))
        return nullptr;
    ks_spline *end_fit = D1cells ? job.rows[nv].F : nullptr;
    ks_spline *start_fit = D0cells ? job.rows[k - 1].F : nullptr;
    for (int r = 0; r < k; ++r)
        finish_fit(job.rows[r].F, job.periodic);
    if (end_fit)
        detach(end_fit);
    if (start_fit)
        detach(start_fit);
    ks_spline *first = job.first;
    job.first = nullptr;
    free_job(job);
    if (fit0)
        *fit0 = start_fit;
    if (fit1)
        *fit1 = end_fit;
    return first;
}

} // extern "C"
