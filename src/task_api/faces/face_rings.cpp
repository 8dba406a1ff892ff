// Face rings on one surface at the task level.
#include "task_api/faces/face_rings.h"

#include <cmath>

#include "topology/boundary/boundary_orientation.h"
#include "numerics/hook_block_internal.h"
#include "topology/classification/slot_edges.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface/editing/sub_surface.h"
#include "task_api/common/tolerances.h"
#include "topology/records/topology_builders.h"
#include "topology/splitting/face_merging.h"

namespace {

// The length of the chain from first on, following next links until a null
// link or first again; a cycle that does not come back to first ends the
// count where it closes (Brent's cycle test).  Walking that many next links
// from first visits each member once, without memory of its own.
template <class T> long chain_count(T *first)
{
    if (!first)
        return 0;
    long n = 1;
    T *tortoise = first;
    long power = 1, lam = 0;
    for (T *x = first->next; x && x != first; x = x->next) {
        if (x == tortoise)
            break;
        ++n;
        if (++lam == power) {
            tortoise = x;
            power *= 2;
            lam = 0;
        }
    }
    return n;
}

// The members of a chain in order, for range loops: each member's next link
// is read before the loop body sees the member, so the body may unlink or
// delete the member it holds.
template <class T> class Chain {
public:
    explicit Chain(T *first) : first_(first), n_(chain_count(first)) {}
    class iterator {
    public:
        iterator(T *cur, long left) : cur_(left > 0 ? cur : nullptr), left_(left > 0 ? left : 0)
        {
            next_ = left_ > 1 ? cur_->next : nullptr;
        }
        T *operator*() const { return cur_; }
        iterator &operator++()
        {
            cur_ = next_;
            --left_;
            next_ = left_ > 1 && cur_ ? cur_->next : nullptr;
            if (!cur_)
                left_ = 0;
            return *this;
        }
        bool operator!=(const iterator &o) const { return left_ != o.left_; }

    private:
        T *cur_;
        T *next_ = nullptr;
        long left_;
    };
    iterator begin() const { return iterator(first_, n_); }
    iterator end() const { return iterator(nullptr, 0); }
    long size() const { return n_; }

private:
    T *first_;
    long n_;
};

// The faces of the ring from face on; the loops of a face and the edges of
// a loop, in ring order.
Chain<ks_face> ring(ks_face *face) { return Chain<ks_face>(face); }
template <class T> Chain<T> ring_of(T *first) { return Chain<T>(first); }

void delete_surface(ks_surface *srf)
{
    ks_ob *o = srf;
    if (o)
        ks_delete(&o);
}

ks_surface *copy_surface(ks_surface *srf) { return static_cast<ks_surface *>(ks_copy(srf)); }

bool domain(const ks_surface *srf, double *u, double *v)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return false;
    u[0] = *srf->node0->u;
    u[1] = *srf->noden->u;
    v[0] = *srf->node0->v;
    v[1] = *srf->noden->v;
    return std::isfinite(u[0]) && std::isfinite(u[1]) && std::isfinite(v[0]) && std::isfinite(v[1]);
}

// A copy of the face without its surface: the source's surface pointer is
// cleared for the copy and restored at once.
ks_face *copy_face_bare(ks_face *f)
{
    ks_surface *srf = f->srf;
    f->srf = nullptr;
    ks_face *copy = static_cast<ks_face *>(ks_copy(f));
    f->srf = srf;
    return copy;
}

// Deletes the n faces of a chain of copies from first on that share srf,
// and srf.
void delete_copies(ks_face *first, long n, ks_surface *srf)
{
    ks_face *c = first;
    for (long i = 0; i < n; ++i) {
        ks_face *next = c->next;
        c->srf = nullptr;
        c->next = c->prev = nullptr;
        ks_db_face(&c);
        c = next;
    }
    delete_surface(srf);
}

// A ring of copies of the faces of face's ring on one copy of its surface;
// null when memory runs out (nothing left over).  The copies are chained as
// they are made, so no list of them is needed.
ks_face *copy_ring(ks_face *face)
{
    ks_surface *srf = nullptr;
    if (face->srf && !(srf = copy_surface(face->srf)))
        return nullptr;
    const long n = chain_count(face);
    ks_face *head = nullptr, *tail = nullptr;
    ks_face *f = face;
    for (long i = 0; i < n; ++i, f = f->next) {
        ks_face *c = copy_face_bare(f);
        if (!c) {
            delete_copies(head, i, srf);
            return nullptr;
        }
        c->srf = srf;
        c->next = c->prev = nullptr;
        if (tail) {
            tail->next = c;
            c->prev = tail;
        } else {
            head = c;
        }
        tail = c;
    }
    tail->next = head;
    head->prev = tail;
    return head;
}

// Maps the stored parameter-space control points of a curve from the old
// domain to the new one, dropping the boxes.
void map_uv_curve(ks_curve *crv, const double *su, const double *sv, const double *du, const double *dv)
{
    if (!crv)
        return;
    const double fu = (du[1] - du[0]) / (su[1] - su[0]);
    const double fv = (dv[1] - dv[0]) / (sv[1] - sv[0]);
    ks_spline *bs = crv->bs0;
    for (int i = 0; bs && i < crv->nbs; ++i, bs = bs->next) {
        if (bs->dim >= 2) {
            for (ks_cnode *n = bs->node0; n && n->Pw; n = n->next) {
                // Homogeneous points carry the weight into the offset.
                const double w = bs->rat == -1 ? n->Pw[bs->dim] : 1.0;
                n->Pw[0] = du[0] * w + (n->Pw[0] - su[0] * w) * fu;
                n->Pw[1] = dv[0] * w + (n->Pw[1] - sv[0] * w) * fv;
            }
        }
        ks_boxdel(bs);
        if (bs->next == crv->bs0)
            break;
    }
    ks_boxdel(crv);
}

// Parameter-space end points of a trimming edge's pcurve.
bool pcurve_ends(ks_tedge *te, double *A, double *B)
{
    if (!te || !te->pedge || te->pedge->dim != 2 || !te->pedge->bs0)
        return false;
    ks_set_pt_soe_crv(te->pedge, 0, A);
    ks_set_pt_soe_crv(te->pedge, 1, B);
    return std::isfinite(A[0]) && std::isfinite(A[1]) && std::isfinite(B[0]) && std::isfinite(B[1]);
}

// Takes the two edges of a slot out of their loop, splitting the loop in
// two when they are not neighbours.  false when memory for a new loop is
// refused (nothing changed).
bool remove_slot(ks_face *first, ks_face *f, ks_boundary *b, ks_tedge *te)
{
    ks_tedge *tw = te->twin;
    const bool alone = (te->next == tw && tw->next == te);
    if (alone) {
        b->te0 = nullptr;
        te->next = te->prev = te;
        tw->next = tw->prev = tw;
        te->owner = tw->owner = nullptr;
        if (f->ob == b && f != first) {
            // The face has lost its outer loop: it goes, keeping the ring's
            // shared surface.
            bool shared = false;
            for (ks_face *g : ring(first))
                shared = shared || (g != f && g->srf == f->srf);
            if (shared)
                f->srf = nullptr;
            ks_db_face(&f);
        } else {
            if (f->ob == b) {
                f->ob = (b->next && b->next != b) ? b->next : nullptr;
                if (f->ob)
                    f->ob->btype = 0;
            }
            ks_db_bnd(&b);
        }
    } else if (te->next == tw || tw->next == te) {
        ks_tedge *a = te->next == tw ? te : tw; // a then its neighbour c
        ks_tedge *c = a == te ? tw : te;
        a->prev->next = c->next;
        c->next->prev = a->prev;
        if (b->te0 == te || b->te0 == tw)
            b->te0 = c->next;
        te->next = te->prev = te;
        tw->next = tw->prev = tw;
        te->owner = tw->owner = nullptr;
        ks_boxdel(b);
    } else {
        // The loop falls apart: te->next .. tw->prev and tw->next ..
        // te->prev.
        ks_tedge *p1 = te->next, *q1 = tw->prev, *p2 = tw->next, *q2 = te->prev;
        q1->next = p1;
        p1->prev = q1;
        q2->next = p2;
        p2->prev = q2;
        b->te0 = p2;
        const bool was_outer = f->ob == b;
        ks_boundary *nb = ks_bld_bnd(b->next ? b->next : b, b, f, was_outer ? -1 : 1, p1);
        if (!nb) {
            // Put the loop back as it was.
            q1->next = tw;
            p1->prev = te;
            q2->next = te;
            p2->prev = tw;
            b->te0 = te;
            return false;
        }
        te->next = te->prev = te;
        tw->next = tw->prev = tw;
        te->owner = tw->owner = nullptr;
        ks_boxdel(b);
        if (was_outer) {
            const int type = ks_q_bnd_type(nb);
            if (type == 0) {
                f->ob = nb;
                nb->btype = 0;
                b->btype = 1;
            } else if (type == 1) {
                nb->btype = 1;
            }
        }
    }
    ks_db_te(&te);
    ks_db_te(&tw);
    if (f)
        ks_boxdel(f);
    return true;
}

bool in_ring(ks_face *first, ks_face *g)
{
    for (ks_face *f : ring(first))
        if (f == g)
            return true;
    return false;
}

// Merges the other face g into f (or f into g when g is the ring's first
// face, which the caller holds).  Faces sharing one surface object each get
// a copy for the merge; the survivor gets the shared one back.
bool merge_pair(ks_face *first, ks_face *f, ks_face *g)
{
    ks_face *keep = f, *gone = g;
    if (g == first) {
        keep = g;
        gone = f;
    }
    ks_surface *shared = keep->srf == gone->srf ? keep->srf : nullptr;
    if (shared) {
        ks_surface *a = copy_surface(shared);
        ks_surface *c = a ? copy_surface(shared) : nullptr;
        if (!c) {
            delete_surface(a);
            return false;
        }
        keep->srf = a;
        gone->srf = c;
    }
    ks_face *victim = gone;
    const int merged = ks_f_merge_f_srf(keep, &victim);
    if (shared) {
        delete_surface(keep->srf);
        keep->srf = shared;
        if (!merged) {
            delete_surface(gone->srf);
            gone->srf = shared;
        }
    }
    if (merged)
        ks_boxdel(keep);
    return merged == 1;
}

enum class Step { None, Done };

// One scan of the ring: acts at the first edge where something can be done.
Step merge_step(ks_face *first)
{
    for (ks_face *f : ring(first)) {
        for (ks_boundary *b : ring_of(f->ob)) {
            for (ks_tedge *te : ring_of(b->te0)) {
                ks_tedge *tw = te->twin;
                if (!tw || tw == te)
                    continue;
                if (ks_q_te_slot(te)) {
                    if (remove_slot(first, f, b, te))
                        return Step::Done;
                    continue;
                }
                ks_face *g = tw->owner ? tw->owner->owner : nullptr;
                if (!g || g == f || !in_ring(first, g))
                    continue;
                if (ks_te_on_srf_e(te, f->srf) != -1)
                    continue;
                if (merge_pair(first, f, g))
                    return Step::Done;
            }
        }
    }
    return Step::None;
}

} // namespace

extern "C" {

int KSI_getNumberFacesinList(ks_face *face) { return static_cast<int>(chain_count(face)); }

int KSI_shareSameSurface(ks_face *face)
{
    if (!face)
        return 0;
    for (ks_face *f : ring(face)) {
        if (f == face || f->srf == face->srf)
            continue;
        ks_surface *old = f->srf;
        // Faces of the ring that held the same surface take the first's too.
        for (ks_face *g : ring(face))
            if (g != face && g->srf == old)
                g->srf = face->srf;
        delete_surface(old);
        ks_boxdel(f);
    }
    return 0;
}

int KSI_copyEachSurface(ks_face **face)
{
    if (!face || !*face)
        return -1;
    ks_face *first = *face;
    const long n = chain_count(first);
    if (n < 2)
        return 0;
    // All copies are made before any face changes, so a refusal changes
    // nothing.
    ks::Block<ks_surface *> copies(n - 1);
    if (!copies.p)
        return -2;
    for (long i = 0; i < n - 1; ++i) {
        copies.p[i] = first->srf ? copy_surface(first->srf) : nullptr;
        if (first->srf && !copies.p[i]) {
            for (long j = 0; j < i; ++j)
                delete_surface(copies.p[j]);
            return -2;
        }
    }
    ks_face *f = first->next;
    for (long i = 1; i < n; ++i, f = f->next) {
        ks_surface *old = f->srf;
        f->srf = copies.p[i - 1];
        // A surface of its own that no other face holds would be lost.
        bool held = old == first->srf;
        ks_face *g = first->next;
        for (long j = 1; j < n && !held; ++j, g = g->next)
            held = g != f && g->srf == old;
        if (!held)
            delete_surface(old);
    }
    return 0;
}

ks_surface *KSI_replaceSurface(ks_face *face, ks_surface *new_surface, int delete_old)
{
    if (!face)
        return nullptr;
    ks_surface *old = face->srf;
    const long n = chain_count(face);
    ks_face *f = face;
    for (long i = 0; i < n; ++i, f = f->next) {
        ks_surface *s = f->srf;
        f->srf = new_surface;
        ks_boxdel(f);
        // Surfaces of single faces, not the ring's, have no other owner
        // left once their last face in the ring has let go of them.
        if (!s || s == old || s == new_surface)
            continue;
        bool later = false;
        ks_face *g = f->next;
        for (long j = i + 1; j < n && !later; ++j, g = g->next)
            later = g->srf == s;
        if (!later)
            delete_surface(s);
    }
    if (delete_old) {
        if (old != new_surface)
            delete_surface(old);
        return nullptr;
    }
    return old;
}

int KSI_rebuildTrimmedSurface(ks_face *face, ks_surface *new_surface, ks_face **out)
{
    if (out)
        *out = nullptr;
    double su[2], sv[2], du[2], dv[2];
    if (!face || !new_surface || !out || !domain(face->srf, su, sv) || !domain(new_surface, du, dv) ||
        !(su[1] > su[0]) || !(sv[1] > sv[0]))
        return -1;
    ks_face *copy = copy_ring(face);
    if (!copy)
        return -2;
    KSI_replaceSurface(copy, new_surface, 1);
    for (ks_face *f : ring(copy)) {
        for (ks_boundary *b : ring_of(f->ob)) {
            for (ks_tedge *te : ring_of(b->te0)) {
                map_uv_curve(te->pedge, su, sv, du, dv);
                ks_boxdel(te);
            }
            ks_boxdel(b);
        }
        ks_boxdel(f);
    }
    *out = copy;
    return 0;
}

int KSI_shrinkFaces(ks_face *face)
{
    if (!face || !face->srf)
        return 0;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (ks_face *f : ring(face)) {
        double mn[4], mx[4];
        if (!f->ob || ks_box_get(f->ob, mn, mx) != 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            lo[i] = std::fmin(lo[i], mn[i]);
            hi[i] = std::fmax(hi[i], mx[i]);
        }
    }
    if (lo[0] <= hi[0] && lo[1] <= hi[1]) {
        ks_srf_sub_trim(lo, hi, face->srf);
        for (ks_face *f : ring(face))
            ks_boxdel(f);
    }
    return 0;
}

int KSI_mergeFacesOnSurface(ks_face *face)
{
    if (!face)
        return -1;
    // Every step removes two edges or a face, so the scans end.
    while (merge_step(face) == Step::Done) {
    }
    return 0;
}

int KSI_findEdgeAlongSeam(ks_face *face, ks_list *list)
{
    double u[2], v[2];
    if (!face || !list || !face->ob || !domain(face->srf, u, v))
        return 0;
    const bool cu = face->srf->formu != 0, cv = face->srf->formv != 0;
    if (!cu && !cv)
        return 0;
    const double tol = KS_tol_knot;
    auto at = [tol](double x, double a) { return std::fabs(x - a) <= tol; };
    for (ks_tedge *te : ring_of(face->ob->te0)) {
        double A[2], B[2];
        if (!te->pedge || !te->pedge->bs0 || te->pedge->bs0->m != 1 || !pcurve_ends(te, A, B))
            continue;
        const bool along_u = cu && at(A[0], B[0]) && (at(A[0], u[0]) || at(A[0], u[1]));
        const bool along_v = cv && at(A[1], B[1]) && (at(A[1], v[0]) || at(A[1], v[1]));
        if (along_u || along_v)
            ks_add_link(list, te, 0);
    }
    return list->length;
}

int KSI_findCommonEdges(ks_surface *surface, ks_list *a, ks_list *b)
{
    if (!surface || !a || !b || !a->link0 || !b->link0 || surface->dim > 8)
        return 0;
    double tol = 0.0;
    KSI_getDistanceTolerance(&tol);
    const int d = surface->dim;
    // 3-D end points of an edge's pcurve; false when it has none.
    auto ends = [surface](ks_ob *ob, double *P, double *Q) {
        if (!ob || ks_id_object(ob) != KS_TEDGE_ID)
            return false;
        double A[2], B[2];
        if (!pcurve_ends(static_cast<ks_tedge *>(ob), A, B))
            return false;
        return ks_eval2_0(A[0], A[1], surface, P) == 0 && ks_eval2_0(B[0], B[1], surface, Q) == 0;
    };
    auto close = [d, tol](const double *P, const double *Q) {
        double s = 0.0;
        for (int i = 0; i < d; ++i)
            s += (P[i] - Q[i]) * (P[i] - Q[i]);
        return s <= tol * tol;
    };
    int removed = 0;
    // Matches are taken out of a as the walk goes; each link's successor is
    // read before the link can go.
    for (ks_list_link *l : Chain<ks_list_link>(a->link0)) {
        double P[8], Q[8];
        if (!ends(l->ob, P, Q))
            continue;
        ks_list_link *match = nullptr;
        for (ks_list_link *m : Chain<ks_list_link>(b->link0)) {
            double R[8], S[8];
            if (ends(m->ob, R, S) && ((close(P, R) && close(Q, S)) || (close(P, S) && close(Q, R)))) {
                match = m;
                break;
            }
        }
        if (!match)
            continue;
        l->owned = 0;
        match->owned = 0;
        a->link = l;
        ks_del_link(a);
        b->link = match;
        ks_del_link(b);
        ++removed;
        if (!b->link0)
            break;
    }
    return removed ? 1 : 0;
}

ks_surface *KSI_deleteFaceLoopKeepSurface(ks_face **face)
{
    if (!face || !*face)
        return nullptr;
    ks_surface *srf = (*face)->srf;
    for (ks_face *f : ring(*face)) {
        if (f->srf == srf)
            f->srf = nullptr;
        f->owner = nullptr;
        f->next = f->prev = nullptr;
        ks_db_face(&f);
    }
    *face = nullptr;
    return srf;
}

int KSI_deleteFaceLoop(ks_face **face)
{
    ks_surface *srf = KSI_deleteFaceLoopKeepSurface(face);
    delete_surface(srf);
    return 0;
}

int KSI_deleteCurveNotBs(ks_curve **curve)
{
    if (!curve || !*curve)
        return 0;
    (*curve)->bs0 = nullptr;
    (*curve)->bs = nullptr;
    (*curve)->nbs = 0;
    ks_ob *o = *curve;
    ks_delete(&o);
    *curve = nullptr;
    return 0;
}

int KSI_copySurface(ks_ob *obj, ks_ob **out)
{
    if (out)
        *out = nullptr;
    if (!obj || !out)
        return -1;
    const ks_class_id id = ks_id_object(obj);
    if (id == KS_SURFACE_ID) {
        *out = ks_copy(obj);
        return *out ? 0 : -2;
    }
    if (id != KS_FACE_ID)
        return -1;
    *out = copy_ring(static_cast<ks_face *>(obj));
    return *out ? 0 : -2;
}

} // extern "C"
