#include "surface/editing/surface_join.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_internal.h"
#include "object/surface/surface_predicates.h"
#include "surface/knots/surface_array_compat.h"
#include "surface/control_net/surface_copy.h"
#include "surface/control_net/surface_grid_internal.h"
#include "surface/editing/surface_orientation.h"

namespace {

using Axis = ks_grid_axis;

// A surface record with a node grid whose domain corners carry knots.
bool has_grid(const ks_surface *s)
{
    return s && s->id == KS_SURFACE_ID && s->node0 && s->noden && s->node0->u && s->node0->v &&
           s->noden->u && s->noden->v && s->dim >= 1 && s->mu >= 1 && s->mv >= 1 && s->nu >= 1 &&
           s->nv >= 1;
}

// 0 polynomial, 1 coordinates and weight, -1 weighted coordinates and weight.
int storage(const ks_surface *s)
{
    if (s->ratu == -1 || s->ratv == -1)
        return -1;
    return (s->ratu || s->ratv) ? 1 : 0;
}

ks_snode *to_end(ks_snode *n, ks_snode *ks_snode::*link)
{
    while (n && n->*link)
        n = n->*link;
    return n;
}

// The top (last across) node of the surface's last grid line along the axis.
ks_snode *last_line_top(const ks_surface *s, const Axis &a)
{
    return to_end(to_end(s->noden, a.next), a.up);
}

// The top node of grid line 0 (the line through node0) along the axis.
ks_snode *first_line_top(const ks_surface *s, const Axis &a)
{
    return to_end(s->node0, a.up);
}

// Whether a's end line and b's line 0 carry the same cross knots and
// control points (first dim coordinates), walking down both together.
int edges_meet(ks_surface *a, ks_surface *b, const Axis &ax)
{
    if (!has_grid(a) || !has_grid(b))
        return 0;
    if (a->dim != b->dim || a->mu != b->mu || a->mv != b->mv || a->*ax.cross_spans != b->*ax.cross_spans ||
        a->ratu != b->ratu || a->ratv != b->ratv)
        return 0;
    const int dim = a->dim;
    ks_snode *p = last_line_top(a, ax);
    ks_snode *q = first_line_top(b, ax);
    for (; p && q; p = p->*ax.down, q = q->*ax.down) {
        const double *kp = p->*ax.cross_knot, *kq = q->*ax.cross_knot;
        if (!kp || !kq || !(std::fabs(*kp - *kq) <= KS_tol_knot))
            return 0;
        if (p->Pw && q->Pw) {
            double d2 = 0.0;
            for (int e = 0; e < dim; ++e)
                d2 += (p->Pw[e] - q->Pw[e]) * (p->Pw[e] - q->Pw[e]);
            if (!(d2 <= KS_tol_dist2))
                return 0;
        }
    }
    return !p && !q;
}

// Rational edges must also carry the same weights: B's dropped line would
// otherwise take a's weights and B would change shape next to the joint.
bool weights_meet(ks_surface *a, ks_surface *b, const Axis &ax)
{
    if (!storage(a))
        return true;
    const int dim = a->dim;
    ks_snode *p = last_line_top(a, ax);
    ks_snode *q = first_line_top(b, ax);
    for (; p && q; p = p->*ax.down, q = q->*ax.down)
        if (p->Pw && q->Pw) {
            const double wa = p->Pw[dim], wb = q->Pw[dim];
            if (!(std::fabs(wa - wb) <= KS_tol_dist * std::fmax(1.0, std::fabs(wa))))
                return false;
        }
    return true;
}

// a ends with a full run of mu equal knots along the axis (the lines from
// noden on share noden's value) and b starts with one (the lines up to
// node0 share node0's value, and line 1 has its own).  b's knots at and
// before line 0 are freed by the join, so line 1 must not share them.
bool clamped_at_joint(const ks_surface *a, const ks_surface *b, const Axis &ax)
{
    const int m = a->*ax.degree;
    double *end = a->noden->*ax.knot;
    int count = 0;
    for (ks_snode *n = a->noden; n; n = n->*ax.next, ++count)
        if (n->*ax.knot != end)
            return false;
    if (count != m)
        return false;
    double *start = b->node0->*ax.knot;
    count = 0;
    for (ks_snode *n = b->node0; n; n = n->*ax.prev, ++count)
        if (n->*ax.knot != start)
            return false;
    if (count != m)
        return false;
    const ks_snode *line1 = b->node0->*ax.next;
    return line1 && line1->*ax.knot && line1->*ax.knot != start;
}

bool box_valid(const ks_mmbox *box)
{
    return box && box->min && box->max && box->min[0] <= box->max[0];
}

void free_knot(double *value)
{
    void *mem = value;
    ks_dal_mem(&mem, sizeof(double));
}

void merge_along(ks_surface *a, ks_surface **bp, const Axis &ax, int along_v)
{
    if (!a || !bp || !*bp)
        return;
    ks_surface *b = *bp;
    if (a == b || !edges_meet(a, b, ax) || !weights_meet(a, b, ax) || !clamped_at_joint(a, b, ax))
        return;
    const double x = *(a->noden->*ax.knot);
    const double s = *(b->node0->*ax.knot);
    const double b_end = *(b->noden->*ax.knot);
    if (!std::isfinite(x) || !std::isfinite(s) || !std::isfinite(b_end) || !(b_end > s) ||
        !std::isfinite(x + (b_end - s)))
        return;
    const int m = a->*ax.degree;
    const std::int64_t spans =
        static_cast<std::int64_t>(a->*ax.spans) + b->*ax.spans + m - 1;
    if (spans + 2 * static_cast<std::int64_t>(m) > INT_MAX)
        return;

    // Checks done; from here on nothing fails.
    if (std::fabs(x - s) > KS_tol_knot) {
        if (!ks_srf_prm_ab(b, along_v, x, x + (b_end - s)))
            return;
    } else {
        *(b->node0->*ax.knot) = x;
    }

    const int dimh = KS_SRF_DIMH(b);
    // b's knots on the dropped lines (one value, validated above) and all of
    // its cross knots, which its kept nodes trade for a's.
    ks_snode *b_line0 = ks_grid_line_start(b->node0, ax);
    for (ks_snode *n = b_line0; n; n = n->*ax.up) {
        double *k = n->*ax.cross_knot;
        if (k && !(n->*ax.up && n->*ax.up->*ax.cross_knot == k))
            free_knot(k);
    }
    free_knot(b->node0->*ax.knot);

    ks__srf_adopt_host_blocks(b, a);
    ks_snode *b_noden = b->noden;
    ks_snode *a_line = ks_grid_line_start(to_end(a->noden, ax.next), ax);
    ks_snode *b_line = ks__srf_corner(b); // starts b's first grid line across the axis
    while (a_line && b_line) {
        ks_snode *a_above = a_line->*ax.up;
        ks_snode *b_above = b_line->*ax.up;
        ks_snode *b0 = ks_grid_steps(b_line, ax.next, m - 1);
        ks_snode *b1 = b0->*ax.next;
        a_line->*ax.next = b1;
        b1->*ax.prev = a_line;
        for (ks_snode *n = b1; n; n = n->*ax.next)
            n->*ax.cross_knot = a_line->*ax.cross_knot;
        for (ks_snode *n = b_line; n;) {
            ks_snode *after = n == b0 ? nullptr : n->*ax.next;
            ks__srf_free_Pw(&n->Pw, dimh);
            ks__srf_free_node(&n);
            n = after;
        }
        a_line = a_above;
        b_line = b_above;
    }
    b->node0 = b->noden = b->node = nullptr;

    if (box_valid(a->box) && box_valid(b->box))
        ks_box_box_join(a->box, b->box, a->box, a->dim);
    else
        ks__srf_box_stale(a);
    ks_sub_str_clr(&a->sub);
    ks_delete(reinterpret_cast<ks_ob **>(bp));

    a->noden = b_noden;
    a->*ax.spans = static_cast<int>(spans);
    a->stype = 0;
    a->node = a->node0;
    ks_set_formuv(a);
    ks_set_poleuv(a);
}

// Same dimension, degrees and span counts, and nets that walk together
// node for node.
bool nets_match(const ks_surface *a, const ks_surface *b)
{
    if (!has_grid(a) || !has_grid(b) || a->dim != b->dim || a->mu != b->mu || a->mv != b->mv ||
        a->nu != b->nu || a->nv != b->nv)
        return false;
    ks_snode *ra = a->node0, *rb = b->node0;
    for (; ra && rb; ra = ra->vnext, rb = rb->vnext) {
        ks_snode *p = ra, *q = rb;
        for (; p && q; p = p->unext, q = q->unext)
            if (!p->Pw || !q->Pw)
                return false;
        if (p || q)
            return false;
    }
    return !ra && !rb;
}

} // namespace

extern "C" {

void ks_srf_mrg_u(ks_surface *a, ks_surface **B)
{
    merge_along(a, B, ks_grid_u, 0);
}

void ks_srf_mrg_v(ks_surface *a, ks_surface **B)
{
    merge_along(a, B, ks_grid_v, 1);
}

int ks_srf_srf_chku(ks_surface *a, ks_surface *b)
{
    return edges_meet(a, b, ks_grid_u);
}

int ks_srf_srf_chkv(ks_surface *a, ks_surface *b)
{
    return edges_meet(a, b, ks_grid_v);
}

ks_surface *ks_srf_merge(ks_surface *a, ks_surface *b, int add)
{
    if (!a || !b || !nets_match(a, b))
        return nullptr;
    const int ka = storage(a), kb = storage(b);
    if (ka && kb && ka != kb)
        return nullptr;
    ks_surface *r = ks_srf_copy((ka || !kb) ? a : b, nullptr);
    if (!r)
        return nullptr;
    ks_sub_str_clr(&r->sub);
    const int dim = a->dim;
    ks_snode *ra = a->node0, *rb = b->node0, *rr = r->node0;
    for (; ra && rb && rr; ra = ra->vnext, rb = rb->vnext, rr = rr->vnext)
        for (ks_snode *p = ra, *q = rb, *o = rr; p && q && o; p = p->unext, q = q->unext, o = o->unext) {
            for (int e = 0; e < dim; ++e)
                o->Pw[e] = add ? p->Pw[e] + q->Pw[e] : p->Pw[e] - q->Pw[e];
            if (ka && kb)
                o->Pw[dim] = p->Pw[dim] * q->Pw[dim];
        }
    const int k = storage(r);
    r->ratu = (a->ratu || b->ratu) ? k : 0;
    r->ratv = (a->ratv || b->ratv) ? k : 0;
    if (r->stype < 100)
        r->stype = 0;
    r->node = r->node0;
    ks__srf_box_stale(r);
    ks_set_formuv(r);
    ks_set_poleuv(r);
    return r;
}

int ks_srf_compat(ks_surface **A, ks_surface **B, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!A || !B || !*A || !*B)
        return 0;
    if (*A == *B) {
        *err = 1;
        return -1;
    }
    // Both passes run on copies, so that a failure at any point (memory
    // included) leaves the caller's surfaces as they were; on success the
    // records exchange their contents and keep their identity.
    ks_surface *a = ks_srf_copy(*A, nullptr);
    ks_surface *b = a ? ks_srf_copy(*B, nullptr) : nullptr;
    if (!b) {
        ks_db_srf(&a);
        *err = 1;
        return -1;
    }
    ks_surface *column0[1] = {a}, *column1[1] = {b};
    ks_surface **column[2] = {column0, column1};
    int flag = 0;
    ks_srf_ary_compat(column, 1, 2, -7, &flag);
    if (flag)
        *err = 1;
    ks_surface *row0[2] = {a, b};
    ks_surface **row[1] = {row0};
    flag = 0;
    if (!*err) {
        ks_srf_ary_compat(row, 2, 1, -7, &flag);
        if (flag)
            *err = 2;
    }
    if (!*err && has_grid(a) && has_grid(b)) {
        ks__srf_box_stale(a);
        ks__srf_box_stale(b);
        const double u0 = *a->node0->u, u1 = *a->noden->u, v0 = *a->node0->v, v1 = *a->noden->v;
        if (!ks_srf_chv_lnu(b, u0, u1) || !ks_srf_chv_lnv(b, v0, v1))
            *err = 2;
    } else if (!*err) {
        *err = 2;
    }
    if (*err) {
        ks_db_srf(&a);
        ks_db_srf(&b);
        return -1;
    }
    std::swap(*a, **A);
    ks__srf_swap_host_blocks(a, *A);
    std::swap(*b, **B);
    ks__srf_swap_host_blocks(b, *B);
    ks_db_srf(&a);
    ks_db_srf(&b);
    return 0;
}

void ks_side_srfA_srfB_tan(const double T[3], int sense, int swapA, double *uvA, ks_surface *a,
                           int swapB, double *uvB, ks_surface *b, int *side, int *side2, int *err)
{
    if (side)
        *side = 0;
    if (side2)
        *side2 = 0;
    if (err)
        *err = 0;
    if (!side || !side2 || !err)
        return;
    // The normal curvature, or false when it cannot be had.
    auto curvature = [&](double *uv, int flag, int swap, ks_surface *s, double &k) {
        if (!T || !uv || !s)
            return false;
        int f = 0;
        k = 0.0;
        ks_curva_srf_ns(uv, T, flag, swap, s, &k, &f);
        return f == 0 && std::isfinite(k);
    };
    auto classify = [&](double x) {
        if (std::fabs(x) < KS_tol_dist)
            return sense > 0 ? 3 : -3;
        return x > 0 ? -2 : 2;
    };
    double kA = 0.0, kB = 0.0;
    const int flagB = sense <= 0 ? 1 : 0;
    if (!curvature(uvA, 0, swapA, a, kA)) {
        *err = 1;
        return;
    }
    if (!curvature(uvB, flagB, swapB, b, kB)) {
        *err = 2;
        return;
    }
    *side = classify(sense > 0 ? kB - kA : kB + kA);
    const bool onA = ks_q_srf_at_knotu(uvA[0], a) || ks_q_srf_at_knotv(uvA[1], a);
    if (onA && !curvature(uvA, 1, swapA, a, kA)) {
        *err = 1;
        return;
    }
    const bool onB = ks_q_srf_at_knotu(uvB[0], b) || ks_q_srf_at_knotv(uvB[1], b);
    if (onB && !curvature(uvB, 1 - flagB, swapB, b, kB)) {
        *err = 2;
        return;
    }
    *side2 = classify(sense > 0 ? kB - kA : kB + kA);
}

} // extern "C"
