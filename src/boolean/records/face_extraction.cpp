// A face taken out of its shell keeps its whole edges: the curves it shared
// with faces left behind are copied to whichever side did not hold them.
#include "boolean/records/face_extraction.h"

#include "topology/classification/edge_continuity.h"
#include "topology/classification/shell_containment.h"
#include "curve/records/curve_records.h"
#include "object/curve/curve_record.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/topology/topology_ring_internal.h"

namespace {

// Whether te's twin lies in a face other than `face`.
bool twin_elsewhere(const ks_tedge *te, const ks_face *face)
{
    const ks_tedge *tw = te->twin;
    if (!tw || tw == te)
        return false;
    return !tw->owner || tw->owner->owner != face;
}

// Calls op on every trimming edge of the face whose twin lies in another
// face; stops at the first op answering false.
template <class Op> bool each_outside_twin(ks_face *face, Op op)
{
    bool ok = true;
    ks::ring_each(face->ob, [&](ks_boundary *bnd) {
        ks::ring_each(bnd->te0, [&](ks_tedge *te) {
            if (ok && twin_elsewhere(te, face) && !op(te))
                ok = false;
        });
    });
    return ok;
}

// The edge of the pair (te, its twin) that holds no curve while the other
// does, or null.
ks_tedge *curveless_side(ks_tedge *te)
{
    ks_tedge *tw = te->twin;
    if (!te->edge && tw->edge)
        return te;
    if (te->edge && !tw->edge)
        return tw;
    return nullptr;
}

} // namespace

extern "C" int ks_face_ext(ks_shell *shell, ks_face *face)
{
    if (!shell || !face || !shell->face0 || face->owner != shell)
        return 0;
    bool closed = false;
    const long long count = ks::ring_members(shell->face0, &closed);
    bool member = false;
    long long i = 0;
    for (ks_face *f = shell->face0; i < count && f; ++i, f = f->next)
        if (f == face)
            member = true;
    if (!member)
        return 0;

    // Every curve copy is made before anything changes and handed to the
    // curveless side only once all exist, so a refused allocation leaves
    // the shell as it was.
    long long needed = 0;
    each_outside_twin(face, [&](ks_tedge *te) {
        if (curveless_side(te))
            ++needed;
        return true;
    });
    ks_curve **copies = nullptr;
    if (needed > 0) {
        copies = static_cast<ks_curve **>(ks_al_mem(static_cast<size_t>(needed) * sizeof(ks_curve *)));
        if (!copies)
            return -1;
    }
    long long made = 0;
    const bool all = each_outside_twin(face, [&](ks_tedge *te) {
        ks_tedge *side = curveless_side(te);
        if (!side)
            return true;
        ks_curve *src = side == te ? te->twin->edge : te->edge;
        ks_curve *c = ks_crv_copy(src, nullptr);
        if (!c)
            return false;
        copies[made++] = c;
        return true;
    });
    if (!all) {
        for (long long k = 0; k < made; ++k)
            ks_db_crv(&copies[k]);
        ks_dal_mem(reinterpret_cast<void **>(&copies), static_cast<size_t>(needed) * sizeof(ks_curve *));
        return -1;
    }

    ks_reset_face_gcon(face, 2);
    long long used = 0;
    each_outside_twin(face, [&](ks_tedge *te) {
        ks_tedge *tw = te->twin;
        ks_tedge *side = curveless_side(te);
        if (side)
            side->edge = copies[used++];
        te->twin = nullptr;
        tw->twin = nullptr;
        tw->gcon = -1; // its code spoke of a neighbour it no longer has
        return true;
    });
    if (copies)
        ks_dal_mem(reinterpret_cast<void **>(&copies), static_cast<size_t>(needed) * sizeof(ks_curve *));

    const bool only = face->next == face || !face->next;
    if (only) {
        shell->face0 = nullptr;
    } else {
        if (shell->face0 == face)
            shell->face0 = face->next;
        if (face->prev)
            face->prev->next = face->next;
        face->next->prev = face->prev;
    }
    face->next = face->prev = face;
    face->owner = nullptr;
    ks_boxdel(shell);
    if (shell->outer != 0)
        ks_sh_set_outer(shell);
    return only ? 0 : 1;
}
