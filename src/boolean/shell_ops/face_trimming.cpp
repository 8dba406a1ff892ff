// Faces of a shell cut along their combined chains of new trimming edges.
//
// Per face, each open chain is spliced into the old loops after the old edge
// arriving at its start and before the old edge leaving its end; the old
// edges in between are cut off.  The loops so made, the closed chains and
// the untouched holes are nested into a tree which becomes the faces.  The
// faces lying beyond the cut-off edges are deleted once every face of the
// list is done.
#include "boolean/shell_ops/face_trimming.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "object/parametric/curve_domain_internal.h"
#include "topology/boundary/boundary_orientation.h"
#include "topology/records/tedge_cells.h"
#include "curve/records/curve_records.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "topology/boundary/boundary_nesting.h"
#include "topology/boundary/boundary_pool.h"
#include "topology/boundary/boundary_preparation.h"
#include "topology/records/face_lists.h"
#include "object/topology/pedge_monotony_internal.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "topology/records/topology_builders.h"

namespace {

constexpr int kTrim = 6125;

void report(int location)
{
    int code = 0;
    ks_error(kTrim, location, KS_ERR_KIND_FAIL, 2, &code);
}

// ks_tel_add, telling whether the cell was made.
bool tel_add(ks_tedge *te, ks_tel **list)
{
    ks_tel *before = *list;
    const ks_tel *first_next = before ? before->next : nullptr;
    ks_tel_add(te, list);
    if (!before)
        return *list != nullptr;
    return before->next != first_next && before->next->te == te;
}

// Frees the cells of a list, not their edges.
void free_cells(ks_tel **list)
{
    if (!list || !*list)
        return;
    ks_tel *head = *list, *c = head;
    do {
        ks_tel *nx = c->next;
        void *p = c;
        ks_dal_mem(&p, sizeof(ks_tel));
        c = nx;
    } while (c && c != head);
    *list = nullptr;
}

// The point of a 3-D line at the loop-order start (at_end 0) or end of its
// edge: the spline's first or last control point.  The curve is the edge's
// own or, for the twin that does not hold it, the twin's.  Null unless that
// curve is one non-rational linear spline.
double *line_point(ks_tedge *te, int at_end)
{
    ks_curve *c = te ? ks_edge_of_te(te) : nullptr;
    if (!c)
        return nullptr;
    ks_spline *bs = c->bs0;
    if (!bs || c->nbs != 1 || bs->next != bs || bs->m != 1 || bs->n != 1 || bs->rat != 0 || bs->dim != 3 ||
        !bs->node0 || !bs->node0->next)
        return nullptr;
    const bool curve_end = (at_end != 0) != (te->revedge != 0);
    return curve_end ? bs->node0->next->Pw : bs->node0->Pw;
}

// The 3-D point of te at its loop-order start (at_end 0) or end, from its
// curve (its own or its twin's); false when there is none to evaluate.
bool end_point(ks_tedge *te, int at_end, double Q[3])
{
    ks_curve *c = te ? ks_edge_of_te(te) : nullptr;
    double dom[2];
    if (!c || ks_dom_def_crv(c, dom) != 0)
        return false;
    ks_ob *o = reinterpret_cast<ks_ob *>(c);
    const bool curve_end = (at_end != 0) != (te->revedge != 0);
    if ((curve_end ? ks_evalb1_0(dom[1], o, Q) : ks_eval1_0(dom[0], o, Q)) < 0)
        return false;
    return std::isfinite(Q[0]) && std::isfinite(Q[1]) && std::isfinite(Q[2]);
}

// Moves the end of the old straight edge a at the vertex (a_end: its loop
// end) onto the matching end of the new edge t, raising a's tolerance (and
// its twin's) to cover the distance moved.  A new edge's end is the
// crossing point that every new edge at the vertex shares; the old edge was
// evaluated on its own and may miss it by rounding.  Ends farther apart
// than the two edges' tolerances are left as they are.
void snap_line(ks_tedge *a, int a_end, ks_tedge *t, int t_end)
{
    double *P = line_point(a, a_end);
    double Q[3];
    if (!P || !end_point(t, t_end, Q))
        return;
    const double d = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                               (P[2] - Q[2]) * (P[2] - Q[2]));
    if (d == 0.0)
        return;
    // Farther apart than both tolerances allow, the ends do not meet: the
    // joint is left for the gap test to refuse.
    const double size = std::max({1.0, std::fabs(Q[0]), std::fabs(Q[1]), std::fabs(Q[2])});
    if (!(d <= a->e_tol + t->e_tol + 64.0 * KS_tol_mach * size))
        return;
    P[0] = Q[0];
    P[1] = Q[1];
    P[2] = Q[2];
    ks_curve *c = ks_edge_of_te(a);
    ks_boxdel(reinterpret_cast<ks_ob *>(c));
    if (c->bs0)
        ks_boxdel(reinterpret_cast<ks_ob *>(c->bs0));
    // A move by rounding only is what the tolerance must cover; a larger one
    // makes the edge one of the usual tolerance.
    const double tol = d > KS_tol_mach10 ? std::max(d, KS_tol_dist) : d;
    a->e_tol = std::max(a->e_tol, tol);
    if (a->twin)
        a->twin->e_tol = std::max(a->twin->e_tol, tol);
}

// The old edge te after its p-curve's end was moved to close the joint
// with a new run (onto the new edge's end where that edge runs flat in u or
// v).  The move is within the edge's deviation from its surface, but an
// end spline shorter than that -- the p-curve cut just past a turn of u or
// v -- may be made to turn back by it, while the flag still promises
// monotone splines to the ray tests.  Such a p-curve is divided again, and
// where it still turns the flag is cleared.  False when the preparation
// failed.
bool keep_monotone(ks_tedge *te, ks_surface *S)
{
    if (!te || te->mono != 1 || ks::tedge::pedge_monotone(te->pedge))
        return true;
    int e = 0;
    ks_tes_pre_bnd(te, te, S, &e);
    if (e)
        return false;
    if (!ks::tedge::pedge_monotone(te->pedge))
        te->mono = 0;
    return true;
}

// The 3-D point of te at its loop-order start (at_end false) or end, as the
// loop checks evaluate it; false when it cannot be had.
bool loop_point(ks_tedge *te, bool at_end, double P[3])
{
    double dom[2];
    if (!te || !te->pedge || ks_dim(reinterpret_cast<ks_ob *>(te)) != 3 ||
        ks::curve_domain(reinterpret_cast<ks_ob *>(te->pedge), dom) != 0)
        return false;
    ks_ob *ob = reinterpret_cast<ks_ob *>(te);
    return (at_end ? ks_evalb1_0(dom[1], ob, P) : ks_eval1_0(dom[0], ob, P)) >= 0;
}

void raise_e_tol(ks_tedge *te, double d)
{
    te->e_tol = std::max(te->e_tol, d);
    if (te->twin)
        te->twin->e_tol = std::max(te->twin->e_tol, d);
}

// The joint where x runs into y.  Their ends were made apart (an old edge
// cut at the crossing, a new edge on the intersection curve, new edges of
// different face pairs), so they differ by rounding or by what the
// tolerances of the two edges allow.  Where an old edge meets a new one
// (old_edge), the distance tolerance is allowed as well: a crossing
// within it of an old vertex is taken at the vertex, while the new edge
// ends on the intersection curve itself (a face within the tolerance of
// another solid's edge).  Both edges, and their twins, which share their
// curves, get a tolerance that covers the gap (and a few units of
// rounding).  False when the gap is more than all that allows: the edges
// do not meet.
bool cover_joint(ks_tedge *x, ks_tedge *y, bool old_edge = false)
{
    double E[3], S[3];
    if (!loop_point(x, true, E) || !loop_point(y, false, S))
        return true; // nothing to measure: the loop's own checks decide
    const double d = std::sqrt((E[0] - S[0]) * (E[0] - S[0]) + (E[1] - S[1]) * (E[1] - S[1]) +
                               (E[2] - S[2]) * (E[2] - S[2]));
    if (d == 0.0)
        return true;
    const double size = std::max({1.0, std::fabs(E[0]), std::fabs(E[1]), std::fabs(E[2])});
    const double vertex = old_edge ? KS_tol_dist : 0.0;
    if (!(d <= x->e_tol + y->e_tol + vertex + 64.0 * KS_tol_mach * size))
        return false;
    // A few units of rounding more: the checks measure the gap anew.
    const double tol = d + 8.0 * KS_tol_mach * size;
    raise_e_tol(x, tol);
    raise_e_tol(y, tol);
    return true;
}

// The working records of one face.
struct Work {
    ks_face *F = nullptr;
    ks_surface *S = nullptr;
    ks_boundary *O = nullptr;
    ks_bndn *root = nullptr;
    bool O_used = false;
    ks_tel *cut = nullptr;
    ks_tel *nrun = nullptr;
    ks_boundary *loose = nullptr; // a loop held by nothing else yet
};

// A growing set of distinct edges, through the memory hooks.
struct EdgeSet {
    ks_tedge **e = nullptr;
    int64_t n = 0, cap = 0;
    bool ok = true;

    bool has(ks_tedge *t) const
    {
        for (int64_t i = 0; i < n; ++i)
            if (e[i] == t)
                return true;
        return false;
    }
    void add(ks_tedge *t)
    {
        if (!t || has(t))
            return;
        if (n == cap) {
            const int64_t nc = cap ? 2 * cap : 32;
            auto *g = static_cast<ks_tedge **>(ks_al_mem(static_cast<size_t>(nc) * sizeof(ks_tedge *)));
            if (!g) {
                ok = false;
                return;
            }
            for (int64_t i = 0; i < n; ++i)
                g[i] = e[i];
            void *p = e;
            if (p)
                ks_dal_mem(&p, static_cast<size_t>(cap) * sizeof(ks_tedge *));
            e = g;
            cap = nc;
        }
        e[n++] = t;
    }
    // Every edge of the run or ring through t.
    void add_run(ks_tedge *t)
    {
        if (!t)
            return;
        // From the start of a run (or t on a ring), forwards.
        ks_tedge *s = t;
        int64_t guard = 0;
        while (s->prev && s->prev != t && !has(s->prev) && ++guard < 10000000)
            s = s->prev;
        for (ks_tedge *x = s; x && ok && !has(x); x = x->next)
            add(x);
    }
    void release()
    {
        void *p = e;
        if (p)
            ks_dal_mem(&p, static_cast<size_t>(cap) * sizeof(ks_tedge *));
        e = nullptr;
        n = cap = 0;
    }
};

bool in_ring(ks_boundary *b, ks_boundary *ring)
{
    if (!ring)
        return false;
    ks_boundary *x = ring;
    do {
        if (x == b)
            return true;
        x = x->next;
    } while (x && x != ring);
    return false;
}

void pool_put(ks_boundary *b, ks_boundary **pool, ks_face *F)
{
    if (!b || in_ring(b, *pool))
        return;
    if (F && in_ring(b, F->ob)) {
        if (F->ob == b)
            F->ob = b->next != b ? b->next : nullptr;
    }
    ks_bnd_put(b, pool);
}

void tree_loops(ks_bndn *top, EdgeSet &es, ks_boundary **pool, ks_face *F)
{
    if (!top)
        return;
    ks_bndn *n = top;
    do {
        ks_bndn *nx = n->next;
        tree_loops(n->child, es, pool, F);
        if (n->bnd) {
            es.add_run(n->bnd->te0);
            pool_put(n->bnd, pool, F);
        }
        void *p = n;
        ks_dal_mem(&p, sizeof(ks_bndn));
        n = nx;
    } while (n && n != top);
}

// After a failure inside a face: every edge the face still reaches (its
// loops, the tree's loops, the cut-off and new runs) is gathered into one
// loop of the face, so that the face, broken as it is, still owns all of
// them and deleting it frees them; the working records are freed.
void park(Work &w, ks_boundary **pool)
{
    EdgeSet es;
    tree_loops(w.root, es, pool, w.F);
    w.root = nullptr;
    if (w.loose) {
        es.add_run(w.loose->te0);
        pool_put(w.loose, pool, w.F);
        w.loose = nullptr;
    }
    while (w.F->ob) {
        ks_boundary *b = w.F->ob;
        es.add_run(b->te0);
        pool_put(b, pool, w.F);
    }
    for (ks_tel **l : {&w.cut, &w.nrun}) {
        if (*l) {
            ks_tel *c = *l;
            do {
                es.add_run(c->te);
                c = c->next;
            } while (c != *l);
        }
        free_cells(l);
    }
    if (es.n > 0 && !es.ok) {
        // No room to list them: leave the runs where they stand.
        es.release();
        return;
    }
    for (int64_t i = 0; i < es.n; ++i) {
        es.e[i]->next = es.e[(i + 1) % es.n];
        es.e[i]->prev = es.e[(i + es.n - 1) % es.n];
    }
    if (es.n > 0) {
        ks_boundary *holder = ks_bnd_get(es.e[0], pool);
        if (holder) {
            holder->owner = w.F;
            holder->btype = -1;
            holder->next = holder->prev = holder;
            w.F->ob = holder;
            for (int64_t i = 0; i < es.n; ++i)
                es.e[i]->owner = holder;
        }
    }
    es.release();
}

// Ends the work on a face with a failure at location loc.
void fail(Work &w, ks_boundary **pool, int loc, int *err)
{
    park(w, pool);
    report(loc);
    *err = 1;
}

// Links the chain's records' trimming edges out of the records: the face
// takes them over.
void take_edges(ks_tesegl *c)
{
    for (KS_TEDL *d = c->tedl0; d; d = d == c->tedl1 ? nullptr : d->next)
        d->te = nullptr;
}

// Splices one chain into the face.  Answers 0 or a failure location.
int splice_chain(Work &w, ks_tesegl *c, ks_boundary **pool)
{
    KS_TEDL *E0 = c->tedl0, *E1 = c->tedl1;
    if (!E0 || !E1 || !E0->te || !E1->te)
        return 2;
    ks_tedge *t0 = E0->te, *t1 = E1->te;
    ks_tedge *a = E0->ote0, *b = E1->ote1;
    // The joints inside the chain, where new edges of different face pairs
    // may meet.
    for (KS_TEDL *d = E0; d && d != E1; d = d->next)
        if (d->next && !cover_joint(d->te, d->next->te))
            return 11;
    if (a) {
        if (!b)
            return 2;
        if (!tel_add(t0, &w.nrun))
            return 1;
        take_edges(c);
        ks_tedge *an = a->next;
        if (an && an != t0) {
            if (!tel_add(an, &w.cut))
                return 1;
            an->prev = nullptr;
        }
        a->next = t0;
        t0->prev = a;
        snap_line(a, 1, t0, 0);
        if (!cover_joint(a, t0, true))
            return 11;
        if (ks_tes_pe_g0(t0, t0, w.S, 1) < 0)
            return 1;

        ks_tedge *bp = b->prev;
        if (bp) {
            bp->next = nullptr;
            b->prev = nullptr;
        }
        ks_tel_delete(b, &w.cut);
        snap_line(b, 0, t1, 1);
        t1->next = b;
        b->prev = t1;
        if (!cover_joint(t1, b, true))
            return 11;
        if (ks_tes_pe_g0(t1, t1, w.S, 2) < 0)
            return 1;
        int e = 0;
        ks_tes_pre_bnd(t0, t1, w.S, &e);
        if (e)
            return 1;
        if (!keep_monotone(a, w.S) || !keep_monotone(b, w.S))
            return 1;
        for (ks_boundary *bo : {a->owner, b->owner}) {
            if (!bo)
                continue;
            bo->te0 = bo == a->owner ? t0 : t1;
            if (bo == w.O) {
                w.O_used = true;
            } else if (in_ring(bo, w.F->ob)) {
                w.F->ob = ks_bnd_del(bo, w.F->ob, pool);
            }
        }
        return 0;
    }
    if (b || E0->V_id0 != E1->V_id1)
        return 2;
    if (!cover_joint(t1, t0))
        return 11;
    take_edges(c);
    t1->next = t0;
    t0->prev = t1;
    ks_boundary *bnd = ks_bnd_get(t0, pool);
    if (!bnd) {
        // Hold the loop through the new-run list until the face is parked.
        if (!tel_add(t0, &w.nrun))
            return 1;
        return 3;
    }
    bnd->owner = w.F;
    bnd->next = bnd->prev = bnd;
    for (ks_tedge *x = t0;;) {
        x->owner = bnd;
        x = x->next;
        if (!x || x == t0)
            break;
    }
    w.loose = bnd;
    if (ks_tes_pe_g0(t0, t1, w.S, 1) < 0)
        return 1;
    int e = 0;
    ks_tes_pre_bnd(t0, t1, w.S, &e);
    if (e)
        return 1;
    const int type = ks_q_bnd_type_x(bnd, &e);
    if (e || type < 0)
        return 8;
    bnd->btype = type;
    ks_bndn *node = ks_bld_bndn(nullptr, nullptr, type == 0 ? 1 : 0, bnd, nullptr);
    if (!node)
        return 3;
    w.loose = nullptr;
    ks_bndn_add(node, w.root, &e);
    if (e)
        return 3;
    return 0;
}

// Makes a loop of every new run and hangs it in the tree.  Answers 0 or 5.
int runs_to_loops(Work &w, ks_boundary **pool)
{
    if (!w.nrun)
        return 0;
    ks_tel *c = w.nrun;
    do {
        ks_tedge *te = c->te;
        int64_t count = 0;
        for (ks_tedge *x = te;;) {
            ++count;
            x = x->next;
            if (!x)
                return 5; // the run does not close
            if (x == te)
                break;
        }
        ks_boundary *bnd = ks_bnd_get(te, pool);
        if (!bnd)
            return 5;
        bnd->owner = w.F;
        bnd->next = bnd->prev = bnd;
        w.loose = bnd;
        ks_tedge *x = te;
        for (int64_t i = 0; i < count; ++i, x = x->next)
            x->owner = bnd;
        int e = 0;
        const int type = ks_q_bnd_type_x(bnd, &e);
        if (e || type < 0)
            return 5;
        bnd->btype = type;
        ks_bndn *node = ks_bld_bndn(nullptr, nullptr, type == 0 ? 1 : 0, bnd, nullptr);
        if (!node)
            return 5;
        w.loose = nullptr;
        ks_bndn_add(node, w.root, &e);
        if (e)
            return 5;
        c = c->next;
    } while (c != w.nrun);
    return 0;
}

// After the faces across the cut-off edges were listed: true when every
// one was (the twin's link back was cleared).  Otherwise the cleared links
// are set again, so that the faces stay joined as before.
bool beyond_listed(Work &w)
{
    if (!w.cut)
        return true;
    bool all = true;
    for (int pass = 0; pass < 2; ++pass) {
        ks_tel *c = w.cut;
        do {
            for (ks_tedge *x = c->te; x;) {
                ks_tedge *tw = x->twin;
                if (tw && tw != x && ks_face_of_te(tw) && ks_face_of_te(tw) != w.F) {
                    if (pass == 0 && tw->twin == x)
                        all = false;
                    if (pass == 1)
                        tw->twin = x;
                }
                x = x->next;
                if (x == c->te)
                    break;
            }
            c = c->next;
        } while (c != w.cut);
        if (all)
            return true;
    }
    return false;
}

// The chains of a face as the trimming needs them: each either starts and
// ends on old edges or is closed without any.
bool chains_fit(const ks_ftes *en)
{
    for (ks_tesegl *c = en->tesegl; c; c = c->next) {
        const KS_TEDL *E0 = c->tedl0, *E1 = c->tedl1;
        if (!E0 || !E1 || !E0->te || !E1->te)
            return false;
        if ((E0->ote0 != nullptr) != (E1->ote1 != nullptr))
            return false;
        if (!E0->ote0 && E0->V_id0 != E1->V_id1)
            return false;
    }
    return true;
}

// Trims one face.  Answers 0 or the failure location.
int trim_face(ks_ftes *en, int shrink, ks_boundary **pool, ks_fdl **fdl, int *err)
{
    Work w;
    w.F = en->face;
    if (!w.F || !w.F->ob || !w.F->srf) {
        report(7);
        *err = 1;
        return 7;
    }
    if (!chains_fit(en)) {
        // Nothing of the face has been touched yet.
        report(2);
        *err = 1;
        return 2;
    }
    w.S = w.F->srf;
    w.O = w.F->ob;
    ks_fdl_rem(w.F, fdl);
    w.root = ks_bld_bndn(nullptr, nullptr, 1, w.O, nullptr);
    if (!w.root) {
        report(3);
        *err = 1;
        return 3;
    }

    for (ks_tesegl *c = en->tesegl; c; c = c->next) {
        const int loc = splice_chain(w, c, pool);
        if (loc) {
            fail(w, pool, loc, err);
            return loc;
        }
    }

    int res = 0;
    ks_check_delete_start(&w.cut, &w.nrun, &res);
    if (res) {
        fail(w, pool, 9, err);
        return 9;
    }
    ks_tes_clean(&w.nrun);
    int loc = runs_to_loops(w, pool);
    if (loc) {
        fail(w, pool, loc, err);
        return loc;
    }
    free_cells(&w.nrun);

    ks_bndn *top = ks_bndn_last_rem(w.root, w.O_used ? 1 : 0, pool, &w.cut);
    if (top == w.root && w.O_used) {
        // The old outer loop gave its edges to the new loops but is still
        // the root: the new loops did not come out as outer loops.
        fail(w, pool, 5, err);
        return 5;
    }
    if (top != w.root && w.O_used)
        w.O->te0 = nullptr; // its edges live on in the new loops
    w.root = top;
    int e = 0;
    if (w.F->ob) {
        ks_bndn_addin(w.F->ob, top, pool, &w.cut, &e);
        if (e) {
            fail(w, pool, 6, err);
            return 6;
        }
    }
    // Every loop of the face is now in the tree or in the pool.
    w.F->ob = nullptr;

    ks_fdl_add_tdl(&w.cut, fdl);
    if (!beyond_listed(w)) {
        fail(w, pool, 10, err);
        return 10;
    }
    ks_tedl_del(&w.cut);

    top = ks_bndn_last_bnd(top, w.S);
    w.root = top;
    ks_bndn *left = ks_face_bndn_t(w.F, top, shrink, 0, &e);
    if (left || e) {
        w.root = left;
        fail(w, pool, 7, err);
        return 7;
    }
    return 0;
}

} // namespace

void ks_sh_trim_t(ks_ftes **list, int shrink, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!list || !*list)
        return;
    ks_boundary *pool = nullptr;
    ks_fdl *fdl = nullptr;
    ks_ftes *head = *list, *en = head;
    bool failed = false;
    do {
        if (trim_face(en, shrink, &pool, &fdl, err)) {
            failed = true;
            break;
        }
        en = en->next;
    } while (en != head);

    ks_bnd_ret(&pool);
    if (fdl) {
        if (!failed) {
            ks_fdl_del(&fdl);
            if (fdl && fdl->face) {
                // The faces joined to the cut-off parts could not all be
                // listed: none was deleted.
                report(10);
                *err = 1;
            }
        }
        ks_db_fdl(&fdl);
    }
}
