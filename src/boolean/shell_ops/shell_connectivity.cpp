// Connected components of shells and adding faces to shells.
#include "boolean/shell_ops/shell_connectivity.h"

#include <cstddef>

#include "topology/classification/shell_containment.h"
#include "boolean/records/face_extraction.h"
#include "topology/edits/shell_from_face.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/topology/ring_walk_internal.h"
#include "topology/records/shell_joining.h"
#include "topology/records/topology_builders.h"

namespace {

// Members of a ring that closes on itself; -1 for a broken one.
template <typename T> long long closed_count(T *first)
{
    bool closed = false;
    const long long n = ks_topo::members_along(first, &T::next, &closed);
    return closed ? n : -1;
}

template <typename T> T **alloc_array(long long n)
{
    if (n <= 0 || static_cast<unsigned long long>(n) > static_cast<size_t>(-1) / sizeof(T *))
        return nullptr;
    return static_cast<T **>(ks_al_mem(static_cast<size_t>(n) * sizeof(T *)));
}

template <typename T> void free_array(T ***a, long long n)
{
    if (*a)
        ks_dal_mem(reinterpret_cast<void **>(a), static_cast<size_t>(n) * sizeof(T *));
    *a = nullptr;
}

// A mark on a face of the walk: 2 added to its flipnorm.
bool marked(const ks_face *f) { return f->flipnorm == 2 || f->flipnorm == 3; }

// The face across the twin of te when it is a face of shell.
ks_face *face_across(ks_tedge *te, ks_shell *shell)
{
    ks_tedge *tw = te->twin;
    if (!tw || !tw->owner || !tw->owner->owner)
        return nullptr;
    ks_face *f = tw->owner->owner;
    return f->owner == shell ? f : nullptr;
}

// Marks every face of shell reached from its first face through twin
// edges, depth first, with an explicit stack of at most n faces.  The
// number of faces marked; -1 when the stack is refused or a loop or edge
// ring is broken (no mark is then left).
long long mark_component(ks_shell *shell, long long n)
{
    ks_face **stack = alloc_array<ks_face>(n);
    if (!stack)
        return -1;
    long long top = 0, count = 0;
    bool broken = false;
    stack[top++] = shell->face0;
    shell->face0->flipnorm += 2;
    ++count;
    while (top > 0 && !broken) {
        ks_face *f = stack[--top];
        const long long nb = closed_count(f->ob);
        if (nb < 0) {
            broken = true;
            break;
        }
        ks_boundary *b = f->ob;
        for (long long i = 0; i < nb && !broken; ++i, b = b->next) {
            const long long ne = closed_count(b->te0);
            if (ne < 0) {
                broken = true;
                break;
            }
            ks_tedge *te = b->te0;
            for (long long j = 0; j < ne; ++j, te = te->next) {
                ks_face *g = face_across(te, shell);
                if (!g || marked(g))
                    continue;
                if (top >= n) { // more faces than the ring holds: not a ring
                    broken = true;
                    break;
                }
                g->flipnorm += 2;
                ++count;
                stack[top++] = g;
            }
        }
    }
    free_array(&stack, n);
    if (broken) {
        ks_face *f = shell->face0;
        for (long long i = 0; i < n; ++i, f = f->next)
            if (marked(f))
                f->flipnorm -= 2;
        return -1;
    }
    return count;
}

// Links s directly behind after in its ring (s first taken out of it).
void move_behind(ks_shell *s, ks_shell *after)
{
    if (s == after || after->next == s)
        return;
    s->prev->next = s->next;
    s->next->prev = s->prev;
    s->next = after->next;
    s->prev = after;
    after->next->prev = s;
    after->next = s;
}

// Links s directly before before in its ring.
void move_before(ks_shell *s, ks_shell *before)
{
    if (s == before || before->prev == s)
        return;
    s->prev->next = s->next;
    s->next->prev = s->prev;
    s->prev = before->prev;
    s->next = before;
    before->prev->next = s;
    before->prev = s;
}

// Orders the shells of the ring starting at first (n of them, n >= 3) and
// answers the ring's new first shell; null when the work array is refused
// (nothing changed).
ks_shell *order_shells(ks_shell *first, long long n)
{
    ks_shell **all = alloc_array<ks_shell>(n);
    if (!all)
        return nullptr;
    const double tol = 10.0 * KS_tol_dist;
    ks_shell *s = first;
    for (long long i = 0; i < n; ++i, s = s->next)
        all[i] = s;
    // Outward shells gathered behind the first of them, in ring order.
    ks_shell *lead = nullptr, *tail = nullptr;
    for (long long i = 0; i < n; ++i) {
        if (all[i]->outer <= 0)
            continue;
        if (!lead) {
            lead = tail = all[i];
            continue;
        }
        move_behind(all[i], tail);
        tail = all[i];
    }
    // An outward shell inside another moves behind its container.
    for (long long i = 0; lead && i < n; ++i) {
        ks_shell *a = all[i];
        if (a->outer <= 0)
            continue;
        for (long long j = 0; j < n; ++j) {
            ks_shell *b = all[j];
            if (b == a || b->outer <= 0)
                continue;
            if (ks_q_sh_in_sh(a, b, tol) == 2) {
                a->outer = 2;
                if (a == first)
                    first = a->next;
                move_behind(a, b);
                break;
            }
        }
    }
    // Each void behind the innermost outward shell that contains it (the
    // last in ring order, containers coming before what they contain); a
    // void contained by none to the front of the voids.
    for (long long i = 0; i < n; ++i) {
        ks_shell *v = all[i];
        if (v->outer >= 0)
            continue;
        ks_shell *host = nullptr;
        ks_shell *c = first->prev;
        for (long long k = 0; k < n && !host; ++k, c = c->prev)
            if (c != v && c->outer > 0 && ks_q_sh_in_sh(v, c, tol) == 2)
                host = c;
        if (host) {
            if (v == first)
                first = v->next;
            move_behind(v, host);
            continue;
        }
        v->outer = -2;
        ks_shell *front = first;
        for (long long k = 0; k < n; ++k, front = front->next)
            if (front->outer < 0 && front != v)
                break;
        if (front->outer < 0 && front != v) {
            if (v == first)
                first = v->next;
            move_before(v, front);
            if (front == first)
                first = v;
        }
    }
    free_array(&all, n);
    return first;
}

} // namespace

extern "C" void ks_f_add_to_loop(ks_face *face, ks_face **ring)
{
    if (!face || !ring)
        return;
    ks_face *head = *ring;
    if (!head) {
        face->next = face->prev = face;
        *ring = face;
        return;
    }
    ks_face *last = head->prev ? head->prev : head;
    face->owner = head->owner;
    face->prev = last;
    face->next = head;
    last->next = face;
    head->prev = face;
}

extern "C" int ks_f_add_to_sh(ks_face *face, ks_shell **shell, int join, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!face || !shell)
        return -1;
    if (*shell && (face->owner || (face->next && face->next != face)))
        return -1; // a face of some shell or ring: appending would tear it out
    if (!*shell) {
        ks_shell *s = ks_sh_face(face);
        if (!s) {
            *err = 1;
            return -1;
        }
        *shell = s;
        return 0;
    }
    ks_shell *sh = *shell;
    if (sh->face0 && join) {
        const int flip = face->flipnorm;
        const double tol = 10.0 * KS_tol_dist;
        const int joined = ks_sh_join_face_e(sh, face, tol, tol, 0, 10, nullptr);
        if (joined < 0)
            return -1;
        if (joined > 0) {
            if (face->flipnorm == flip)
                return 1;
            const int taken = ks_face_ext(sh, face);
            if (taken < 0) {
                *err = 1;
                return -1;
            }
            // Added as the caller gave it, without the twins.
            face->flipnorm = flip;
        }
    }
    ks_f_add_to_loop(face, &sh->face0);
    face->owner = sh;
    ks_boxdel(sh);
    sh->outer = 0;
    ks_sh_set_outer(sh);
    return 0;
}

extern "C" int ks_sh_conn_f0(ks_shell *shell)
{
    if (!shell)
        return -1;
    if (!shell->face0)
        return 1;
    const long long n = closed_count(shell->face0);
    if (n < 0)
        return -1;
    const long long reached = mark_component(shell, n);
    if (reached < 0)
        return -1;
    if (reached == n) {
        ks_face *f = shell->face0;
        for (long long i = 0; i < n; ++i, f = f->next)
            f->flipnorm -= 2;
        return 1;
    }
    // The faces not reached, in ring order, into a ring of their own.
    if (!shell->next || !shell->prev)
        shell->next = shell->prev = shell;
    ks_shell *rest = ks_bld_sh(shell->next, shell, shell->owner, 0, nullptr);
    if (!rest) {
        ks_face *f = shell->face0;
        for (long long i = 0; i < n; ++i, f = f->next)
            if (marked(f))
                f->flipnorm -= 2;
        return -1;
    }
    ks_face *f = shell->face0;
    ks_face *moved = nullptr;
    for (long long i = 0; i < n; ++i) {
        ks_face *nx = f->next;
        if (marked(f)) {
            f->flipnorm -= 2;
        } else {
            f->prev->next = f->next;
            f->next->prev = f->prev;
            f->next = f->prev = f;
            f->owner = nullptr;
            ks_f_add_to_loop(f, &moved);
            f->owner = rest;
        }
        f = nx;
    }
    rest->face0 = moved;
    ks_boxdel(shell);
    ks_boxdel(rest);
    shell->outer = 0;
    rest->outer = 0;
    ks_sh_set_outer(shell);
    ks_sh_set_outer(rest);
    return 0;
}

extern "C" int ks_sh_conn_comp(ks_shell *shell)
{
    if (!shell || !shell->face0)
        return 0;
    int made = 1;
    ks_shell *s = shell;
    for (;;) {
        const int r = ks_sh_conn_f0(s);
        if (r < 0)
            return -1;
        if (r == 1)
            break;
        ++made;
        s = s->next;
    }
    const long long n = closed_count(shell);
    if (n < 3)
        return made;
    ks_shell *first = order_shells(shell, n);
    if (!first)
        return -1;
    if (shell->owner && shell->owner->oshell == shell)
        shell->owner->oshell = first;
    return made;
}
