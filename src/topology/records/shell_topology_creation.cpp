// Shells grown from loose surfaces and faces, and the connected sets such a
// heap falls into.
#include "topology/records/shell_topology_creation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "topology/records/face_copy.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/classification/shell_containment.h"
#include "curve/records/curve_records.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "object/topology/ring_walk_internal.h"
#include "topology/records/shell_joining.h"
#include "topology/records/topology_builders.h"

namespace {

// Room for n records of T from the memory hooks; null for a size beyond the
// address space or refused memory.
template <class T> T *alloc_array(int n)
{
    if (n <= 0 || static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
}

template <class T> void free_array(T **a, int n)
{
    if (*a)
        ks_dal_mem(reinterpret_cast<void **>(a), static_cast<size_t>(n) * sizeof(T));
}

// A surface ks_face_srf takes: one that fails there is out of memory.
bool surface_for_face(ks_ob *ob)
{
    if (ks_id_object(ob) != KS_SURFACE_ID)
        return false;
    const auto *s = static_cast<const ks_surface *>(ob);
    return s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u && s->noden->v;
}

// A face of no shell, alone in its ring.
bool loose_face(ks_ob *ob)
{
    if (ks_id_object(ob) != KS_FACE_ID)
        return false;
    const auto *f = static_cast<const ks_face *>(ob);
    return !f->owner && (!f->next || f->next == f) && (!f->prev || f->prev == f);
}

// Lets go of the face's surface without deleting it; the face's box, made
// with the surface's dimension, goes first.
void detach_surface(ks_face *f)
{
    const int d = f->srf ? ks_dim(f->srf) : 0;
    if (f->box)
        ks_db_mmbox(&f->box, d > 0 ? d : 0);
    f->srf = nullptr;
}

// Frees a face made here around a caller's surface, handing the surface
// back.
void release_made_face(ks_face **face)
{
    if (!*face)
        return;
    detach_surface(*face);
    ks_ob *ob = *face;
    ks_delete(&ob);
    *face = nullptr;
}

// An object pointer and where it came from, for finding objects that would
// end up with two owners.
struct Claim {
    const void *ptr;
    int index;
    int kind; // 0 a surface given, 1 a face given, 2 the surface of a face given
};

bool claim_less(const Claim &a, const Claim &b)
{
    if (a.ptr != b.ptr)
        return std::less<const void *>()(a.ptr, b.ptr);
    return a.index < b.index;
}

// use[j] says on entry whether object j is usable; entries that must be
// left out are cleared: a face given a second time, and a surface given a
// second time or owned by a face given, usable or not (its new face would
// take over what another already owns).  False, use[] unchanged, when
// memory runs out.
bool drop_clashes(int n, ks_ob **objects, int *use)
{
    const long long room = 2LL * n;
    if (static_cast<unsigned long long>(room) > SIZE_MAX / sizeof(Claim))
        return false;
    auto *c = static_cast<Claim *>(ks_al_mem(static_cast<size_t>(room) * sizeof(Claim)));
    if (!c)
        return false;
    long long m = 0;
    for (int j = 0; j < n; ++j) {
        ks_ob *ob = objects[j];
        // The surface of any face given is owned, usable face or not.
        if (ob && ks_id_object(ob) == KS_FACE_ID)
            if (const ks_surface *srf = static_cast<ks_face *>(ob)->srf)
                c[m++] = Claim{srf, j, 2};
        if (!use[j])
            continue;
        c[m++] = Claim{ob, j, ks_id_object(ob) == KS_SURFACE_ID ? 0 : 1};
    }
    std::sort(c, c + m, claim_less);
    for (long long a = 0; a < m;) {
        long long b = a;
        bool owned = false;
        for (; b < m && c[b].ptr == c[a].ptr; ++b)
            if (c[b].kind == 2)
                owned = true;
        bool first_face = true, first_srf = true;
        for (long long k = a; k < b; ++k) {
            if (c[k].kind == 1) {
                if (!first_face)
                    use[c[k].index] = 0;
                first_face = false;
            } else if (c[k].kind == 0) {
                if (owned || !first_srf)
                    use[c[k].index] = 0;
                first_srf = false;
            }
        }
        a = b;
    }
    ks_dal_mem(reinterpret_cast<void **>(&c), static_cast<size_t>(room) * sizeof(Claim));
    return true;
}

bool boxes_meet(ks_ob *a, ks_ob *b, double tol)
{
    const ks_mmbox *A = ks_box(a);
    const ks_mmbox *B = ks_box(b);
    return A && B && ks_box_Xover(A, B, tol, 3);
}

// ------------------------------------------------------------ topology

struct Entry {
    ks_face *face; // null for an unusable object
    int done;
    int tries;
    int flip0;
    int made; // the face was made here from a surface
};

struct Grower {
    int n;
    Entry *e;
    int mode;
    double tol, tol2;
    int method, samples;
    int *index, *flipped;
    bool aborted;
    int ndone;
    ks_sh_stop_fn stop;
    ks_sh_placed_fn placed;
    rma_overlap_fn pre;
    rma_overlap_done_fn post;
    rma_split_fn split;
    void *user;

    void settle(int j, int shell_no)
    {
        Entry &x = e[j];
        x.done = 1;
        ++ndone;
        index[j] = shell_no;
        flipped[j] = x.flip0 != x.face->flipnorm ? 1 : 0;
        if (placed)
            placed(j, ndone, x.face);
    }

    // The candidate among the entries from seed on with tries m, or -1.
    // *flip receives the tested orientation (modes other than 0).
    int choose(int seed, int m, ks_shell *s, int *flip)
    {
        int held = -1;
        double held_dev = 0.0;
        for (int j = seed; j < n; ++j) {
            Entry &x = e[j];
            if (x.done || x.tries != m)
                continue;
            if (stop && stop() != 0) {
                aborted = true;
                break;
            }
            if (!boxes_meet(x.face, s, tol))
                continue;
            if (mode == 0)
                return j;
            if (held >= 0 && !boxes_meet(x.face, e[held].face, tol))
                continue;
            double dev = 0.0;
            int f = x.face->flipnorm;
            if (ks_sh_face_flip_test(s, x.face, tol, tol2, method, samples, &dev, &f, pre, post, split, user) <= 0)
                continue;
            if (held < 0 || dev < held_dev) {
                held = j;
                held_dev = dev;
                *flip = f;
            }
        }
        return held;
    }

    // Grows *shell (number i); -1 when a new shell cannot be made, else 1
    // when a face was placed, 0 when none.
    int grow(int i, ks_shell **shell)
    {
        int seed = -1;
        for (int j = 0; j < n && seed < 0; ++j)
            if (!e[j].done)
                seed = j;
        if (seed < 0)
            return 0;
        int result = 0;
        ks_shell *s = *shell;
        if (!s) {
            s = ks_bld_sh(nullptr, nullptr, nullptr, 0, e[seed].face);
            if (!s)
                return -1;
            // A single face may close on itself (a sphere, a torus).
            ks_sh_set_outer(s);
            *shell = s;
            settle(seed, i);
            result = 1;
        }
        int rec_m = -1, rec_k = -1;
        for (;;) {
            int m = -1, k = 0;
            for (int j = seed; j < n; ++j) {
                if (e[j].done)
                    continue;
                if (m < 0 || e[j].tries < m) {
                    m = e[j].tries;
                    k = 1;
                } else if (e[j].tries == m) {
                    ++k;
                }
            }
            if (m < 0)
                return result;
            if (m > rec_m) {
                // A whole pass over the entries tried rec_m times placed none.
                if (k == rec_k)
                    return result;
                rec_m = m;
                rec_k = k;
            }
            int flip = 0;
            const int j = choose(seed, m, s, &flip);
            if (j < 0)
                return result;
            Entry &x = e[j];
            const int before = x.face->flipnorm;
            int zero = 0, r = 0;
            if (mode == 0) {
                r = ks_sh_join_face_e(s, x.face, tol, tol2, method, samples, &zero);
            } else {
                x.face->flipnorm = flip;
                r = ks_sh_add_joined_face(s, x.face, tol, tol2, method, samples, &zero, pre, post, split, user);
            }
            ++x.tries;
            if (r > 0) {
                ks_boxdel(s);
                settle(j, i);
                result = 1;
            } else {
                x.face->flipnorm = before;
            }
            if (aborted)
                return result;
            if (ndone == n)
                return result;
        }
    }
};

// ------------------------------------------------------------ connected sets

// The temporary faces and shells of the connected sets.
struct Sets {
    int n;
    ks_ob **objects;
    ks_face **face = nullptr;
    int *flip0 = nullptr;
    int *set = nullptr;
    int *flips = nullptr;
    ks_shell *shells = nullptr; // ring of the temporary shells
    double tol;
    int check;
    double angle;

    bool alloc()
    {
        face = alloc_array<ks_face *>(n);
        if (!face)
            return false;
        for (int j = 0; j < n; ++j)
            face[j] = nullptr;
        flip0 = alloc_array<int>(n);
        set = alloc_array<int>(n);
        flips = alloc_array<int>(n);
        if (!face || !flip0 || !set || !flips)
            return false;
        for (int j = 0; j < n; ++j) {
            set[j] = 0;
            flips[j] = 0;
        }
        return true;
    }

    // The temporary face of every object: on a surface its untrimmed face,
    // for a face a copy holding its own edge curves on the face's surface
    // object itself.  False when memory runs out.
    bool make_faces()
    {
        for (int j = 0; j < n; ++j) {
            ks_ob *ob = objects[j];
            if (ks_id_object(ob) == KS_SURFACE_ID) {
                face[j] = ks_face_srf(static_cast<ks_surface *>(ob));
            } else {
                auto *src = static_cast<ks_face *>(ob);
                ks_face *c = ks_face_copy(src, 1);
                if (c) {
                    // Its box was made with the copied surface's dimension,
                    // which the face's own surface shares.
                    ks_surface *own = c->srf;
                    c->srf = src->srf;
                    ks_db_srf(&own);
                }
                face[j] = c;
            }
            if (!face[j])
                return false;
            flip0[j] = face[j]->flipnorm;
        }
        return true;
    }

    // Deletes every temporary shell and face; the surfaces stay their
    // owners'.
    void clear()
    {
        // Faces outside the shells first: the shells take theirs along.
        if (face)
            for (int j = 0; j < n; ++j) {
                if (face[j] && !face[j]->owner)
                    release_made_face(&face[j]);
                else if (face[j])
                    detach_surface(face[j]);
            }
        while (shells) {
            ks_shell *s = shells;
            shells = s->next != s ? s->next : nullptr;
            ks_ob *ob = s;
            ks_delete(&ob);
        }
        free_array(&face, n);
        free_array(&flip0, n);
        free_array(&set, n);
        free_array(&flips, n);
    }

    // A new temporary shell holding face j as set number k.
    bool start_set(int j, int k)
    {
        ks_shell *s = ks_bld_sh(shells, nullptr, nullptr, 0, face[j]);
        if (!s)
            return false;
        if (!shells)
            shells = s;
        set[j] = k;
        flips[j] = 0;
        return true;
    }

    // The oriented normal of face f at the point of its surface nearest P;
    // false when it cannot be found.
    static bool normal_near(ks_face *f, const double *P, double *N)
    {
        double uv[2] = {0, 0}, Q[3];
        if (rma_clspt_srf(f->srf, P, 0, uv) < 0)
            return false;
        if (ks_eval2_0normal(uv[0], uv[1], f->srf, 1, Q, N) < 0)
            return false;
        if (f->flipnorm)
            for (int i = 0; i < 3; ++i)
                N[i] = -N[i];
        return std::isfinite(N[0]) && std::isfinite(N[1]) && std::isfinite(N[2]);
    }

    // Whether the twin pair (te, its twin) passes the angle test.  A pair
    // whose normals cannot be found does not.
    bool angle_ok(ks_tedge *te) const
    {
        ks_curve *crv = te->edge ? te->edge : te->twin->edge;
        double dom[2];
        if (ks_domain(crv, dom) != 0 || !std::isfinite(dom[0]) || !std::isfinite(dom[1]))
            return false;
        ks_face *fa = te->owner->owner, *fb = te->twin->owner->owner;
        for (int k = 0; k <= 10; ++k) {
            const double t = k == 10 ? dom[1] : dom[0] + k * (dom[1] - dom[0]) / 10.0;
            double P[3], Na[3], Nb[3];
            if (ks_eval1_0(t, crv, P) < 0 || !normal_near(fa, P, Na) || !normal_near(fb, P, Nb))
                return false;
            const double h = Na[0] * Nb[0] + Na[1] * Nb[1] + Na[2] * Nb[2];
            const double s = std::sqrt(std::fabs(1.0 - h * h));
            const double measure = h >= 0.0 ? s : 6.283185307179586 - s;
            if (angle < measure)
                return false;
        }
        return true;
    }

    // Parts a twin pair: each side holds a curve of its own, gcon -1.  False
    // when memory runs out (the pair then stays).
    static bool part(ks_tedge *te)
    {
        ks_tedge *tw = te->twin;
        ks_tedge *bare = !te->edge ? te : (!tw->edge ? tw : nullptr);
        if (bare) {
            ks_curve *c = ks_crv_copy(bare == te ? tw->edge : te->edge, nullptr);
            if (!c)
                return false;
            bare->edge = c;
        }
        te->twin = nullptr;
        tw->twin = nullptr;
        te->gcon = -1;
        tw->gcon = -1;
        return true;
    }

    // The twin pairs of f with other faces that pass the angle test; the
    // others are parted.  -1 when memory runs out.
    int recount(ks_face *f)
    {
        int passed = 0;
        bool ok = true;
        long long loops = ks_topo::members_along(f->ob, &ks_boundary::next);
        ks_boundary *b = f->ob;
        for (long long i = 0; ok && i < loops; ++i, b = b->next) {
            const long long edges = ks_topo::members_along(b->te0, &ks_tedge::next);
            ks_tedge *te = b->te0;
            for (long long k = 0; ok && k < edges; ++k, te = te->next) {
                ks_tedge *tw = te->twin;
                if (!tw || tw == te || !tw->owner || tw->owner->owner == f || (!te->edge && !tw->edge))
                    continue;
                if (angle_ok(te))
                    ++passed;
                else
                    ok = part(te);
            }
        }
        return ok ? passed : -1;
    }

    // Joins face f to shell s: 1 joined (f appended), 0 not, -1 memory ran
    // out.
    int join(ks_shell *s, ks_face *f)
    {
        auto sum = [&]() {
            int total = 0;
            const long long faces = ks_topo::members_along(s->face0, &ks_face::next);
            ks_face *g = s->face0;
            for (long long i = 0; i < faces; ++i, g = g->next) {
                double d = 0.0;
                const int r = rma_join_face_face(g, f, tol, tol, 0, 10, 0, &d, nullptr, nullptr, nullptr, nullptr);
                if (r > 0)
                    total += r;
            }
            return total;
        };
        const int entry = f->flipnorm;
        if (sum() == 0) {
            f->flipnorm = entry ? 0 : 1;
            if (sum() == 0) {
                f->flipnorm = entry;
                return 0;
            }
        }
        if (check) {
            const int kept = recount(f);
            if (kept < 0)
                return -1;
            if (kept == 0) {
                f->flipnorm = entry;
                return 0;
            }
        }
        append(s, f);
        ks_sh_set_outer(s);
        return 1;
    }

    static void append(ks_shell *s, ks_face *f)
    {
        ks_face *first = s->face0, *last = first->prev;
        f->owner = s;
        f->prev = last;
        f->next = first;
        last->next = f;
        first->prev = f;
    }

    // A face of s on the very surface object f lies on.
    static ks_face *same_surface(ks_shell *s, ks_face *f)
    {
        const long long faces = ks_topo::members_along(s->face0, &ks_face::next);
        ks_face *g = s->face0;
        for (long long i = 0; f->srf && i < faces; ++i, g = g->next)
            if (g->srf == f->srf)
                return g;
        return nullptr;
    }

    // The sets; -1 when memory runs out.
    int run()
    {
        if (!start_set(0, 1))
            return -1;
        ks_shell *s = shells;
        int current = 1;
        int start = 1;
        for (;;) {
            int placed = 0, unplaced = 0, first_unplaced = -1;
            for (int j = start; j < n; ++j) {
                if (set[j])
                    continue;
                ks_face *f = face[j];
                int r = join(s, f);
                if (r < 0)
                    return -1;
                if (r == 0) {
                    if (ks_face *g = same_surface(s, f)) {
                        f->flipnorm = g->flipnorm;
                        append(s, f);
                        r = 1;
                    }
                }
                if (r > 0) {
                    set[j] = current;
                    flips[j] = flip0[j] != f->flipnorm ? 1 : 0;
                    ++placed;
                } else {
                    ++unplaced;
                    if (first_unplaced < 0)
                        first_unplaced = j;
                }
            }
            if (unplaced == 0)
                return current;
            start = first_unplaced;
            if (placed == 0) {
                ++current;
                if (!start_set(first_unplaced, current))
                    return -1;
                s = shells->prev;
                start = -1;
                for (int j = first_unplaced + 1; j < n && start < 0; ++j)
                    if (!set[j])
                        start = j;
                if (start < 0)
                    return current;
            }
        }
    }
};

} // namespace

extern "C" int ks_sh_topology_create(int n, ks_ob **objects, int mode, double tol, double tol2, int method,
                                     int samples, int single, ks_shell **shells, int *status, int *index,
                                     int *flipped, int *aborted, ks_sh_stop_fn stop, ks_sh_placed_fn placed,
                                     rma_overlap_fn pre, rma_overlap_done_fn post, rma_split_fn split,
                                     void *user)
{
    if (n <= 0 || !objects || !shells || !status || !index || !flipped)
        return 0;
    if (!std::isfinite(tol) || !std::isfinite(tol2))
        return 0;
    Entry *e = alloc_array<Entry>(n);
    int *use = alloc_array<int>(n);
    bool ready = e && use;
    if (ready) {
        for (int j = 0; j < n; ++j) {
            ks_ob *ob = objects[j];
            use[j] = ob && (surface_for_face(ob) || loose_face(ob)) ? 1 : 0;
        }
        ready = drop_clashes(n, objects, use);
    }
    if (!ready) {
        free_array(&e, n);
        free_array(&use, n);
        return 0;
    }
    for (int j = 0; j < n; ++j)
        e[j] = Entry{nullptr, 1, 0, 0, 0};

    // Faces are made for every surface before anything is written, so that
    // running out of memory leaves the caller's arrays as they were.
    for (int j = 0; j < n; ++j) {
        ks_ob *ob = objects[j];
        if (!use[j])
            continue;
        if (ks_id_object(ob) == KS_SURFACE_ID) {
            e[j].face = ks_face_srf(static_cast<ks_surface *>(ob));
            if (!e[j].face) {
                for (int k = 0; k < j; ++k)
                    if (e[k].made)
                        release_made_face(&e[k].face);
                free_array(&e, n);
                free_array(&use, n);
                return 0;
            }
            e[j].made = 1;
        } else {
            e[j].face = static_cast<ks_face *>(ob);
        }
        e[j].done = 0;
        e[j].flip0 = e[j].face->flipnorm;
    }
    free_array(&use, n);

    Grower g{n, e, mode, tol, tol2, method, samples, index, flipped, false, 0, stop, placed, pre, post, split,
             user};
    for (int j = 0; j < n; ++j)
        if (e[j].done) {
            index[j] = -1;
            flipped[j] = 0;
            ++g.ndone;
        }
    if (aborted)
        *aborted = 0;

    int result = 0;
    bool failed = false;
    for (int i = 0; i < n && g.ndone < n; ++i) {
        const bool given = shells[i] != nullptr;
        const int r = g.grow(i, &shells[i]);
        if (r < 0) {
            status[i] = 0;
            failed = true;
            break;
        }
        if (r > 0)
            result = 1;
        status[i] = r > 0 ? (given ? 1 : 2) : 0;
        if (g.aborted || !shells[i] || single)
            break;
    }
    if (aborted && g.aborted)
        *aborted = 1;
    for (int j = 0; j < n; ++j)
        if (e[j].made && !e[j].done)
            release_made_face(&e[j].face);
    free_array(&e, n);
    return failed ? 0 : result;
}

extern "C" int ks_srfobjs_to_connected_sets(int n, ks_ob **objects, double tol, int check, double angle,
                                            int *flips, int *sets)
{
    if (n <= 0 || !objects || !flips || !sets)
        return 0;
    for (int j = 0; j < n; ++j) {
        ks_ob *ob = objects[j];
        if (!ob || (!surface_for_face(ob) && ks_id_object(ob) != KS_FACE_ID))
            return -1;
    }
    if (n == 1) {
        flips[0] = 0;
        sets[0] = 1;
        return 1;
    }
    if (!std::isfinite(tol) || (check && std::isnan(angle)))
        return 0;
    Sets s{n, objects, nullptr, nullptr, nullptr, nullptr, nullptr, tol, check, angle};
    int count = -1;
    if (s.alloc() && s.make_faces())
        count = s.run();
    if (count > 0)
        for (int j = 0; j < n; ++j) {
            sets[j] = s.set[j];
            flips[j] = s.flips[j];
        }
    s.clear();
    return count > 0 ? count : 0;
}
