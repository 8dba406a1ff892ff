#include "numerics/linear_solvers.h"

#include "numerics/elimination_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

namespace {

using namespace ks::elimination;

constexpr int kTriDiagCpRoutine = 9075;
constexpr int kCtriDiagCpRoutine = 9095;

// The right-hand side carried by a chain cell: knot nodes hold it in their
// control point, point cells in their coordinates.
inline double *vec(ks_cnode *cell) { return cell->Pw; }
inline double *vec(ks_cpoint *cell) { return cell->P; }

// How a small pivot is met: the node-chain solvers replace it by 1, record
// the code and go on; the point-cell solvers report through the error hook
// under their routine id and stop.
struct pivot_policy {
    int routine; // 0 for the lenient solvers
    int *err;

    // The divisor to use for pivot p, or false when the solve must stop.
    bool take(double &p, int code) const
    {
        if (!small_pivot(p))
            return true;
        if (routine) {
            ks_error(routine, 1, KS_ERR_KIND_FAIL, 2, err);
            return false;
        }
        p = 1.0;
        *err = code;
        return true;
    }
};

template <class Cell>
void solve_tri_diag(int n, double *sub, double *diag, double *sup, Cell *cell, int dim,
                    const pivot_policy &policy)
{
    *policy.err = 0;
    if (n < 1)
        return;
    Cell *c = cell;
    for (int i = 0; i < n - 1; ++i) {
        double p = diag[i];
        if (!policy.take(p, 1))
            return;
        const double f = -sub[i + 1] / p;
        diag[i + 1] += f * sup[i];
        add_scaled(vec(c->next), f, vec(c), dim);
        c = c->next;
    }
    double p = diag[n - 1];
    if (!policy.take(p, 2))
        return;
    divide(vec(c), p, dim);
    // Every pivot met here was met in the forward sweep; a small one is
    // replaced by 1 again, so the result solves the system with that pivot
    // taken as 1 throughout.
    for (int i = n - 2; i >= 0; --i) {
        Cell *below = c;
        c = c->prev;
        double *V = vec(c);
        add_scaled(V, -sup[i], vec(below), dim);
        divide(V, usable_pivot(diag[i]), dim);
    }
}

template <class Cell>
void solve_ctri_diag(int n, double *sub, double *diag, double *sup, Cell *cell, int dim,
                     const pivot_policy &policy)
{
    *policy.err = 0;
    if (n < 3)
        return;
    Cell *last = cell;
    for (int i = 0; i < n - 1; ++i)
        last = last->next;
    double *Vl = vec(last);

    // Elimination down to row n - 2, keeping two fill-ins: sub[i] becomes
    // row i's coefficient of x[n - 1], and c the last row's coefficient of
    // the current variable.
    double c = sup[n - 1];
    Cell *ci = cell;
    for (int i = 0; i <= n - 3; ++i) {
        double p = diag[i];
        if (!policy.take(p, 1))
            return;
        const double e = -1.0 / p;
        const double ec = e * c;
        diag[n - 1] += ec * sub[i];
        add_scaled(Vl, ec, vec(ci), dim);
        c = ec * sup[i];
        const double g = e * sub[i + 1];
        diag[i + 1] += g * sup[i];
        sub[i + 1] = g * sub[i];
        add_scaled(vec(ci->next), g, vec(ci), dim);
        ci = ci->next;
    }
    // Row n - 2: its coefficient of x[n - 1] is sup plus the fill-in.
    sup[n - 2] += sub[n - 2];
    double p = diag[n - 2];
    if (!policy.take(p, 2))
        return;
    const double h = -(c + sub[n - 1]) / p;
    diag[n - 1] += h * sup[n - 2];
    add_scaled(Vl, h, vec(ci), dim);

    p = diag[n - 1];
    if (!policy.take(p, 3))
        return;
    divide(Vl, p, dim);
    p = diag[n - 2];
    if (!policy.take(p, 4))
        return;
    double *V = vec(ci);
    add_scaled(V, -sup[n - 2], Vl, dim);
    divide(V, p, dim);

    // Rows n - 3 .. 0, each pivot already met (and replaced by 1 when small)
    // in the elimination.
    for (int i = n - 3; i >= 0; --i) {
        Cell *below = ci;
        ci = ci->prev;
        V = vec(ci);
        add_scaled(V, -sup[i], vec(below), dim);
        add_scaled(V, -sub[i], Vl, dim);
        divide(V, usable_pivot(diag[i]), dim);
    }
}

} // namespace

extern "C" {

void ks_slv_tri_diag_cn(int n, double *sub, double *diag, double *sup, ks_cnode *node, int dim,
                        int *err)
{
    solve_tri_diag(n, sub, diag, sup, node, dim, pivot_policy{0, err});
}

void ks_slv_ctri_diag_cn(int n, double *sub, double *diag, double *sup, ks_cnode *node, int dim,
                         int *err)
{
    solve_ctri_diag(n, sub, diag, sup, node, dim, pivot_policy{0, err});
}

void ks_slv_tri_diag_cp(int n, double *sub, double *diag, double *sup, ks_cpoint *cell, int dim,
                        int *err)
{
    solve_tri_diag(n, sub, diag, sup, cell, dim, pivot_policy{kTriDiagCpRoutine, err});
}

void ks_slv_ctri_diag_cp(int n, double *sub, double *diag, double *sup, ks_cpoint *cell, int dim,
                         int *err)
{
    solve_ctri_diag(n, sub, diag, sup, cell, dim, pivot_policy{kCtriDiagCpRoutine, err});
}

} // extern "C"
