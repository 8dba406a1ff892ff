#include "topology/records/topology_builders.h"

#include "curve/editing/curve_merge.h"
#include "curve/procedural/iso_curve.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "object/topology/ring_walk_internal.h"

namespace {

// Links rec into the ring given by its would-be neighbours, or makes it a
// ring of one.
template <typename T> void link_into_ring(T *rec, T *next, T *prev)
{
    if (next) {
        if (!prev)
            prev = next->prev;
    } else if (prev) {
        next = prev->next;
    }
    if (!next || !prev) {
        rec->next = rec;
        rec->prev = rec;
        return;
    }
    rec->next = next;
    rec->prev = prev;
    prev->next = rec;
    next->prev = rec;
}

// Calls f on every member of the ring from first along next, once each; the
// walk ends at a null link, back at first, or when it falls into a cycle
// that does not pass through first (a broken ring must not hold it forever).
template <typename T, typename F> void for_ring(T *first, F f)
{
    T *walk = first;
    T *slow = first;
    long step = 0;
    while (walk) {
        f(walk);
        walk = walk->next;
        if (walk == first)
            break;
        if ((++step & 1) == 0) {
            slow = slow->next;
            if (slow == walk)
                break;
        }
    }
}

// Deletes every member of the ring of first, walking through prev, each
// once; next and prev are cleared before each delete so no neighbour is
// relinked.  first_of gives the owner's first-member field of a record
// (null when it has none), which is cleared when it names a deleted member.
template <typename T, typename First> void delete_ring_back(T *first, First first_of)
{
    const long long count = ks_topo::members_along(first, &T::prev);
    T *m = first;
    for (long long i = 0; i < count && m; ++i) {
        T *prev = m->prev;
        m->next = nullptr;
        m->prev = nullptr;
        if (T **slot = first_of(m))
            if (*slot == m)
                *slot = nullptr;
        ks_ob *gone = m;
        ks_delete(&gone);
        m = prev;
    }
}

// The side curve of the natural boundary: false when memory ran out (a side
// collapsed to a point has no curve and is no failure).
bool side_curve(ks_surface *srf, int side, ks_curve **out)
{
    *out = ks_crv_srf_e(srf, side);
    return *out || ks_q_srf_sing(srf, side);
}

void free_curve(ks_curve **crv)
{
    ks_ob *ob = *crv;
    *crv = nullptr;
    if (ob)
        ks_delete(&ob);
}

} // namespace

extern "C" ks_tedge *ks_bld_te(ks_tedge *next, ks_tedge *prev, ks_boundary *owner,
                               struct ks_curve *edge, double e_tol, int revedge, int gcon,
                               int mono, struct ks_curve *pedge, double pe_tol, ks_tedge *twin)
{
    ks_tedge *te = static_cast<ks_tedge *>(ks_create(KS_TEDGE_ID));
    if (!te)
        return nullptr;
    link_into_ring(te, next, prev);
    te->owner = owner;
    te->edge = edge;
    te->e_tol = e_tol;
    te->revedge = revedge;
    te->gcon = gcon;
    te->mono = mono;
    te->pedge = pedge;
    te->pe_tol = pe_tol;
    te->twin = twin;
    if (twin)
        twin->twin = te;
    return te;
}

extern "C" ks_boundary *ks_bld_bnd(ks_boundary *next, ks_boundary *prev, ks_face *face,
                                   int btype, ks_tedge *te0)
{
    ks_boundary *bnd = static_cast<ks_boundary *>(ks_create(KS_BOUNDARY_ID));
    if (!bnd)
        return nullptr;
    link_into_ring(bnd, next, prev);
    bnd->owner = face;
    bnd->btype = btype;
    bnd->te0 = te0;
    bnd->box = nullptr;
    for_ring(te0, [bnd](ks_tedge *te) { te->owner = bnd; });
    return bnd;
}

extern "C" ks_face *ks_bld_face(ks_face *next, ks_face *prev, ks_shell *shell,
                                struct ks_surface *srf, int flipnorm, int ftype, ks_boundary *ob)
{
    ks_face *face = static_cast<ks_face *>(ks_create(KS_FACE_ID));
    if (!face)
        return nullptr;
    link_into_ring(face, next, prev);
    face->owner = shell;
    face->srf = srf;
    face->flipnorm = flipnorm;
    face->ftype = ftype;
    face->ob = ob;
    face->box = nullptr;
    for_ring(ob, [face](ks_boundary *bnd) { bnd->owner = face; });
    return face;
}

extern "C" ks_shell *ks_bld_sh(ks_shell *next, ks_shell *prev, ks_part *owner, int outer,
                               ks_face *face0)
{
    ks_shell *sh = static_cast<ks_shell *>(ks_create(KS_SHELL_ID));
    if (!sh)
        return nullptr;
    link_into_ring(sh, next, prev);
    sh->owner = owner;
    sh->outer = outer;
    sh->face0 = face0;
    sh->box = nullptr;
    for_ring(face0, [sh](ks_face *face) { face->owner = sh; });
    return sh;
}

extern "C" ks_part *ks_bld_part(ks_part *next, ks_part *prev, ks_assembly *owner, ks_shell *oshell)
{
    ks_part *part = static_cast<ks_part *>(ks_create(KS_PART_ID));
    if (!part)
        return nullptr;
    link_into_ring(part, next, prev);
    part->owner = owner;
    part->oshell = oshell;
    for_ring(oshell, [part](ks_shell *sh) { sh->owner = part; });
    return part;
}

// ------------------------------------------------------------- destructors

extern "C" int ks_db_face(ks_face **face)
{
    if (face && *face) {
        ks_ob *ob = *face;
        ks_delete(&ob);
        *face = nullptr;
    }
    return 0;
}

extern "C" int ks_db_bnd(ks_boundary **bnd)
{
    if (bnd && *bnd) {
        ks_ob *ob = *bnd;
        ks_delete(&ob);
        *bnd = nullptr;
    }
    return 0;
}

extern "C" int ks_db_te(ks_tedge **te)
{
    if (te && *te) {
        ks_tedge *gone = *te;
        // The delete cuts the neighbours loose but leaves the loop alone;
        // the loop must not keep naming a freed edge.
        if (gone->owner && gone->owner->te0 == gone)
            gone->owner->te0 = gone->next != gone ? gone->next : nullptr;
        ks_ob *ob = gone;
        ks_delete(&ob);
        *te = nullptr;
    }
    return 0;
}

extern "C" int ks_db_face_l(ks_face **face)
{
    if (face && *face)
        delete_ring_back(*face, [](ks_face *f) -> ks_face ** { return f->owner ? &f->owner->face0 : nullptr; });
    return 0;
}

extern "C" int ks_db_te_l(ks_tedge **te)
{
    if (te && *te)
        delete_ring_back(*te, [](ks_tedge *e) -> ks_tedge ** { return e->owner ? &e->owner->te0 : nullptr; });
    return 0;
}

// ------------------------------------------------------- natural boundary

extern "C" ks_boundary *ks_bld_srf_bnd(struct ks_surface *srf, int edge_flag)
{
    if (!srf || ks_id_object(srf) != KS_SURFACE_ID)
        return nullptr;
    // Every curve is made before any edge, so a refusal frees plain curves.
    ks_curve *pe[4] = {nullptr, nullptr, nullptr, nullptr};
    ks_curve *e[4] = {nullptr, nullptr, nullptr, nullptr};
    const bool twin2 = srf->formv > 0, twin3 = srf->formu > 0;
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
        pe[i] = ks_crv_srf_uv_e(srf, i);
        ok = pe[i] != nullptr;
        const bool twin = (i == 2 && twin2) || (i == 3 && twin3);
        if (ok && edge_flag && !twin)
            ok = side_curve(srf, i, &e[i]);
    }
    ks_tedge *te[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < 4 && ok; ++i) {
        const bool twin = (i == 2 && twin2) || (i == 3 && twin3);
        const int revedge = edge_flag ? (twin ? 1 : 0) : -1;
        te[i] = ks_bld_te(i > 0 ? te[0] : nullptr, nullptr, nullptr, e[i], 0.0, revedge, -1, 1, pe[i],
                          0.0, twin ? te[i - 2] : nullptr);
        if (!te[i]) {
            ok = false;
            break;
        }
        e[i] = nullptr;
        pe[i] = nullptr;
    }
    ks_boundary *bnd = ok ? ks_bld_bnd(nullptr, nullptr, nullptr, 0, te[0]) : nullptr;
    if (!bnd) {
        ks_db_te_l(&te[0]);
        for (int i = 0; i < 4; ++i) {
            free_curve(&pe[i]);
            free_curve(&e[i]);
        }
        return nullptr;
    }
    // The twins run against the sides they pair with: their pedges take the
    // negated parameter ranges.
    if (edge_flag) {
        if (twin2)
            ks_crv_rev_par(te[2]->pedge);
        if (twin3)
            ks_crv_rev_par(te[3]->pedge);
    }
    return bnd;
}

extern "C" int ks_bnd_add_e(int i, ks_boundary *bnd, struct ks_surface *srf)
{
    if (!bnd || !srf || ks_id_object(srf) != KS_SURFACE_ID || i < 0 || i > 3)
        return -1;
    ks_tedge *te = bnd->te0;
    for (int k = 0; k < i && te; ++k)
        te = te->next;
    if (!te)
        return -1;
    ks_curve *crv = nullptr;
    if (!side_curve(srf, i, &crv))
        return -1;
    free_curve(&te->edge);
    te->edge = crv;
    te->e_tol = 0.0;
    te->revedge = 0;
    return 0;
}
