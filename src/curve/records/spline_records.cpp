/*
 * Copies splines and moves their contents, walks their chains of knot nodes, rescales weighted
 * control points, and adds or removes a coordinate on splines and whole curves. The dimension
 * changes work in two stages: prepare allocates the new points and box into a reshape record, then
 * commit fills them from the old ones and swaps them in. For a curve, reshape_ring prepares the
 * whole ring before the first commit, so a refused allocation changes no spline. Control points
 * are looked for from node0 on, while further knots can hang before node0 and after noden.
 */
#include "curve/records/spline_records.h"

#include <cmath>
#include <cstring>
#include <new>

#include "curve/procedural/procedural_spline.h"
#include "eval/curve_eval.h"
#include "eval/knot_chain_internal.h"
#include "object/model/attributes.h"
#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/curve/curve_predicates.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/model/node_storage_internal.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"

namespace {

using ks::free_point;
using ks::new_point;
using ks::point_bytes;

ks_ob *as_ob(ks_spline *bs) { return reinterpret_cast<ks_ob *>(bs); }

bool finite_values(const double *X, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(X[i]))
            return false;
    return true;
}

// A box record can exist without its corner arrays, so this is asked before corners are read.
bool has_arrays(const ks_mmbox *box) { return box && box->min && box->max; }

// ---------------------------------------------------------- reshaping points

// New storage for every control point of a spline, made before anything is
// changed so that a refused allocation leaves the spline as it was.  The
// new points and the new box are filled by commit(), which cannot fail.
struct reshape {
    ks_spline *bs = nullptr;
    // Each entry belongs to this record until commit hands it to a node and nulls the slot.
    double **points = nullptr; // one per node from node0 on with a point
    size_t count = 0;
    int new_dimh = 0;
    ks_mmbox *box = nullptr; // the replacement box, when there is one
    bool drop_box = false;   // the old box goes without a replacement

    void release()
    {
        // Works on a half-filled array as well, because prepare nulls all entries before it
        // allocates the first point.
        if (points) {
            for (size_t i = 0; i < count; ++i)
                free_point(&points[i], new_dimh);
            void *mem = points;
            ks_dal_mem(&mem, count * sizeof(double *));
            points = nullptr;
        }
        // The replacement box has the dimension bs will get, worked out from its present one. With
        // dim 3, dimh 4 and new_dimh 5 that is 3 + 1 = 4. This holds only while bs->dim is still
        // the old value, that is, before commit.
        ks_db_mmbox(&box, bs ? bs->dim + (new_dimh - KS_BS_DIMH(bs)) : 0);
    }
};

size_t count_points(const ks_spline *bs)
{
    // Nodes without a point are not counted; commit skips the same nodes, which keeps entry i
    // matched to its node.
    size_t count = 0;
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw)
            ++count;
    return count;
}

// Allocates the storage; delta is the change of dim (+1 or -1).  box_kind
// 1 gives a replacement box of the new dimension, 0 drops the old box, -1
// leaves it alone (no box).
bool prepare(ks_spline *bs, int delta, int box_kind, reshape &r)
{
    r.bs = bs;
    r.count = count_points(bs);
    // The weight, if there is one, stays, so the stored size changes by the same delta as the
    // dimension.
    r.new_dimh = KS_BS_DIMH(bs) + delta;
    r.drop_box = box_kind == 0;
    if (r.count) {
        r.points = static_cast<double **>(ks_al_mem(r.count * sizeof(double *)));
        if (!r.points)
            return false;
        for (size_t i = 0; i < r.count; ++i)
            r.points[i] = nullptr;
        for (size_t i = 0; i < r.count; ++i) {
            r.points[i] = new_point(r.new_dimh, nullptr);
            if (!r.points[i]) {
                r.release();
                return false;
            }
        }
    }
    if (box_kind == 1) {
        r.box = ks_bld_mmbox(bs->dim + delta);
        if (!r.box) {
            r.release();
            return false;
        }
    }
    return true;
}

// Fills each new point from the old one with fill(old, new), frees the old
// points and takes the new ones; then the box.  fill_box(old, new) fills
// the replacement box.
template <class Fill, class FillBox> void commit(reshape &r, Fill fill, FillBox fill_box)
{
    ks_spline *bs = r.bs;
    // Taken now because the old points must be freed with their old size, and bs->dim changes at
    // the end.
    const int old_dimh = KS_BS_DIMH(bs);
    size_t i = 0;
    for (ks_cnode *c = bs->node0; c && i < r.count; c = c->next) {
        if (!c->Pw)
            continue;
        // The old point is still needed as the source, so it is freed only after the new one is
        // filled.
        fill(c->Pw, r.points[i]);
        free_point(&c->Pw, old_dimh);
        c->Pw = r.points[i];
        r.points[i++] = nullptr;
    }
    if (r.points) {
        void *mem = r.points;
        ks_dal_mem(&mem, r.count * sizeof(double *));
        r.points = nullptr;
    }
    if (r.box) {
        // The old corners are read before they are freed, and the old box is freed while bs->dim
        // still gives its size.
        fill_box(bs->box, r.box);
        ks_db_mmbox(&bs->box, bs->dim);
        bs->box = r.box;
        r.box = nullptr;
    } else if (r.drop_box) {
        ks_db_mmbox(&bs->box, bs->dim);
    }
    // The dimension changes last, since the frees above depend on the old one. The difference in
    // stored size equals that in dim because rat is not altered.
    bs->dim += r.new_dimh - old_dimh;
    ks_sub_str_clr(&bs->sub);
}

// Box kinds of the two directions: dim up extends a box with
// max[0] > min[0] and frees any other; dim down rebuilds any box it can.
int up_box_kind(const ks_mmbox *box)
{
    if (!box)
        return -1;
    // For min[0] = max[0] = 5 the answer is 0 and the box is dropped, whereas down_box_kind would
    // have it rebuilt.
    return has_arrays(box) && box->max[0] > box->min[0] ? 1 : 0;
}

int down_box_kind(const ks_mmbox *box)
{
    if (!box)
        return -1;
    return has_arrays(box) ? 1 : 0;
}

void fill_up(const double *old, double *out, int dim, int rat, double value)
{
    // The new coordinate goes in front of the weight, which moves up by one place. In dimension 2,
    // (1, 2) with weight 0.5 and value 7 becomes (1, 2, 7) with weight 0.5.
    std::memcpy(out, old, point_bytes(dim));
    out[dim] = value;
    if (rat)
        out[dim + 1] = old[dim];
}

void fill_down(const double *old, double *out, int dimh_old, int k)
{
    // Callers keep k below the dimension, so the weight is never the value left out. With k = 1,
    // (1, 2, 3) and weight 0.5 become (1, 3) and weight 0.5.
    for (int i = 0, j = 0; i < dimh_old; ++i)
        if (i != k)
            out[j++] = old[i];
}

void box_up(const ks_mmbox *old, ks_mmbox *out, int dim, double value)
{
    std::memcpy(out->min, old->min, point_bytes(dim));
    std::memcpy(out->max, old->max, point_bytes(dim));
    // Every point gets the same new coordinate, so the box has no thickness in that direction.
    out->min[dim] = value;
    out->max[dim] = value;
}

void box_down(const ks_mmbox *old, ks_mmbox *out, int dim, int k)
{
    // Corners carry no weight, so dim is passed here where the points use dimh.
    fill_down(old->min, out->min, dim, k);
    fill_down(old->max, out->max, dim, k);
}

// The splines of a curve's ring, first to last; f(spline) answers false to
// stop.
template <class F> void each_spline(ks_curve *crv, F f)
{
    // The next link is read after f has run, so f must leave the spline and its links in place. A
    // curve without splines gets no call.
    ks_spline *s = crv->bs0;
    while (s) {
        if (!f(s))
            return;
        s = s->next;
        if (s == crv->bs0)
            return;
    }
}

// Reshapes every spline of the ring, or none: all storage is made first.
template <class Prepare, class Commit> int reshape_ring(ks_curve *crv, Prepare prep, Commit done)
{
    // The ring is walked once to count and once to prepare; nothing in it changes until every plan
    // is made. An empty ring is a success with nothing to do.
    size_t n = 0;
    each_spline(crv, [&](ks_spline *) {
        ++n;
        return true;
    });
    if (n == 0)
        return 0;
    auto *plans = static_cast<reshape *>(ks_al_mem(n * sizeof(reshape)));
    if (!plans)
        return 1;
    // The memory comes raw from the allocator, so each record is constructed in place to get its
    // null pointers before prepare or release looks at them.
    for (size_t i = 0; i < n; ++i)
        new (&plans[i]) reshape();
    size_t made = 0;
    bool ok = true;
    each_spline(crv, [&](ks_spline *s) {
        // The test against n keeps the walk inside the plans array. A prepare that fails has
        // already released its own storage and is not counted in made.
        if (made == n || !prep(s, plans[made])) {
            ok = false;
            return false;
        }
        ++made;
        return true;
    });
    if (ok && made != n)
        ok = false;
    // From here nothing can fail: either all plans are carried out, or the finished ones are
    // released and the splines stay as they were.
    if (ok)
        for (size_t i = 0; i < n; ++i)
            done(plans[i]);
    else
        for (size_t i = 0; i < made; ++i)
            plans[i].release();
    void *mem = plans;
    ks_dal_mem(&mem, n * sizeof(reshape));
    return ok ? 0 : 1;
}

// Every stored value of the spline's control points is finite.
bool finite_points(const ks_spline *bs)
{
    const int dimh = KS_BS_DIMH(bs);
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw && !finite_values(c->Pw, dimh))
            return false;
    return true;
}

// The weight of the spline's homogeneous point at the start of its domain.
bool start_weight(ks_spline *bs, double *w)
{
    // When this test holds, the weight is read directly from the first control point; otherwise
    // the spline has to be evaluated at its start.
    if (ks_q_bs_msek(bs, 0)) {
        *w = bs->node0->Pw[bs->dim];
        return true;
    }
    if (!bs->node0->t)
        return false;
    ks::scratch<10> H(bs->dim + 1);
    if (!H)
        return false;
    ks_cpoint cell = {nullptr, nullptr, H.get()};
    // The evaluation is meant for the first span, so the current node is set to node0 and put back
    // afterwards, whether the evaluation succeeded or not.
    ks_cnode *keep = bs->node;
    bs->node = bs->node0;
    const int r = ks_eval_hspan(*bs->node0->t, 0, bs, &cell);
    bs->node = keep;
    if (r < 0)
        return false;
    *w = H.get()[bs->dim];
    return true;
}

} // namespace

extern "C" {

// ---------------------------------------------------------- copies and moves

ks_spline *ks_bs_copy(ks_spline *bs, ks_spline *next, ks_spline *prev)
{
    if (!bs || !bs->node0)
        return nullptr;
    // Asked before the copy is built, so that the new spline is created with the form already
    // known.
    const int form = ks_get_form_bs(bs);
    ks_spline *dst = ks_bld_bs(bs->dim, next, prev, bs->ctype, bs->m, bs->n, bs->rat, form);
    if (!dst)
        return nullptr;
    bool ok = true;
    if (bs->box) {
        dst->box = ks_bld_mmbox(bs->dim);
        ok = dst->box != nullptr;
        // A box record without corner arrays gives the copy a box record too, but no corners are
        // copied.
        if (ok && has_arrays(bs->box))
            ks_box_copy(bs->box, dst->box, bs->dim);
    }
    // A copy is whole or nothing: a refused knot or box is no copy.
    if (!ok || !ks::knots::dup_knots(bs, dst)) {
        ks_db_bs(&dst); // also takes it out of the ring again
        return nullptr;
    }
    // Both chains are walked in step from node0, and the stored size includes the weight.
    const size_t bytes = point_bytes(KS_BS_DIMH(bs));
    const ks_cnode *s = bs->node0;
    for (ks_cnode *d = dst->node0; s && d; s = s->next, d = d->next)
        if (s->Pw && d->Pw)
            std::memcpy(d->Pw, s->Pw, bytes);
    // The copy starts with its first span as the current one, whatever the current node of bs is.
    dst->node = dst->node0;
    return dst;
}

ks_spline *ks_Bez_copy(ks_spline *bez, ks_spline *out)
{
    if (!bez || bez->n != 1 || bez->m < 1 || !bez->node0 || !bez->noden || !bez->node0->t ||
        !bez->noden->t)
        return nullptr;
    const int dimh = KS_BS_DIMH(bez);
    // Remembers who owns out: on a later failure only a piece fetched here goes back to the pool.
    const bool pooled = out == nullptr;
    if (pooled) {
        out = ks_Bez_get(bez->m, bez->rat, bez->ctype, bez->dim);
        if (!out)
            return nullptr;
        // A source without a box must not yield a copy that has one, so the box of the fetched
        // piece is given back.
        if (!bez->box)
            ks_ret_box(&out->box, out->dim);
    } else {
        // The control points are copied into out's storage: it must be a
        // one-span spline of the same degree with points of the same size.
        if (out == bez || out->m != bez->m || out->n != 1 || KS_BS_DIMH(out) != dimh ||
            !out->node0 || !out->noden || !out->node0->t || !out->noden->t)
            return nullptr;
        if (out->box && out->dim != bez->dim)
            ks_db_mmbox(&out->box, out->dim); // corners of the wrong size
        // Equal point sizes do not mean equal kinds: a rational piece of dimension 3 and a
        // non-rational one of dimension 4 both store 4 values. These fields therefore follow bez,
        // after the old box was freed with out's own dimension.
        out->rat = bez->rat;
        out->dim = bez->dim;
        out->ctype = bez->ctype;
        ks_sub_str_clr(&out->sub);
    }
    out->form = bez->form;
    out->node = out->node0;
    *out->node0->t = *bez->node0->t;
    *out->noden->t = *bez->noden->t;
    const size_t bytes = point_bytes(dimh);
    const ks_cnode *s = bez->node0;
    ks_cnode *d = out->node0;
    // A piece of degree m has m + 1 control points, so a cubic copies 4.
    for (int i = 0; i <= bez->m && s && d; ++i, s = s->next, d = d->next)
        if (s->Pw && d->Pw)
            std::memcpy(d->Pw, s->Pw, bytes);
    if (has_arrays(bez->box) && has_arrays(out->box))
        ks_box_copy(bez->box, out->box, bez->dim);
    // By now a spline passed in as out has already been overwritten. On failure it stays with the
    // caller in that state, and only the null answer tells.
    if (ks_q_bs_prc(bez) && ks_bs_copy_prc(bez, out, 0) != 0) {
        // Without its evaluator the copy would be another curve.
        if (pooled)
            ks_Bez_ret(&out);
        return nullptr;
    }
    return out;
}

void ks_bs_transfer(ks_spline *dst, ks_spline **src)
{
    // A spline moved onto itself would have its own nodes freed below, so that case is turned
    // away.
    if (!dst || !src || !*src || *src == dst)
        return;
    ks_spline *s = *src;
    // The old contents go first, while dim and rat still describe the size of dst's own points and
    // box.
    ks_db_cnd_l(&dst->node0, KS_BS_DIMH(dst));
    ks_db_mmbox(&dst->box, dst->dim);
    ks_sub_str_clr(&dst->sub);
    dst->ctype = s->ctype;
    dst->dim = s->dim;
    dst->m = s->m;
    dst->n = s->n;
    dst->rat = s->rat;
    // Asked while s still has its nodes and box, from which an unknown form is computed.
    dst->form = ks_get_form_bs(s);
    dst->node0 = s->node0;
    dst->noden = s->noden;
    dst->node = s->node;
    dst->box = s->box;
    // dst owns the chain and the box now. The pointers are cleared so that deleting the source
    // does not free them as well. The ring links of dst are not touched.
    s->node0 = nullptr;
    s->noden = nullptr;
    s->node = nullptr;
    s->box = nullptr;
    ks_delete(reinterpret_cast<ks_ob **>(src));
}

// ---------------------------------------------------------- knot-node walking

ks_cnode *ks_cnd_bs_right(const ks_spline *bs)
{
    if (!bs)
        return nullptr;
    // Starting at noden saves walking the whole chain; only the knots after the end of the domain
    // are left to pass.
    ks_cnode *c = bs->noden ? bs->noden : bs->node0;
    while (c && c->next)
        c = c->next;
    return c;
}

ks_cnode *ks_cnd_bs_left(const ks_spline *bs)
{
    if (!bs)
        return nullptr;
    ks_cnode *c = bs->node0;
    while (c && c->prev)
        c = c->prev;
    return c;
}

int ks_cnd_bs_next(ks_spline *bs, ks_cnode **cursor, int mode)
{
    if (!bs)
        return 0;
    // Without a cursor the spline's own current node is moved. Whenever the answer is 0 the node
    // stays where it was.
    ks_cnode **at = cursor ? cursor : &bs->node;
    ks_cnode *c = *at;
    if (!c)
        return 0;
    switch (mode) {
    case 1:
    case 3:
        if (c == bs->noden && mode == 3)
            return 0;
        if (!c->next)
            return 0;
        // Modes 1 and 3 differ at the end of the domain: 1 stops on the node before noden, while 3
        // steps onto noden and stops there at the next call.
        if (c->next == bs->noden) {
            if (mode == 1)
                return 0;
            *at = bs->noden;
            return 1;
        }
        c = c->next;
        // Goes on to the last node of a multiple knot, where the next non-empty span starts. With
        // knots 0, 1, 1, 2 the step from 0 lands on the second 1.
        while (c->next && c->next->t == c->t)
            c = c->next;
        *at = c;
        return 1;
    case 2:
        if (!c->next)
            return 0;
        *at = c->next;
        return 1;
    case -1: {
        if (c == bs->node0 || !c->prev)
            return 0;
        ks_cnode *p = c->prev;
        // Skips nodes that share their knot with the next one, as these start empty spans. With
        // knots 0, 1, 1, 2, going back from 2 gives the second 1, and from there 0. The walk does
        // not pass node0.
        while (p != bs->node0 && p->prev && p->t == p->next->t)
            p = p->prev;
        *at = p;
        return 1;
    }
    // Modes 2, -2 and -3 move by a single node, without regard to multiple knots or to the ends of
    // the domain.
    case -2:
    case -3:
        if (!c->prev)
            return 0;
        *at = c->prev;
        return 1;
    default:
        return 0;
    }
}

// ------------------------------------------------------- control-point forms

void ks_cpt_hom_real(int mode, ks_cpoint *cp, int count, int index)
{
    if (index < 0)
        return;
    // All points are checked before the first is changed, so a value that is not finite leaves the
    // whole list as it was.
    int i = 0;
    for (ks_cpoint *c = cp; c && i < count; c = c->next, ++i)
        if (c->P && !finite_values(c->P, index + 1))
            return;
    i = 0;
    for (ks_cpoint *c = cp; c && i < count; c = c->next, ++i) {
        if (!c->P)
            continue;
        const double w = c->P[index];
        // A weight of 0 cannot be divided by, and a weight of 1 would change nothing.
        if (w == 0.0 || w == 1.0)
            continue;
        // index is the place of the weight and so also the number of coordinates before it. For
        // (3, 4) with weight 2, mode 1 gives (6, 8) and any other mode (1.5, 2); the weight itself
        // stays.
        for (int j = 0; j < index; ++j)
            c->P[j] = mode == 1 ? c->P[j] * w : c->P[j] / w;
    }
}

void ks_bs_nrm_wts(ks_spline *bs)
{
    if (!bs || !bs->rat || !finite_points(bs))
        return;
    double sum = 0.0;
    double count = 0.0;
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw) {
            sum += std::fabs(c->Pw[bs->dim]);
            count += 1.0;
        }
    // With weights that are all zero, or a sum that overflows, there is no usable factor and the
    // spline is left alone.
    if (!(sum > 0.0) || !std::isfinite(sum))
        return;
    // The factor brings the mean absolute weight to 1: weights 1 and 3 give 2 / 4 = 0.5 and become
    // 0.5 and 1.5.
    const double s = count / sum;
    // With rat -1 the coordinates are scaled along with the weight, so their ratio to it stays the
    // same: (2, 4) with weight 2 and factor 0.5 becomes (1, 2) with weight 1. Otherwise only the
    // weight is scaled.
    const int first = bs->rat == -1 ? 0 : bs->dim;
    for (ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw)
            for (int i = first; i <= bs->dim; ++i)
                c->Pw[i] *= s;
}

// --------------------------------------------------------------------- flags

int ks_set_flags_bs(ks_spline *bs)
{
    if (!bs)
        return 0;
    // The line test comes first because a one-span spline of degree 1 could also pass as a Bezier
    // piece.
    if (!bs->rat && bs->m == 1 && bs->n == 1)
        bs->ctype = KS_LINE;
    else if (ks_q_Bez(bs))
        bs->ctype = KS_BEZIER;
    else
        bs->ctype = KS_CTYPE_NONE;
    int result = 0;
    if (bs->rat && bs->node0) {
        double w = 0.0;
        if (!start_weight(bs, &w)) {
            // The type set above stays even when the weight could not be found; the answer 1
            // reports only that the sign was not checked.
            result = 1;
        } else if (w < 0.0) {
            // Only the sign of the start weight decides, and then every weight is negated. With
            // rat -1 the coordinates are negated too, which keeps the ratios: (-2, -4) with weight
            // -2 becomes (2, 4) with weight 2.
            const int first = bs->rat == -1 ? 0 : bs->dim;
            for (ks_cnode *c = bs->node0; c; c = c->next)
                if (c->Pw)
                    for (int i = first; i <= bs->dim; ++i)
                        c->Pw[i] = -c->Pw[i];
        }
    }
    bs->node = bs->node0;
    return result;
}

// ----------------------------------------------------------------- dimension

int ks_bs_dim_up(ks_spline *bs, double value)
{
    if (!bs || !std::isfinite(value) || bs->dim < 1)
        return 1;
    reshape r;
    // A refusal here returns with the spline unchanged, since prepare only allocates.
    if (!prepare(bs, 1, up_box_kind(bs->box), r))
        return 1;
    const int dim = bs->dim, rat = bs->rat;
    commit(
        r, [&](const double *o, double *n) { fill_up(o, n, dim, rat, value); },
        [&](const ks_mmbox *o, ks_mmbox *n) { box_up(o, n, dim, value); });
    return 0;
}

int ks_bs_dim_down(ks_spline *bs, int k)
{
    // k may name a coordinate but not the weight, and at least one coordinate has to remain.
    if (!bs || bs->dim < 2 || k < 0 || k >= bs->dim)
        return 1;
    reshape r;
    if (!prepare(bs, -1, down_box_kind(bs->box), r))
        return 1;
    const int dim = bs->dim, dimh = KS_BS_DIMH(bs);
    commit(
        r, [&](const double *o, double *n) { fill_down(o, n, dimh, k); },
        [&](const ks_mmbox *o, ks_mmbox *n) { box_down(o, n, dim, k); });
    return 0;
}

int ks_crv_dim_up(ks_curve *crv, double value)
{
    if (!crv || !std::isfinite(value) || crv->dim < 1)
        return 1;
    // Every spline is checked before any storage is made, so an unsuitable one refuses the whole
    // curve unchanged.
    bool fit = true;
    each_spline(crv, [&](ks_spline *s) {
        fit = fit && s->dim >= 1;
        return fit;
    });
    if (!fit)
        return 1;
    const int kind = up_box_kind(crv->box);
    // The curve's own box is allocated before the ring is reshaped. Were it refused afterwards,
    // the splines would already have the new dimension and the curve the old one.
    ks_mmbox *box = kind == 1 ? ks_bld_mmbox(crv->dim + 1) : nullptr;
    if (kind == 1 && !box)
        return 1;
    const int r = reshape_ring(
        crv, [&](ks_spline *s, reshape &p) { return prepare(s, 1, up_box_kind(s->box), p); },
        [&](reshape &p) {
            const int dim = p.bs->dim, rat = p.bs->rat;
            commit(
                p, [&](const double *o, double *n) { fill_up(o, n, dim, rat, value); },
                [&](const ks_mmbox *o, ks_mmbox *n) { box_up(o, n, dim, value); });
        });
    if (r != 0) {
        ks_db_mmbox(&box, crv->dim + 1);
        return 1;
    }
    // The old corners are read before the box is freed, and crv->dim is raised only after both
    // steps because it gives their size.
    if (box)
        box_up(crv->box, box, crv->dim, value);
    if (kind != -1)
        ks_db_mmbox(&crv->box, crv->dim);
    // When the old box was dropped without a replacement, or there was none, box is null and the
    // curve is left without one.
    crv->box = box;
    crv->dim += 1;
    return 0;
}

int ks_crv_dim_down(ks_curve *crv, int k)
{
    if (!crv || crv->dim < 2 || k < 0 || k >= crv->dim)
        return 1;
    bool fit = true;
    each_spline(crv, [&](ks_spline *s) {
        // Each spline has its own dimension, so k must fit every one of them and not just the
        // curve.
        fit = fit && s->dim >= 2 && k < s->dim;
        return fit;
    });
    if (!fit)
        return 1;
    const int kind = down_box_kind(crv->box);
    ks_mmbox *box = kind == 1 ? ks_bld_mmbox(crv->dim - 1) : nullptr;
    if (kind == 1 && !box)
        return 1;
    const int r = reshape_ring(
        crv, [&](ks_spline *s, reshape &p) { return prepare(s, -1, down_box_kind(s->box), p); },
        [&](reshape &p) {
            const int dim = p.bs->dim, dimh = KS_BS_DIMH(p.bs);
            commit(
                p, [&](const double *o, double *n) { fill_down(o, n, dimh, k); },
                [&](const ks_mmbox *o, ks_mmbox *n) { box_down(o, n, dim, k); });
        });
    // The ring released its own storage on failure; only the box made here is left to free, with
    // the size it was built with.
    if (r != 0) {
        ks_db_mmbox(&box, crv->dim - 1);
        return 1;
    }
    if (box)
        box_down(crv->box, box, crv->dim, k);
    if (kind != -1)
        ks_db_mmbox(&crv->box, crv->dim);
    crv->box = box;
    crv->dim -= 1;
    return 0;
}

// -------------------------------------------------------------- joining ends

void ks_bs_align(ks_spline *A, ks_spline *B)
{
    if (!A || !B)
        return;
    // The last node of A's whole chain meets the first control point of B.
    ks_cnode *a = ks_cnd_bs_right(A);
    ks_cnode *b = B->node0;
    if (!a || !b || !a->Pw || !b->Pw)
        return;
    // Splines of different dimension are joined in the coordinates both have. With equal
    // dimensions the weights are not averaged. End values 1.0 and 1.2 both become 1.1.
    const int dim = A->dim < B->dim ? A->dim : B->dim;
    for (int i = 0; i < dim; ++i) {
        const double mid = 0.5 * (a->Pw[i] + b->Pw[i]);
        a->Pw[i] = mid;
        b->Pw[i] = mid;
    }
    // Boxes, sub and form were worked out from the old end points, so they are dropped on both
    // splines; -2 has the form computed again when next asked for.
    ks_boxdel(as_ob(A));
    ks_boxdel(as_ob(B));
    ks_sub_str_clr(&A->sub);
    ks_sub_str_clr(&B->sub);
    A->form = -2;
    B->form = -2;
}

} // extern "C"
