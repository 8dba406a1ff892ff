/*
 * Gathers positions and normals from the boundary samples and shape sets into the context's hp and
 * hn tables, which ks_ffb_fit_srf imposes as hard conditions. Every candidate passes through
 * Logger::add, which tests it against the rows already in its table, so the first of two close
 * candidates wins. Boundaries are walked before shape sets and thus take precedence. The counts
 * are not reset here, so a repeated call adds to the existing rows. A refused candidate is dropped
 * silently and the result is still 0.
 */
#include <cmath>

#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/boundary_engine/parameter_surface.h"
#include "core/tolerance.h"

namespace {

// Hard points and normals closer than this in (u, v) (sum of the absolute
// differences) count as one.
const double kNear = 0.001;

bool finite_n(const double *a, int n)
{
    // Callers pass rows such as N[0] unchecked; a null row is refused here like a non-finite one.
    if (!a)
        return false;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

// The knot m nodes from nd along u (along_u) or v, forwards or backwards.
double knot_steps(ks_snode *nd, bool along_u, bool forward, int m)
{
    // Stops early at the end of the node chain, so a large m yields the last knot reached. nd
    // itself must not be null.
    for (int i = 0; i < m && nd; ++i) {
        ks_snode *nx = along_u ? (forward ? nd->unext : nd->uprev) : (forward ? nd->vnext : nd->vprev);
        if (!nx)
            break;
        nd = nx;
    }
    return along_u ? *nd->u : *nd->v;
}

ks_snode *chain_end(ks_snode *nd, bool along_u)
{
    while (along_u ? nd->unext : nd->vnext)
        nd = along_u ? nd->unext : nd->vnext;
    return nd;
}

struct Logger {
    ks_ffb *ffb;
    // Surface domain, taken from the first and last knot nodes.
    double umin, umax, vmin, vmax;

    // Whether a candidate at uv may enter table tab (its count n).
    bool admissible(double **tab, int n, const double *uv, bool normal) const
    {
        const ks_surface *s = ffb->srf;
        for (int i = 0; i < n; ++i)
            if (std::fabs(tab[i][0] - uv[0]) + std::fabs(tab[i][1] - uv[1]) <= kNear)
                return false;
        const bool closed_u = s->formu == 1 || s->formu == 2;
        const bool closed_v = s->formv == 1 || s->formv == 2;
        // Opposite sides of a closed direction are the same place on the surface: with u in [0, 1]
        // and a point logged at u = 1, a point at u = 0 is refused. Normals may stand on both
        // sides unless the form is 2.
        if (closed_u || closed_v) {
            const int c = closed_u ? 0 : 1;
            const double lo = closed_u ? umin : vmin, hi = closed_u ? umax : vmax;
            const int form = closed_u ? s->formu : s->formv;
            const bool at_lo = std::fabs(uv[c] - lo) <= kNear, at_hi = std::fabs(uv[c] - hi) <= kNear;
            if (at_lo || at_hi)
                for (int i = 0; i < n; ++i) {
                    const bool e_lo = std::fabs(tab[i][c] - lo) <= kNear;
                    const bool e_hi = std::fabs(tab[i][c] - hi) <= kNear;
                    if ((at_lo && e_hi) || (at_hi && e_lo)) {
                        if (!normal || form == 2)
                            return false;
                    }
                }
        }
        if (ffb->layers) {
            for (int k = 0; k < 4; ++k) {
                const int l = ffb->layers[k];
                if (l <= 0)
                    continue;
                const bool along_u = k == 1 || k == 3;
                const int d = along_u ? s->mu : s->mv;
                // Holding l rows at degree d fixes the first l - d spans completely, leaving no
                // freedom for a hard condition there. With d = 3, l = 4 gives m = 1, so x must lie
                // past the first inner knot; l = 2 gives m = 0, which bars only the side itself.
                const int m = l - d > 0 ? l - d : 0;
                const double x = along_u ? uv[0] : uv[1];
                if (k == 0 || k == 3) {
                    if (x < knot_steps(s->node0, along_u, true, m) + kNear)
                        return false;
                } else {
                    ks_snode *end = chain_end(s->node0, along_u);
                    if (x > knot_steps(end, along_u, false, m) - kNear)
                        return false;
                }
            }
        }
        return true;
    }

    void add(bool normal, const double *uv, const double *X)
    {
        if (!finite_n(uv, 2) || !finite_n(X, 3))
            return;
        int &n = normal ? ffb->nhn : ffb->nhp;
        double **tab = normal ? ffb->hn : ffb->hp;
        if (!tab || n >= ffb->hcap || !admissible(tab, n, uv, normal))
            return;
        // Row layout is u, v, then the three components; the fit reads the vector from offset 2.
        double *row = tab[n++];
        row[0] = uv[0];
        row[1] = uv[1];
        row[2] = X[0];
        row[3] = X[1];
        row[4] = X[2];
    }
};

// Without a weight array no sample qualifies.
bool heavy(const ks_pnt_set &s, int i) { return s.pw && s.pw[i] > KS_tol_mach; }

} // namespace

extern "C" int ks_ffb_log_hard_data(ks_ffb *ffb)
{
    if (!ffb || !ffb->srf || !ffb->srf->node0 || !ffb->srf->noden)
        return 1;
    const ks_surface *s = ffb->srf;
    Logger lg{ffb, *s->node0->u, *s->noden->u, *s->node0->v, *s->noden->v};
    for (int b = 0; b < ffb->nbnd && ffb->bnd; ++b) {
        const ks_ffb_bnd &bd = ffb->bnd[b];
        if (!bd.segs)
            continue;
        for (int k = 0; k < bd.nseg; ++k) {
            const ks_ffb_seg &sg = bd.segs[k];
            const ks_pnt_set &ps = sg.ps;
            const int n = ps.n;
            if (n < 1 || !ps.uv || !ps.P)
                continue;
            if (bd.trim) {
                if (heavy(ps, 0))
                    lg.add(false, ps.uv[0], ps.P[0]);
                // Inner segment ends are left out because the next segment's first sample covers
                // the joint.
                if (k == bd.nseg - 1 && heavy(ps, n - 1))
                    lg.add(false, ps.uv[n - 1], ps.P[n - 1]);
                if (sg.type == KS_TEDGE_ID && ps.N) {
                    if (heavy(ps, 0))
                        lg.add(true, ps.uv[0], ps.N[0]);
                    if (heavy(ps, n - 1))
                        lg.add(true, ps.uv[n - 1], ps.N[n - 1]);
                }
            }
            // Applies to untrimmed boundaries too. Where the edge's own end normal has just been
            // entered, the corner normal is refused as a duplicate.
            if (sg.smooth == 0 && heavy(ps, n - 1))
                lg.add(true, ps.uv[n - 1], sg.Nc);
        }
    }
    // Sets with a tolerance this small get no soft point conditions in ks_ffb_fit_srf, so their
    // points enter only through this table; the next loop does the same for normals by atol.
    for (ks_pnt_set *ps = ffb->psets; ps; ps = ps->next)
        if (ps->n > 0 && ps->P && ps->uv && ps->tol <= KS_tol_mach)
            for (int i = 0; i < ps->n; ++i)
                if (heavy(*ps, i))
                    lg.add(false, ps->uv[i], ps->P[i]);
    for (ks_pnt_set *ps = ffb->psets; ps; ps = ps->next)
        if (ps->n > 0 && ps->N && ps->uv && ps->atol <= KS_tol_mach)
            for (int i = 0; i < ps->n; ++i)
                if (heavy(*ps, i) && ps->N[i])
                    lg.add(true, ps->uv[i], ps->N[i]);
    return 0;
}
