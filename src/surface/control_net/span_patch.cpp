#include "surface/control_net/span_patch.h"

#include <cstring>
#include <initializer_list>

#include "numerics/vector.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/surface_grid_internal.h"
#include "surface/control_net/surface_weights.h"

namespace {

// Degrees above this have no row in the binomial table.
constexpr int kMaxDegree = KS_BINOM_ROWS - 1;

// The pole flag of a patch in one direction from the surface's flag and the
// ends of the domain the span touches.
int patch_pole(int pole, bool at_start, bool at_end, int spans)
{
    switch (pole) {
    case 1:
        return at_start ? 1 : 0;
    case 2:
        return at_end ? 2 : 0;
    case 3:
        if (spans == 1)
            return 3;
        return at_start ? 1 : (at_end ? 2 : 0);
    default:
        return 0;
    }
}

// A line of the grid through n (m lines past n's own run) shares one knot
// pointer with n; used to test the clamped one-span structure of a patch.
bool run_shares(const ks_snode *n, ks_snode *ks_snode::*link, double *ks_snode::*knot, int count)
{
    const ks_snode *p = n;
    for (int k = 0; k < count; ++k) {
        p = p ? p->*link : nullptr;
        if (!p || p->*knot != n->*knot)
            return false;
    }
    return true;
}

// One clamped span in the given direction: the degree - 1 lines before node0
// share its knot, the degree lines from node0's successor on share the end
// knot, the two knots differ and the grid ends there.
bool clamped_one_span(const ks_surface *p, const ks_grid_axis &ax)
{
    const int m = p->*ax.degree;
    const ks_snode *n0 = p->node0;
    const ks_snode *n1 = n0->*ax.next;
    if (!n1 || !(n0->*ax.knot) || !(n1->*ax.knot) || n0->*ax.knot == n1->*ax.knot)
        return false;
    if (!run_shares(n0, ax.prev, ax.knot, m - 1) || !run_shares(n1, ax.next, ax.knot, m - 1))
        return false;
    const ks_snode *last = ks_grid_steps(const_cast<ks_snode *>(n1), ax.next, m - 1);
    const ks_snode *first = ks_grid_steps(const_cast<ks_snode *>(n0), ax.prev, m - 1);
    return !(last->*ax.next) && !(first->*ax.prev);
}

bool patch_fits(const ks_surface *srf, const ks_surface *p)
{
    if (p == srf || p->dim != srf->dim || p->mu != srf->mu || p->mv != srf->mv ||
        p->ratu != srf->ratu || p->ratv != srf->ratv || p->nu != 1 || p->nv != 1 ||
        !p->node0 || !p->noden)
        return false;
    if (!clamped_one_span(p, ks_grid_u) || !clamped_one_span(p, ks_grid_v))
        return false;
    // Every control node of the net carries its point.
    const ks_snode *row = p->node0;
    for (int j = 0; j <= p->mv; ++j, row = row->vnext) {
        if (!row)
            return false;
        const ks_snode *n = row;
        for (int i = 0; i <= p->mu; ++i, n = n->unext)
            if (!n || !n->Pw)
                return false;
    }
    return true;
}

// The knot pointer of the line k steps from r along the axis (k may be
// negative).
const double *knot_at(const ks_snode *r, const ks_grid_axis &ax, int k)
{
    const ks_snode *n = r;
    for (; k > 0 && n; --k)
        n = n->*ax.next;
    for (; k < 0 && n; ++k)
        n = n->*ax.prev;
    return n ? n->*ax.knot : nullptr;
}

// One point of the patch by its index along the axis (c) and across it (l).
double *patch_point(const ks_surface *p, const ks_grid_axis &ax, int c, int l)
{
    const ks_snode *n = p->node0;
    for (int k = 0; k < l; ++k)
        n = n->*ax.up;
    for (int k = 0; k < c; ++k)
        n = n->*ax.next;
    return n->Pw;
}

// P_c = alpha P_c + (1 - alpha) P_other on every line of the patch across
// the axis.
void combine_lines(const ks_surface *p, const ks_grid_axis &ax, int c, int other, double alpha,
                   int len)
{
    const int across = p->*ax.cross_degree;
    for (int l = 0; l <= across; ++l) {
        double *A = patch_point(p, ax, c, l);
        const double *B = patch_point(p, ax, other, l);
        for (int e = 0; e < len; ++e)
            A[e] = alpha * A[e] + (1.0 - alpha) * B[e];
    }
}

// Inserts the span's end knot up to full multiplicity, using the surface's
// own knots around the span start r.
bool clamp_end(const ks_surface *srf, const ks_snode *r, const ks_surface *p,
               const ks_grid_axis &ax, int len)
{
    const int m = srf->*ax.degree;
    const double *ue_ptr = knot_at(r, ax, 1);
    const double ue = *ue_ptr;
    int s = 0;
    while (s < m && knot_at(r, ax, s + 1) == ue_ptr)
        ++s;
    for (int w = m; w > s; --w)
        for (int q = w; q > s; --q) {
            const int a = q - w;
            const int c = m - (w - q);
            const double *tq = knot_at(r, ax, q);
            const double *ta = knot_at(r, ax, a);
            if (!tq || !ta || !(*tq - *ta != 0.0))
                return false;
            combine_lines(p, ax, c, c - 1, (ue - *ta) / (*tq - *ta), len);
        }
    return true;
}

// Inserts the span's start knot up to full multiplicity.
bool clamp_start(const ks_surface *srf, const ks_snode *r, const ks_surface *p,
                 const ks_grid_axis &ax, int len)
{
    const int m = srf->*ax.degree;
    const double *us_ptr = r->*ax.knot;
    const double us = *us_ptr;
    const double ue = *knot_at(r, ax, 1);
    int k0 = 1;
    while (k0 < m && knot_at(r, ax, -k0) == us_ptr)
        ++k0;
    for (int b = 1 - m; b <= -k0; ++b)
        for (int q = b; q <= -k0; ++q) {
            const double *tp = knot_at(r, ax, q);
            if (!tp || !(ue - *tp != 0.0))
                return false;
            combine_lines(p, ax, q - b, q - b + 1, (ue - us) / (ue - *tp), len);
        }
    return true;
}

// The span start r's neighbourhood holds every line the extraction reads:
// degree lines on each side along both axes and a control point at every
// node of the span's net.
bool span_readable(const ks_surface *srf, const ks_snode *r)
{
    for (const ks_grid_axis *ax : {&ks_grid_u, &ks_grid_v}) {
        const int m = srf->*ax->degree;
        for (int k = 1 - m; k <= m; ++k)
            if (!knot_at(r, *ax, k))
                return false;
    }
    const ks_snode *row = r;
    for (int j = 0; j <= srf->mv; ++j, row = row->vnext) {
        if (!row)
            return false;
        const ks_snode *n = row;
        for (int i = 0; i <= srf->mu; ++i, n = n->unext)
            if (!n || !n->Pw)
                return false;
    }
    return true;
}

} // namespace

extern "C" ks_surface *ks_srf_sp_to_Bez(ks_surface *srf, ks_surface *patch, int *err)
{
    if (!srf)
        return nullptr;
    int dummy = 0;
    int &e = err ? *err : dummy;
    e = 0;
    if (srf->dim <= 0) {
        e = 1;
        return nullptr;
    }
    const ks_snode *r = srf->node;
    if (!r || !srf->node0 || !srf->noden || !r->unext || !r->vnext || !r->u || !r->v) {
        e = 1;
        return nullptr;
    }
    // An empty span, by pointer; equal values under distinct pointers make
    // no span either.
    if (r->unext->u == r->u || r->vnext->v == r->v || !r->unext->u || !r->vnext->v)
        return nullptr;
    const double us = *r->u, ue = *r->unext->u, vs = *r->v, ve = *r->vnext->v;
    if (!(ue > us) || !(ve > vs))
        return nullptr;
    if (!span_readable(srf, r) || srf->mu > kMaxDegree || srf->mv > kMaxDegree) {
        e = 1;
        return nullptr;
    }

    const bool u_start = r->u == srf->node0->u;
    const bool u_end = srf->noden->uprev && r->u == srf->noden->uprev->u;
    const bool v_start = r->v == srf->node0->v;
    const bool v_end = srf->noden->vprev && r->v == srf->noden->vprev->v;
    const int poleu = patch_pole(srf->poleu, u_start, u_end, srf->nu);
    const int polev = patch_pole(srf->polev, v_start, v_end, srf->nv);

    const int mode = (srf->ratu == 1 || srf->ratv == 1) ? 1
                     : (srf->ratu == -1 || srf->ratv == -1) ? -1
                                                             : 0;
    const int dim = srf->dim;
    const int len = mode ? dim + 1 : dim;

    ks_surface *bez = patch;
    if (bez) {
        if (!patch_fits(srf, bez)) {
            e = 1;
            return nullptr;
        }
        // New control points: what was derived from the old ones goes.
        ks_sub_str_clr(&bez->sub);
    } else {
        bez = ks_get_bi_Bez(srf->mu, srf->mv, srf->ratu, srf->ratv, dim);
        if (!bez) {
            e = 1;
            return nullptr;
        }
    }
    bez->stype = srf->stype;
    bez->formu = srf->nu < 2 ? srf->formu : 0;
    bez->formv = srf->nv < 2 ? srf->formv : 0;
    if (mode == 1) {
        if (srf->ratu == 1)
            bez->ratu = -1;
        if (srf->ratv == 1)
            bez->ratv = -1;
    }
    bez->poleu = poleu;
    bez->polev = polev;
    *bez->node0->u = us;
    *bez->node0->unext->u = ue;
    *bez->node0->v = vs;
    *bez->node0->vnext->v = ve;
    bez->node = bez->node0;

    const ks_snode *srow = r;
    ks_snode *drow = bez->node0;
    for (int j = 0; j <= srf->mv; ++j, srow = srow->vnext, drow = drow->vnext) {
        const ks_snode *s = srow;
        ks_snode *d = drow;
        for (int i = 0; i <= srf->mu; ++i, s = s->unext, d = d->unext) {
            if (mode == 1)
                ks_V_Pw_to_hom(s->Pw, d->Pw, dim);
            else
                std::memcpy(d->Pw, s->Pw, sizeof(double) * static_cast<size_t>(len));
        }
    }

    const bool ok = clamp_end(srf, r, bez, ks_grid_u, len) && clamp_end(srf, r, bez, ks_grid_v, len) &&
                    clamp_start(srf, r, bez, ks_grid_u, len) &&
                    clamp_start(srf, r, bez, ks_grid_v, len);
    if (!ok || (ks_q_srf_prc(srf) && ks_srf_copy_prc(srf, bez, 1) != 0)) {
        e = ok ? 2 : 1;
        if (!patch)
            ks_ret_bi_Bez(&bez);
        else if (mode == 1)
            ks_srf_to_real(bez);
        return nullptr;
    }
    if (mode == 1)
        ks_srf_to_real(bez);
    ks_boxdel(bez);
    return bez;
}

extern "C" ks_surface *ks_srf_sp_to_pow(ks_surface *srf, ks_surface *patch, int *err)
{
    if (!srf)
        return nullptr;
    ks_surface *bez = ks_srf_sp_to_Bez(srf, patch, err);
    return bez ? ks_srf_Bez_to_pow(bez) : nullptr;
}

namespace {

// The (mu + 1) x (mv + 1) control nodes of a one-patch surface, row by row;
// false when the net is incomplete or a degree has no binomial row.
bool patch_net(const ks_surface *p, ks_snode **net)
{
    if (!p->node0 || p->mu < 1 || p->mv < 1 || p->mu > kMaxDegree || p->mv > kMaxDegree)
        return false;
    const int w = p->mu + 1;
    ks_snode *row = p->node0;
    for (int j = 0; j <= p->mv; ++j, row = row->vnext) {
        if (!row)
            return false;
        ks_snode *n = row;
        for (int i = 0; i <= p->mu; ++i, n = n->unext) {
            if (!n || !n->Pw)
                return false;
            net[j * w + i] = n;
        }
    }
    return true;
}

// A block of node pointers for the net of p (caller frees with net_free);
// null when memory runs out.
ks_snode **net_alloc(const ks_surface *p, size_t *bytes)
{
    *bytes = sizeof(ks_snode *) * static_cast<size_t>(p->mu + 1) * static_cast<size_t>(p->mv + 1);
    return static_cast<ks_snode **>(ks_al_mem(*bytes));
}

void net_free(ks_snode **net, size_t bytes)
{
    void *mem = net;
    ks_dal_mem(&mem, bytes);
}

} // namespace

extern "C" ks_surface *ks_srf_Bez_to_pow(ks_surface *p)
{
    if (!p)
        return nullptr;
    if (p->mu < 1 || p->mv < 1 || p->mu > kMaxDegree || p->mv > kMaxDegree)
        return nullptr;
    size_t bytes = 0;
    ks_snode **net = net_alloc(p, &bytes);
    if (!net)
        return nullptr;
    if (!patch_net(p, net)) {
        net_free(net, bytes);
        return nullptr;
    }
    p->stype = p->stype == KS_BEZIER01 ? KS_POWER01 : KS_POWER;
    const int mu = p->mu, mv = p->mv, w = mu + 1, dim = p->dim;
    const bool rational = p->ratu || p->ratv;
    const int len = rational ? dim + 1 : dim;
    auto P = [&](int i, int j) { return net[j * w + i]->Pw; };
    if (rational && p->ratu != -1 && p->ratv != -1)
        for (int j = 0; j <= mv; ++j)
            for (int i = 0; i <= mu; ++i) {
                double *X = P(i, j);
                for (int e = 0; e < dim; ++e)
                    X[e] *= X[dim];
            }
    for (int j = 0; j <= mv; ++j)
        for (int i = 0; i < mu; ++i)
            for (int k = mu; k > i; --k)
                for (int e = 0; e < len; ++e)
                    P(k, j)[e] -= P(k - 1, j)[e];
    for (int i = 0; i <= mu; ++i)
        for (int j = 0; j < mv; ++j)
            for (int k = mv; k > j; --k)
                for (int e = 0; e < len; ++e)
                    P(i, k)[e] -= P(i, k - 1)[e];
    for (int j = 0; j <= mv; ++j)
        for (int i = 0; i <= mu; ++i) {
            const double b = KS_binom[mu][i] * KS_binom[mv][j];
            for (int e = 0; e < len; ++e)
                P(i, j)[e] *= b;
        }
    net_free(net, bytes);
    return p;
}

extern "C" void ks_srf_pow_to_Bez(ks_surface *p)
{
    if (!p || p->mu < 1 || p->mv < 1 || p->mu > kMaxDegree || p->mv > kMaxDegree)
        return;
    size_t bytes = 0;
    ks_snode **net = net_alloc(p, &bytes);
    if (!net)
        return;
    if (!patch_net(p, net)) {
        net_free(net, bytes);
        return;
    }
    const int mu = p->mu, mv = p->mv, w = mu + 1;
    const int len = (p->ratu || p->ratv) ? p->dim + 1 : p->dim;
    auto P = [&](int i, int j) { return net[j * w + i]->Pw; };
    // Along v: row i of the power form becomes row i of the Bezier form.
    for (int i = mv; i >= 0; --i)
        for (int c = 0; c <= mu; ++c) {
            double *X = P(c, i);
            for (int e = 0; e < len; ++e)
                X[e] /= KS_binom[mv][i];
            for (int j = 0; j < i; ++j) {
                const double f = KS_binom[i][j] / KS_binom[mv][j];
                const double *Y = P(c, j);
                for (int e = 0; e < len; ++e)
                    X[e] += f * Y[e];
            }
        }
    for (int i = mu; i >= 0; --i)
        for (int r = 0; r <= mv; ++r) {
            double *X = P(i, r);
            for (int e = 0; e < len; ++e)
                X[e] /= KS_binom[mu][i];
            for (int j = 0; j < i; ++j) {
                const double f = KS_binom[i][j] / KS_binom[mu][j];
                const double *Y = P(j, r);
                for (int e = 0; e < len; ++e)
                    X[e] += f * Y[e];
            }
        }
    p->stype = KS_BEZIER;
    net_free(net, bytes);
}
