// Class KS_SPLINE: the cached box of a spline, and the box of a rational
// Bezier whose weights may change sign.
#include <cstring>

#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/model/node_storage_internal.h"
#include "core/scratch_internal.h"
#include "object/spline/spline_class.h"
#include "object/spline/spline_class_internal.h"
#include "object/spline/spline_record.h"
#include "object/model/layer_operations.h"

namespace {

using ks::mark_box_stale;
using ks::point_bytes;

int g_rat_box_depth = 0;

int rat_Bez_box(int p, int a, double **W, double *min, double *max)
{
    if (g_rat_box_depth >= 64)
        return -2;
    const double w0 = W[0][a], wp = W[p][a];
    if (w0 * wp <= 0.0)
        return -1;
    ks::widen_box(min, max, W[0], w0, a, true);
    int j = 1;
    for (; j <= p; ++j) {
        const double wj = W[j][a];
        if (wj == 0.0 || (wj > 0.0) != (w0 > 0.0))
            break;
        ks::widen_box(min, max, W[j], wj, a, false);
    }
    if (j > p)
        return 0;

    // A weight changes sign: split at the middle and box the halves.
    const int stride = a + 1;
    const int pts = 2 * p + 1;
    ks::scratch<64> work(pts * stride + 2 * a);
    ks::scratch<64> tri((p + 1) * stride);
    if (!work || !tri)
        return -1;
    double *tri_pts = tri.get();
    for (int i = 0; i <= p; ++i)
        std::memcpy(tri_pts + i * stride, W[i], point_bytes(stride));
    double *out = work.get();
    // de Casteljau halving: left half is the first column, right half the diagonal.
    std::memcpy(out, tri_pts, point_bytes(stride));
    std::memcpy(out + 2 * p * stride, tri_pts + p * stride, point_bytes(stride));
    for (int level = 1; level <= p; ++level) {
        for (int i = 0; i + level <= p; ++i)
            for (int c = 0; c < stride; ++c)
                tri_pts[i * stride + c] = 0.5 * (tri_pts[i * stride + c] + tri_pts[(i + 1) * stride + c]);
        std::memcpy(out + level * stride, tri_pts, point_bytes(stride));
        std::memcpy(out + (2 * p - level) * stride, tri_pts + (p - level) * stride, point_bytes(stride));
    }
    ks::scratch<64> rows_mem(2 * (p + 1));
    (void)rows_mem;
    double *left[KS_BS_MAX_DEGREE + 1];
    double *right[KS_BS_MAX_DEGREE + 1];
    if (p > KS_BS_MAX_DEGREE)
        return -1;
    for (int i = 0; i <= p; ++i) {
        left[i] = out + i * stride;
        right[i] = out + (p + i) * stride;
    }
    double *rmin = out + pts * stride;
    double *rmax = rmin + a;
    ++g_rat_box_depth;
    int r = rat_Bez_box(p, a, left, min, max);
    if (r == 0)
        r = rat_Bez_box(p, a, right, rmin, rmax);
    --g_rat_box_depth;
    if (r != 0) {
        min[0] = 1.0;
        max[0] = -1.0;
        return r;
    }
    for (int i = 0; i < a; ++i) {
        if (rmin[i] < min[i])
            min[i] = rmin[i];
        if (rmax[i] > max[i])
            max[i] = rmax[i];
    }
    return 0;
}

// Divisions made to box splines with non-positive weights: the division
// itself asks for a box (to tell periodic splines), which must not divide
// again, and pieces that still hold a bad weight divide at most this deep.
bool g_in_division = false;
int g_division_depth = 0;
constexpr int kMaxDivisionDepth = 16;

ks_mmbox *rational_span_box(ks_spline *bs, ks_mmbox *box);

ks_mmbox *box_nonpositive_weights(ks_spline *bs, const ks_cnode *bad)
{
    ks_mmbox *box = bs->box;
    if (g_in_division || g_division_depth >= kMaxDivisionDepth) {
        mark_box_stale(box);
        return nullptr;
    }
    struct depth_guard {
        depth_guard() { ++g_division_depth; }
        ~depth_guard() { --g_division_depth; }
    } guard;
    if (bs->n != 1) {
        // Box the two pieces either side of the bad weight.
        double t = *bad->t;
        const double a = *bs->node0->t, b = *bs->noden->t;
        if (!(t > a && t < b))
            t = *bs->node0->next->t;
        auto *copy = static_cast<ks_spline *>(ks_copy(bs));
        g_in_division = true;
        ks_spline *before = copy ? ks__layer_operations()->ks_bs_div(copy, t) : nullptr;
        g_in_division = false;
        ks_mmbox *b1 = before && before != copy ? ks_box(before) : nullptr;
        ks_mmbox *b2 = b1 ? ks_box(copy) : nullptr;
        if (b1 && b2)
            ks_box_box_join(b1, b2, box, bs->dim);
        else
            mark_box_stale(box);
        if (before && before != copy)
            ks_db_bs(&before);
        ks_db_bs(&copy);
        return b1 && b2 ? box : nullptr;
    }
    if (ks_q_Bez(bs))
        return rational_span_box(bs, box);
    // The span as a Bezier: a copy with both ends clamped.
    auto *copy = static_cast<ks_spline *>(ks_copy(bs));
    ks_mmbox *result = nullptr;
    g_in_division = true;
    const bool clamped = copy && ks__layer_operations()->ks_bs_mek(copy, 0) == 0 && ks_q_Bez(copy);
    g_in_division = false;
    if (clamped)
        result = rational_span_box(copy, box);
    else
        mark_box_stale(box);
    ks_db_bs(&copy);
    return result;
}

// The rational Bezier box of a one-span clamped spline, into box.
ks_mmbox *rational_span_box(ks_spline *bs, ks_mmbox *box)
{
    double *W[KS_BS_MAX_DEGREE + 1];
    if (bs->m > KS_BS_MAX_DEGREE)
        return nullptr;
    const ks_cnode *c = bs->node0;
    for (int i = 0; i <= bs->m; ++i, c = c->next) {
        if (!c || !c->Pw)
            return nullptr;
        W[i] = c->Pw;
    }
    if (rat_Bez_box(bs->m, bs->dim, W, box->min, box->max) != 0) {
        mark_box_stale(box);
        return nullptr;
    }
    return box;
}

} // namespace

namespace ks {

ks_mmbox *bs_box(ks_ob *ob)
{
    ks_spline *bs = as_bs(ob);
    if (bs->dim < 1)
        return nullptr;
    if (bs->box && !box_stale(bs->box))
        return bs->box;
    // A procedural spline is boxed from its exact curve, whatever form its
    // coefficients are labelled with (the power-form iso-curves of procedural
    // surfaces carry a power type); only plain power coefficients, which are
    // no control points, have no box.
    const bool prc = ks__layer_operations()->ks_q_bs_prc(bs) != 0;
    if (!prc && (bs->ctype == KS_POWER || bs->ctype == KS_POWER01 || bs->ctype == KS_POWER_STD))
        return nullptr;
    if (!bs->box) {
        bs->box = ks_bld_mmbox(bs->dim);
        if (!bs->box)
            return nullptr;
    }
    if (prc)
        return ks__layer_operations()->ks_bs_box_prc(bs, 0, bs->box) == 0 ? bs->box : nullptr;
    if (!bs->node0)
        return nullptr;
    if (bs->rat == -1) {
        for (const ks_cnode *c = bs->node0; c; c = c->next)
            if (c->Pw && !(c->Pw[bs->dim] > 0.0))
                return box_nonpositive_weights(bs, c);
    }
    bool first = true;
    double *min = bs->box->min, *max = bs->box->max;
    int count = 0;
    for (const ks_cnode *c = bs->node0; c && count < bs->n + bs->m; c = c->next, ++count) {
        if (!c->Pw)
            continue;
        const double w = bs->rat == -1 ? c->Pw[bs->dim] : 1.0;
        ks::widen_box(min, max, c->Pw, w, bs->dim, first);
        first = false;
    }
    if (first)
        return nullptr;
    return bs->box;
}

int bs_boxdel(ks_ob *ob)
{
    mark_box_stale(as_bs(ob)->box);
    return 0;
}

int bs_box_get(ks_ob *ob, double *min, double *max)
{
    return ks::copy_box_out(ob, as_bs(ob)->dim, min, max);
}

int bs_box_set(ks_ob *ob, const double *min, const double *max)
{
    ks_spline *bs = as_bs(ob);
    return ks::copy_box_in(&bs->box, bs->dim, min, max);
}

} // namespace ks

extern "C" {

int ks_box_rat_Bez(int p, int a, double **W, double *min, double *max)
{
    if (p < 0 || a < 1 || !W || !min || !max || p > KS_BS_MAX_DEGREE)
        return -1;
    return rat_Bez_box(p, a, W, min, max);
}

} // extern "C"
