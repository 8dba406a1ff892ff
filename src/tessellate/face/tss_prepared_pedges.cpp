// Prepared stand-ins for unprepared p-curves during a tessellation.
#include "tessellate/face/tss_prepared_pedges_internal.h"

#include "curve/editing/curve_merge.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/topology/topology_ring_internal.h"
#include "topology/boundary/boundary_preparation.h"

namespace tss_face {

namespace {

bool unprepared(const ks_tedge *te)
{
    return te->mono == 0 && te->pedge;
}

// Calls op(face, te) on every trimming edge of the faces: the one face, or
// the ring from first.
template <class Op> void each_tedge(ks_face *first, bool ring, Op op)
{
    auto visit = [&](ks_face *f) {
        ks::ring_each(f->ob, [&](ks_boundary *b) { ks::ring_each(b->te0, [&](ks_tedge *te) { op(f, te); }); });
    };
    if (!first)
        return;
    if (ring)
        ks::ring_each(first, visit);
    else
        visit(first);
}

} // namespace

int PreparedPedges::take(ks_face *face)
{
    return take_faces(face, false);
}

int PreparedPedges::take(ks_shell *shell)
{
    return take_faces(shell ? shell->face0 : nullptr, true);
}

int PreparedPedges::take_faces(ks_face *first, bool ring)
{
    if (count_ > 0)
        return -1;
    int64_t n = 0;
    each_tedge(first, ring, [&](ks_face *, ks_tedge *te) { n += unprepared(te) ? 1 : 0; });
    if (n == 0)
        return 0;
    if (!held_.get(n))
        return -1;
    bool ok = true;
    each_tedge(first, ring, [&](ks_face *f, ks_tedge *te) {
        if (!ok || !unprepared(te) || count_ >= n)
            return;
        ks_ob *copy = ks_copy(reinterpret_cast<ks_ob *>(te->pedge));
        if (!copy || ks_id_object(copy) != KS_CURVE_ID) {
            if (copy)
                ks_delete(&copy);
            ok = false;
            return;
        }
        held_[static_cast<size_t>(count_++)] = {te, te->pedge, te->mono, te->revedge};
        te->pedge = reinterpret_cast<ks_curve *>(copy);
        // One edge alone: no joint to close, so only its own p-curve (the
        // copy) and its flag change.
        int err = 0;
        ks_tes_pre_bnd(te, te, f->srf, &err);
        if (err != 0) {
            ok = false;
            return;
        }
        // The copy's box and form, which the division left to be worked out,
        // are worked out now: the mesher asks for them, and a box refused
        // its memory then would leave them unknown without a word.
        auto *c = reinterpret_cast<ks_curve *>(copy);
        if (!ks_box(copy) || (c->bs0 && ks_get_form_crv(c) == -2))
            ok = false;
    });
    if (!ok) {
        restore();
        return -1;
    }
    return 0;
}

void PreparedPedges::restore()
{
    for (int64_t i = count_ - 1; i >= 0; --i) {
        Held &h = held_[static_cast<size_t>(i)];
        ks_ob *copy = reinterpret_cast<ks_ob *>(h.te->pedge);
        if (h.te->revedge != h.revedge)
            ks_crv_rev_dir(h.original);
        h.te->pedge = h.original;
        h.te->mono = h.mono;
        if (copy != reinterpret_cast<ks_ob *>(h.original))
            ks_delete(&copy);
        // The loop's box may have been worked out from the copy.
        if (h.te->owner)
            ks_boxdel(reinterpret_cast<ks_ob *>(h.te->owner));
    }
    count_ = 0;
    held_.release();
}

} // namespace tss_face
