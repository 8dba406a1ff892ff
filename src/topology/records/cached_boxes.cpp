// Noting the boxes a shell's objects cache and putting them back as they
// were.
#include "topology/records/cached_boxes_internal.h"

#include "object/curve/curve_record.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_ring_internal.h"

namespace ks {

cached_boxes::cached_boxes(ks_shell *A, ks_shell *B)
{
    if (!note_shell(A) || (B != A && !note_shell(B))) {
        slots_.release();
        ok_ = false;
    }
}

cached_boxes::~cached_boxes() { put_back(); }

void cached_boxes::forget() { slots_.release(); }

bool cached_boxes::note(ks_mmbox **slot, int dim)
{
    slot_was w{slot, dim, false, {0, 0, 0, 0}, {0, 0, 0, 0}};
    const ks_mmbox *box = *slot;
    w.had = box != nullptr;
    if (box && box->min && box->max && dim > 0 && dim <= kMaxDim)
        for (int k = 0; k < dim; ++k) {
            w.min[k] = box->min[k];
            w.max[k] = box->max[k];
        }
    return slots_.push_back(w);
}

bool cached_boxes::note_shell(ks_shell *s)
{
    if (!s)
        return true;
    bool ok = note(&s->box, 3);
    auto note_curve = [&](ks_curve *c) {
        if (!c || !ok)
            return;
        ok = note(&c->box, c->dim);
        if (c->bs0)
            ring_each(c->bs0, [&](ks_spline *bs) { ok = ok && note(&bs->box, bs->dim); });
    };
    ring_each(s->face0, [&](ks_face *f) {
        if (!ok)
            return;
        ok = note(&f->box, 3) && (!f->srf || note(&f->srf->box, f->srf->dim));
        ring_each(f->ob, [&](ks_boundary *b) {
            if (!ok)
                return;
            ok = note(&b->box, 2);
            ring_each(b->te0, [&](ks_tedge *te) {
                note_curve(te->edge);
                note_curve(te->pedge);
            });
        });
    });
    return ok;
}

void cached_boxes::put_back()
{
    for (int i = slots_.size() - 1; i >= 0; --i) {
        slot_was &w = slots_[i];
        ks_mmbox *&box = *w.slot;
        if (!w.had) {
            // Computed by the reading: a cache the shell did not hold.
            if (box)
                ks_db_mmbox(&box, w.dim);
            continue;
        }
        if (w.dim <= 0 || w.dim > kMaxDim)
            continue;
        if (!box) {
            // Dropped meanwhile: made again with its corners (a cache, so a
            // refused allocation leaves it to be computed on the next call).
            box = ks_bld_mmbox(w.dim);
            if (!box)
                continue;
        }
        if (!box->min || !box->max)
            continue;
        for (int k = 0; k < w.dim; ++k) {
            box->min[k] = w.min[k];
            box->max[k] = w.max[k];
        }
    }
    slots_.release();
}

} // namespace ks
