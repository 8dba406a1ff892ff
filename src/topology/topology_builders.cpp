/*
 * Creates the topology records from trimming edge up to part, each in the same order: create, link
 * into the sibling ring, then fill in the fields. The builders above the edge finish by walking
 * the child ring and making the new record its owner. A model can therefore be built from the
 * bottom up, with null owners until the parent exists.
 */
#include "topology/topology_builders.h"

#include "object/model/generic.h"

namespace {

// Links rec into the ring given by its would-be neighbours, or makes it a
// ring of one.
template <typename T> void link_into_ring(T *rec, T *next, T *prev)
{
    // With next alone, the record closes the ring: in a ring A, B, next = A finds prev = B, so the
    // new record follows B and A can stay the first.
    if (next) {
        if (!prev)
            prev = next->prev;
    } else if (prev) {
        next = prev->next;
    }
    // A neighbour is still null here when none was given, or when the given one has a null link on
    // that side; that neighbour is then left unchanged.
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
        // The link is read after f has run, so f must neither free the record nor change its next.
        walk = walk->next;
        if (walk == first)
            break;
        // slow moves one link for every two of walk, so both meet inside any cycle that misses
        // first. Members of such a cycle can be visited again before that, so f must bear
        // repeating, as setting an owner does.
        if ((++step & 1) == 0) {
            slow = slow->next;
            if (slow == walk)
                break;
        }
    }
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
    // A null te0 gives a loop without edges, and the walk does nothing.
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
    // This replaces the face passed to ks_bld_bnd, which may have been null.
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
