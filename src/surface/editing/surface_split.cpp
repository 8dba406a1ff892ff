#include "surface/editing/surface_split.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/class_registry.h"
#include "object/model/derived_data.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_internal.h"
#include "surface/procedural/procedural_surface_cake.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/surface_copy.h"
#include "surface/control_net/surface_grid_internal.h"
#include "surface/recognition/surface_properties_internal.h"

namespace {

using Axis = ks_grid_axis;

bool is_surface(const ks_surface *s)
{
    return s && ks_id_object(reinterpret_cast<const ks_ob *>(s)) == KS_SURFACE_ID;
}

// The knot values along one direction of a one-patch surface are clamped:
// lines 1 - m .. 0 carry the start, lines 1 .. m the end, all finite, and the
// two ends are distinct doubles (so writing one never moves the other).
bool clamped_line(const ks_surface *s, const Axis &a)
{
    const int m = s->*a.degree;
    ks_snode *n0 = s->node0;
    ks_snode *n1 = n0->*a.next;
    if (!n1 || !(n0->*a.knot) || !(n1->*a.knot) || n0->*a.knot == n1->*a.knot)
        return false;
    const double k0 = *(n0->*a.knot);
    const double k1 = *(n1->*a.knot);
    if (!std::isfinite(k0) || !std::isfinite(k1))
        return false;
    ks_snode *n = n0;
    for (int i = 0; i < m - 1; ++i) {
        n = n->*a.prev;
        if (!n || !(n->*a.knot) || std::fabs(*(n->*a.knot) - k0) > KS_tol_knot)
            return false;
    }
    if (n->*a.prev)
        return false;
    n = n1;
    for (int i = 1; i < m; ++i) {
        n = n->*a.next;
        if (!n || !(n->*a.knot) || std::fabs(*(n->*a.knot) - k1) > KS_tol_knot)
            return false;
    }
    return n->*a.next == nullptr;
}

// The surface is a one-patch clamped Bezier patch whose (mu + 1)(mv + 1)
// control nodes are all in place.
bool bezier_patch(const ks_surface *s)
{
    if (!is_surface(s) || s->nu != 1 || s->nv != 1 || s->mu < 1 || s->mv < 1 || s->dim < 1 ||
        !s->node0)
        return false;
    if (!clamped_line(s, ks_grid_u) || !clamped_line(s, ks_grid_v))
        return false;
    ks_snode *row = s->node0;
    for (int j = 0; j <= s->mv; ++j, row = row->vnext) {
        if (!row)
            return false;
        ks_snode *n = row;
        for (int i = 0; i <= s->mu; ++i, n = n->unext)
            if (!n || !n->Pw)
                return false;
        if (n)
            return false;
    }
    return row == nullptr;
}

bool split_fits(const ks_surface *bez, const ks_surface *left, double t)
{
    return std::isfinite(t) && bezier_patch(bez) && bezier_patch(left) && bez != left &&
           bez->mu == left->mu && bez->mv == left->mv && KS_SRF_DIMH(bez) == KS_SRF_DIMH(left);
}

// Writes value into the knot of every line from n on, walking link.
void set_knots(ks_snode *n, ks_snode *ks_snode::*link, double *ks_snode::*knot, double value)
{
    for (; n; n = n->*link)
        *(n->*knot) = value;
}

// The plain split along a; the shapes have been checked.
void split_plain(ks_surface *bez, double t, ks_surface *left, const Axis &a)
{
    const int m = bez->*a.degree;
    const int mc = bez->*a.cross_degree;
    const int dim = bez->dim;
    const int dimh = KS_SRF_DIMH(bez);
    const bool euclidean = ks_grid_euclidean(bez);
    ks_snode *b0 = bez->node0;
    const double k0 = *(b0->*a.knot);
    const double k1 = *((b0->*a.next)->*a.knot);

    double at, f;
    if (bez->stype == KS_BEZIER01) {
        f = t;
        at = k0 + (k1 - k0) * t;
    } else {
        at = t;
        f = std::fabs(k1 - k0) < KS_tol_knot2 ? 0.0 : (t - k0) / (k1 - k0);
    }

    // de Casteljau along every line of the net.
    ks_snode *bl = b0;
    ks_snode *ll = left->node0;
    for (int j = 0; j <= mc; ++j, bl = bl->*a.up, ll = ll->*a.up) {
        ks_snode *out = ll;
        for (int i = m; i >= 0; --i, out = out->*a.next) {
            for (int e = 0; e < dimh; ++e)
                out->Pw[e] = bl->Pw[e];
            ks_snode *n = bl;
            for (int k = 0; k < i; ++k, n = n->*a.next)
                ks_grid_combine(n->Pw, n->Pw, (n->*a.next)->Pw, f, dim, dimh, euclidean);
        }
    }

    // Knots: left spans [k0, at], the patch [at, k1]; left takes the cross
    // knots line by line (both are clamped, so the sharing agrees).
    set_knots(left->node0, a.prev, a.knot, k0);
    set_knots(left->node0->*a.next, a.next, a.knot, at);
    set_knots(b0, a.prev, a.knot, at);
    ks_snode *bc = ks_grid_line_start(b0, a);
    ks_snode *lc = ks_grid_line_start(left->node0, a);
    for (; bc && lc; bc = bc->*a.up, lc = lc->*a.up)
        *(lc->*a.cross_knot) = *(bc->*a.cross_knot);

    left->dim = bez->dim;
    left->ratu = bez->ratu;
    left->ratv = bez->ratv;
    bez->node = bez->node0;
    left->node = left->node0;
    ks__srf_box_stale(bez);
    ks__srf_box_stale(left);
    ks_sub_str_clr(&bez->sub);
    ks_sub_str_clr(&left->sub);
    // Collapsed edges move with the pieces: the old start edge now belongs
    // to left, the split edge is new to both.
    ks_set_poleuv(bez);
    ks_set_poleuv(left);
}

void split_dir(ks_surface *bez, double t, ks_surface *left, const Axis &a, int dir)
{
    if (!bez)
        return;
    if (ks_q_srf_prc(bez)) {
        ks_Bezs_prc_spl(bez, dir, t, left);
        return;
    }
    if (!split_fits(bez, left, t))
        return;
    split_plain(bez, t, left, a);
}

// The control points and the knots of both directions of a one-patch
// surface, kept so that a failed procedural split can put it back.
class PatchSnapshot {
public:
    ~PatchSnapshot()
    {
        if (buf_)
            ks_dal_mem(reinterpret_cast<void **>(&buf_), bytes_);
    }
    bool take(const ks_surface *s)
    {
        const int dimh = KS_SRF_DIMH(s);
        const std::uint64_t points = std::uint64_t(s->mu + 1) * std::uint64_t(s->mv + 1);
        const std::uint64_t count =
            points * std::uint64_t(dimh) + std::uint64_t(2 * s->mu) + std::uint64_t(2 * s->mv);
        if (count > SIZE_MAX / sizeof(double))
            return false;
        bytes_ = static_cast<size_t>(count) * sizeof(double);
        buf_ = static_cast<double *>(ks_al_mem(bytes_));
        if (!buf_)
            return false;
        walk(const_cast<ks_surface *>(s), true);
        return true;
    }
    void restore(ks_surface *s) { walk(s, false); }

private:
    void walk(ks_surface *s, bool save)
    {
        const int dimh = KS_SRF_DIMH(s);
        double *p = buf_;
        for (ks_snode *r = s->node0; r; r = r->vnext)
            for (ks_snode *n = r; n; n = n->unext)
                for (int e = 0; e < dimh; ++e, ++p)
                    save ? (void)(*p = n->Pw[e]) : (void)(n->Pw[e] = *p);
        for (ks_snode *n = ks_grid_line_start(s->node0, ks_grid_v); n; n = n->unext, ++p)
            save ? (void)(*p = *n->u) : (void)(*n->u = *p);
        for (ks_snode *n = ks_grid_line_start(s->node0, ks_grid_u); n; n = n->vnext, ++p)
            save ? (void)(*p = *n->v) : (void)(*n->v = *p);
    }
    double *buf_ = nullptr;
    size_t bytes_ = 0;
};

// The nets of S and T have the same shape: rows of the same length, each
// node of S's control region matched by one of T's.
bool nets_walk_together(const ks_surface *S, const ks_surface *T)
{
    ks_snode *rs = S->node0;
    ks_snode *rt = T->node0;
    int rows = 0;
    for (; rs && rt; rs = rs->vnext, rt = rt->vnext, ++rows) {
        ks_snode *ns = rs;
        ks_snode *nt = rt;
        int cols = 0;
        for (; ns && nt; ns = ns->unext, nt = nt->unext, ++cols)
            if (!ns->Pw || !nt->Pw)
                return false;
        if (ns || nt || cols != S->nu + S->mu)
            return false;
    }
    return !rs && !rt && rows == S->nv + S->mv;
}

} // namespace

void ks_Bezs_spl_u(ks_surface *bez, double t, ks_surface *left)
{
    split_dir(bez, t, left, ks_grid_u, 0);
}

void ks_Bezs_spl_v(ks_surface *bez, double t, ks_surface *left)
{
    split_dir(bez, t, left, ks_grid_v, 1);
}

int ks_Bezs_prc_spl(ks_surface *srf, int dir, double t, ks_surface *dst)
{
    if (!ks_q_srf_prc(srf))
        return 1;
    if (!split_fits(srf, dst, t))
        return -1;
    PatchSnapshot before;
    if (!before.take(srf))
        return -1;
    const int poleu = srf->poleu;
    const int polev = srf->polev;

    // The evaluator stays with the source; the split itself is that of the
    // plain control net.
    ks_sub_str *kept = srf->sub;
    srf->sub = nullptr;
    split_plain(srf, t, dst, dir ? ks_grid_v : ks_grid_u);
    srf->sub = kept;

    if (ks_srf_copy_prc(srf, dst, 1) != 0 || ks_srf_prc_bicof(dst) != 0 ||
        ks_srf_prc_bicof(srf) != 0) {
        ks_sub_str_clr(&dst->sub);
        before.restore(srf);
        ks__srf_box_stale(srf);
        srf->poleu = poleu;
        srf->polev = polev;
        return -1;
    }
    return 0;
}

ks_surface *ks_srf_linear_comb(double a, ks_surface *S, double b, ks_surface *T)
{
    if (!is_surface(S) || !is_surface(T) || !std::isfinite(a) || !std::isfinite(b))
        return nullptr;
    if (S->dim != T->dim || S->dim < 1 || S->mu != T->mu || S->mv != T->mv || S->nu != T->nu ||
        S->nv != T->nv || S->ratu != T->ratu || S->ratv != T->ratv)
        return nullptr;
    if (!nets_walk_together(S, T))
        return nullptr;

    ks_surface *R = ks_srf_copy(S, nullptr);
    if (!R)
        return nullptr;
    // The result is a plain B-spline: no evaluator or property record of S
    // describes it.
    ks_sub_str_clr(&R->sub);
    if (R->stype > 0 && R->stype < KS_POWER)
        R->stype = 0;
    const int dim = R->dim;
    for (ks_snode *rr = R->node0, *rt = T->node0; rr; rr = rr->vnext, rt = rt->vnext)
        for (ks_snode *nr = rr, *nt = rt; nr; nr = nr->unext, nt = nt->unext)
            for (int e = 0; e < dim; ++e)
                nr->Pw[e] = a * nr->Pw[e] + b * nt->Pw[e];
    ks__srf_box_stale(R);
    ks_set_formuv(R);
    ks_set_poleuv(R);
    return R;
}
