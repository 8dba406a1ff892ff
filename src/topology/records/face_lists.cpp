// Face lists of a shell trim: collecting the faces to discard and deleting
// them with everything connected to them.
#include "topology/records/face_lists.h"

#include "topology/records/tedge_cells.h"
#include "core/hooks.h"
#include "object/topology/ring_walk_internal.h"
#include "topology/records/topology_builders.h"

namespace {

using ks_topo::members_along;

ks_face *face_of(const ks_tedge *te) { return te && te->owner ? te->owner->owner : nullptr; }

void free_node(ks_fdl *n)
{
    void *block = n;
    ks_dal_mem(&block, sizeof(ks_fdl));
}

// Calls f on every node from head along next, each node once even when the
// ring is broken (a null link, or a cycle that misses the head).
template <typename F> void for_each_node(ks_fdl *head, F f)
{
    const long long n = members_along(head, &ks_fdl::next);
    ks_fdl *p = head;
    for (long long i = 0; i < n; ++i, p = p->next)
        f(p);
}

// Calls f on every trimming edge of the face, loop by loop from the outer
// one, each ring walked once along next even when it is broken.
template <typename F> void for_each_face_te(ks_face *face, F f)
{
    const long long loops = members_along(face->ob, &ks_boundary::next);
    ks_boundary *b = face->ob;
    for (long long i = 0; i < loops; ++i, b = b->next) {
        const long long edges = members_along(b->te0, &ks_tedge::next);
        ks_tedge *te = b->te0;
        for (long long j = 0; j < edges; ++j, te = te->next)
            f(te);
    }
}

bool listed(ks_fdl *head, const ks_face *face)
{
    bool found = false;
    for_each_node(head, [&](ks_fdl *n) { found = found || n->face == face; });
    return found;
}

enum AddResult { kAdded, kPresent, kRefused };

// Appends a node for face at the end of the ring (before the head), or
// makes it the ring of an empty list, unless the face is listed already.
AddResult add_face(ks_face *face, ks_fdl **list)
{
    if (!face || listed(*list, face))
        return kPresent;
    auto *n = static_cast<ks_fdl *>(ks_al_mem(sizeof(ks_fdl)));
    if (!n)
        return kRefused;
    n->face = face;
    ks_fdl *head = *list;
    if (!head) {
        n->next = n->prev = n;
        *list = n;
        return kAdded;
    }
    ks_fdl *last = head->prev ? head->prev : head;
    n->next = head;
    n->prev = last;
    last->next = n;
    head->prev = n;
    return kAdded;
}

// Takes the face out of its shell's face ring, its ring links cleared; a
// shell whose first face it was passes that role to its predecessor, or is
// left without faces.
void unlink_face(ks_face *f)
{
    ks_face *prev = f->prev != f ? f->prev : nullptr;
    ks_face *next = f->next != f ? f->next : nullptr;
    if (f->owner && f->owner->face0 == f)
        f->owner->face0 = prev ? prev : next;
    if (prev)
        prev->next = next;
    if (next)
        next->prev = prev;
    f->next = f->prev = nullptr;
}

} // namespace

extern "C" {

void ks_fdl_rem(ks_face *face, ks_fdl **list)
{
    if (!face || !list || !*list)
        return;
    ks_fdl *gone = nullptr;
    for_each_node(*list, [&](ks_fdl *n) {
        if (!gone && n->face == face)
            gone = n;
    });
    if (!gone)
        return;
    ks_fdl *prev = gone->prev != gone ? gone->prev : nullptr;
    ks_fdl *next = gone->next != gone ? gone->next : nullptr;
    if (prev)
        prev->next = next;
    if (next)
        next->prev = prev;
    *list = prev ? prev : next;
    free_node(gone);
}

void ks_db_fdl(ks_fdl **list)
{
    if (!list || !*list)
        return;
    const long long n = members_along(*list, &ks_fdl::next);
    ks_fdl *p = *list;
    for (long long i = 0; i < n; ++i) {
        ks_fdl *next = p->next;
        free_node(p);
        p = next;
    }
}

void ks_fdl_add_tdl(ks_tel **tdl, ks_fdl **list)
{
    if (!tdl || !*tdl || !list)
        return;
    const long long cells = members_along(*tdl, &ks_tel::next);
    ks_tel *c = *tdl;
    for (long long i = 0; i < cells; ++i, c = c->next) {
        if (!c->te)
            continue;
        const long long edges = members_along(c->te, &ks_tedge::next);
        ks_tedge *te = c->te;
        for (long long j = 0; j < edges; ++j, te = te->next) {
            ks_tedge *tw = te->twin;
            ks_face *tf = face_of(tw);
            if (!tf || tf == face_of(te))
                continue;
            // A face that could not be listed keeps its edge's link, so the
            // edge stays paired until the dropped edge hands it its curve.
            if (add_face(tf, list) != kRefused && tw->twin == te)
                tw->twin = nullptr;
        }
    }
}

void ks_fdl_del(ks_fdl **list)
{
    if (!list || !*list || !(*list)->face)
        return;
    ks_fdl *head = *list;
    // 1. List every connected face first; the walk takes in the nodes it
    // appends (they go before the head).  Nothing has changed yet when a
    // node is refused, so the faces are then left whole.
    long long total = members_along(head, &ks_fdl::next);
    bool refused = false;
    ks_fdl *n = head;
    for (long long i = 0; i < total && !refused; ++i, n = n->next) {
        ks_face *F = n->face;
        if (!F)
            continue;
        for_each_face_te(F, [&](ks_tedge *te) {
            ks_face *G = face_of(te->twin);
            if (refused || !G || G == F)
                return;
            const AddResult r = add_face(G, list);
            refused = r == kRefused;
            total += r == kAdded;
        });
    }
    if (refused)
        return;
    // 2. Cut the twin links among the listed faces, so that no curve is
    // handed over to an edge about to go.  A twin in no face keeps its link
    // and so receives the curve it shares.
    n = head;
    for (long long i = 0; i < total; ++i, n = n->next)
        if (n->face)
            for_each_face_te(n->face, [](ks_tedge *te) {
                ks_tedge *tw = te->twin;
                if (!tw || !face_of(tw))
                    return;
                if (tw->twin == te)
                    tw->twin = nullptr;
                te->twin = nullptr;
            });
    // 3. Unlink and delete every listed face.
    n = head;
    for (long long i = 0; i < total; ++i, n = n->next) {
        ks_face *F = n->face;
        if (!F)
            continue;
        unlink_face(F);
        ks_db_face(&F);
        n->face = nullptr;
    }
}

} // extern "C"
