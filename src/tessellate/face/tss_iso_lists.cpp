// Iso-parameter lists of the initial grid of a face tessellation.
#include "tessellate/face/tss_iso_lists.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "numerics/sorting.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_nodes.h"
#include "tessellate/face/tss_crease.h"

namespace {

double knot_of(const ks_snode *n, int dir) { return dir == 0 ? *n->u : *n->v; }
double dom_lo(const ks_surface *s, int dir) { return knot_of(s->node0, dir); }
double dom_hi(const ks_surface *s, int dir) { return knot_of(s->noden, dir); }
int span_count(const ks_surface *s, int dir) { return dir == 0 ? s->nu : s->nv; }
int degree_of(const ks_surface *s, int dir) { return dir == 0 ? s->mu : s->mv; }

// The surface point at parameter a of direction dir and b of the other one.
int eval_dir(ks_surface *srf, int dir, double a, double b, double *P)
{
    return dir == 0 ? ks_eval2_0(a, b, (ks_ob *)srf, P) : ks_eval2_0(b, a, (ks_ob *)srf, P);
}

// Scratch doubles through the memory hooks.
struct Scratch {
    double *p = nullptr;
    size_t n = 0;
    bool get(int64_t count)
    {
        if (count <= 0 || (uint64_t)count > SIZE_MAX / sizeof(double))
            return false;
        p = (double *)ks_al_mem((size_t)count * sizeof(double));
        if (!p)
            return false;
        n = (size_t)count;
        return true;
    }
    ~Scratch()
    {
        if (p)
            ks_dal_mem((void **)&p, n * sizeof(double));
    }
};

// The distinct knots of the direction, domain ends included, ascending:
// the knot of every span start node, then the domain end.  -1 when memory
// runs out.
int distinct_knots(ks_surface *srf, int dir, Scratch &k, int *count)
{
    int64_t n = 1;
    for (const ks_snode *nd = srf->node0; nd; nd = ks_srf_next_node(srf, nd, dir == 0))
        ++n;
    if (!k.get(n))
        return -1;
    int i = 0;
    for (const ks_snode *nd = srf->node0; nd; nd = ks_srf_next_node(srf, nd, dir == 0))
        k.p[i++] = knot_of(nd, dir);
    k.p[i++] = dom_hi(srf, dir);
    *count = i;
    return 0;
}

// Adds a forced iso of the direction to the setup; -1 when memory runs out.
int add_forced(ks_tss_setup *setup, int dir, double value)
{
    return dir == 0 ? ks_tss_setup_forced_u_isos(setup, 1, &value) : ks_tss_setup_forced_v_isos(setup, 1, &value);
}

// Crease knots and speed jumps become forced isos.  0, 7 for a span of no
// length, -1 when memory runs out.
int add_knot_isos(ks_tss_obp *ctx, ks_tss_setup *setup, int dir)
{
    ks_surface *srf = ctx->srf;
    // Crease knots: every interior distinct knot.
    for (ks_snode *nd = ks_srf_next_node(srf, srf->node0, dir == 0); nd; nd = ks_srf_next_node(srf, nd, dir == 0)) {
        double k = knot_of(nd, dir);
        if (std::fabs(k - dom_hi(srf, dir)) < KS_tol_knot)
            break;
        if (ks_tss_q_no_crease_at_node(srf, nd, dir) == 0 && add_forced(setup, dir, k) != 0)
            return -1;
    }
    if (!(setup->use_ftol || setup->use_chord_height_ratio || setup->use_trim_edge_smooth ||
          setup->use_nurbs_edge_smooth))
        return 0;
    Scratch knots;
    int nk = 0;
    if (distinct_knots(srf, dir, knots, &nk) != 0)
        return -1;
    if (nk < 3) // one span: nothing to compare
        return 0;
    int other = 1 - dir;
    double mid = 0.5 * (dom_lo(srf, other) + dom_hi(srf, other));
    Scratch speed;
    if (!speed.get(nk - 1))
        return -1;
    double P0[3], P1[3];
    for (int i = 0; i + 1 < nk; ++i) {
        double len = knots.p[i + 1] - knots.p[i];
        if (!(len > 0.0))
            return 7;
        if (eval_dir(srf, dir, knots.p[i], mid, P0) < 0 || eval_dir(srf, dir, knots.p[i + 1], mid, P1) < 0)
            return 0; // speeds unknown: no jump can be claimed
        speed.p[i] = ks_v_dist(P0, P1, 3) / len;
    }
    for (int i = 0; i + 2 < nk; ++i) {
        double a = speed.p[i], b = speed.p[i + 1];
        if ((a > 100.0 * b || b > 100.0 * a) && add_forced(setup, dir, knots.p[i + 1]) != 0)
            return -1;
    }
    return 0;
}

// Parameters of the direction at which the surface has been sampled: n
// values evenly spaced over the domain.
double sample_at(double lo, double hi, int64_t i, int64_t n) { return n > 1 ? lo + (hi - lo) * (double)i / (double)(n - 1) : lo; }

// Fills list[1 .. n-2] with the arc-length-uniform interior values; the
// ends are the domain ends.  1 when done, 0 when an evaluation fails, -1
// when memory runs out.
int arc_length_list(ks_surface *srf, int dir, int64_t n, double *list)
{
    double lo = dom_lo(srf, dir), hi = dom_hi(srf, dir);
    int other = 1 - dir;
    double olo = dom_lo(srf, other), ohi = dom_hi(srf, other);
    int L = std::min(20, std::max(3, span_count(srf, other) / 2));
    int64_t m = std::max(1, degree_of(srf, dir));
    int64_t ns = m * (n - 1) + 1;
    Scratch cum;
    if (!cum.get(ns))
        return -1;
    for (int64_t k = 0; k < n; ++k)
        list[k] = 0.0;
    for (int l = 0; l < L; ++l) {
        double b = olo + (ohi - olo) * (l + 0.5) / L;
        double prev[3], P[3];
        if (eval_dir(srf, dir, lo, b, prev) < 0)
            return 0;
        cum.p[0] = 0.0;
        for (int64_t i = 1; i < ns; ++i) {
            if (eval_dir(srf, dir, sample_at(lo, hi, i, ns), b, P) < 0)
                return 0;
            cum.p[i] = cum.p[i - 1] + ks_v_dist(prev, P, 3);
            std::memcpy(prev, P, sizeof P);
        }
        double total = cum.p[ns - 1];
        int64_t seg = 0;
        for (int64_t k = 1; k + 1 < n; ++k) {
            double target = total * (double)k / (double)(n - 1);
            while (seg + 2 < ns && cum.p[seg + 1] < target)
                ++seg;
            double a0 = sample_at(lo, hi, seg, ns), a1 = sample_at(lo, hi, seg + 1, ns);
            double d = cum.p[seg + 1] - cum.p[seg];
            double t = d < KS_tol_mach10 ? a0 : a0 + (a1 - a0) * (target - cum.p[seg]) / d;
            list[k] += t / L;
        }
    }
    list[0] = lo;
    list[n - 1] = hi;
    return 1;
}

// Merges one forced iso into list[0 .. *n-1] (room for it is there).
void merge_forced(double f, const double *forced, int nforced, double *list, int *n)
{
    int best = -1;
    double bestd = 0.0;
    for (int i = 0; i < *n; ++i) {
        double gap;
        if (i == 0)
            gap = *n > 1 ? list[1] - list[0] : 0.0;
        else if (i == *n - 1)
            gap = list[i] - list[i - 1];
        else
            gap = std::min(list[i] - list[i - 1], list[i + 1] - list[i]);
        double d = std::fabs(list[i] - f);
        if (d < 0.1 * gap && (best < 0 || d < bestd)) {
            best = i;
            bestd = d;
        }
    }
    if (best >= 0 && ks_tss_q_value_in_list(list[best], forced, nforced)) {
        // Only a value that already stands for this forced iso is replaced:
        // a value standing for another forced iso must stay in the list.
        if (std::fabs(list[best] - f) < KS_tol_knot) {
            list[best] = f;
            return;
        }
    }
    list[(*n)++] = f;
    ks_heap_sort_d(list, *n);
}

} // namespace

int ks_tss_q_value_in_list(double value, const double *list, int count)
{
    if (!list)
        return 0;
    for (int i = 0; i < count; ++i)
        if (std::fabs(list[i] - value) < KS_tol_knot)
            return 1;
    return 0;
}

double ks_tss_avg_iso_length(ks_tss_obp *context, int dir)
{
    if (!context || !context->srf || !context->srf->node0 || !context->srf->noden || (dir != 0 && dir != 1))
        return -1.0;
    ks_surface *srf = context->srf;
    int other = 1 - dir;
    double lo = dom_lo(srf, dir), hi = dom_hi(srf, dir);
    double olo = dom_lo(srf, other), ohi = dom_hi(srf, other);
    int64_t ns = 4 * (int64_t)std::max(1, span_count(srf, other)) - 1;
    double sum = 0.0;
    static const double at[3] = {1.0 / 6.0, 0.5, 5.0 / 6.0};
    for (double f : at) {
        double b = olo + (ohi - olo) * f;
        double prev[3], P[3];
        if (eval_dir(srf, dir, lo, b, prev) < 0)
            return -1.0;
        for (int64_t i = 1; i < ns; ++i) {
            if (eval_dir(srf, dir, sample_at(lo, hi, i, ns), b, P) < 0)
                return -1.0;
            sum += ks_v_dist(prev, P, 3);
            std::memcpy(prev, P, sizeof P);
        }
    }
    return sum / 3.0;
}

int ks_tss_get_iso_list(ks_tss_obp *context, ks_tss_setup *setup, int dir, double **list, int *count,
                        int *alloc_size)
{
    if (list)
        *list = nullptr;
    if (count)
        *count = 0;
    if (alloc_size)
        *alloc_size = 0;
    if (!context || !setup || !list || !count || !alloc_size || (dir != 0 && dir != 1))
        return 0;
    ks_surface *srf = context->srf;
    if (!srf || !srf->node0 || !srf->noden)
        return 0;
    int type = dir == 0 ? setup->utype : setup->vtype;
    int num = dir == 0 ? setup->unum : setup->vnum;
    double dist = dir == 0 ? setup->udist : setup->vdist;
    if (type < 0 || type > 3)
        return 0;
    if (type != 3) {
        int rc = add_knot_isos(context, setup, dir);
        if (rc != 0)
            return rc;
    }
    double lo = dom_lo(srf, dir), hi = dom_hi(srf, dir);
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo))
        return 0;
    const double *forced = dir == 0 ? setup->u_isos : setup->v_isos;
    int nforced = dir == 0 ? setup->num_forced_u_isos : setup->num_forced_v_isos;
    if (!forced || nforced < 0)
        nforced = 0;

    // The base list's length, counted in 64 bits.
    int64_t n = 0;
    Scratch knots;
    int nk = 0;
    if (type == 0) {
        n = 3;
        if (dist > KS_tol_dist) {
            double L = ks_tss_avg_iso_length(context, dir);
            double q = L / dist;
            if (q >= (double)INT_MAX)
                return -1;
            if (q > 3.0)
                n = (int64_t)q;
        }
    } else if (type == 1) {
        n = std::max(2, num);
    } else if (type == 2) {
        n = std::max(2, num);
        int pole = dir == 0 ? srf->poleu : srf->polev;
        if (n == 2 && pole == 3)
            n = 3;
    } else {
        if (distinct_knots(srf, dir, knots, &nk) != 0)
            return -1;
        // At least one value per span: a list must keep every knot.
        n = (int64_t)std::max(1, num) * (nk - 1) + 1;
    }
    int64_t room = n + nforced;
    if (room > INT_MAX)
        return -1;
    double *out = (double *)ks_al_mem((size_t)room * sizeof(double));
    if (!out)
        return -1;
    int rc = 1;
    if (type == 0 || type == 1) {
        rc = arc_length_list(srf, dir, n, out);
    } else if (type == 2) {
        for (int64_t k = 0; k < n; ++k)
            out[k] = lo + (double)k * (hi - lo) / (double)(n - 1);
    } else {
        int per = std::max(1, num);
        int64_t i = 0;
        for (int s = 0; s + 1 < nk; ++s)
            for (int k = 0; k < per; ++k)
                out[i++] = knots.p[s] + (double)k * (knots.p[s + 1] - knots.p[s]) / per;
        out[i] = hi;
    }
    if (rc <= 0) {
        ks_dal_mem((void **)&out, (size_t)room * sizeof(double));
        return rc < 0 ? -1 : 0;
    }
    int len = (int)n;
    for (int i = 0; i < nforced; ++i) {
        double f = forced[i];
        if (!(f > lo + KS_tol_knot && f < hi - KS_tol_knot))
            continue;
        merge_forced(f, forced, nforced, out, &len);
    }
    *list = out;
    *count = len;
    *alloc_size = (int)room;
    return 0;
}
