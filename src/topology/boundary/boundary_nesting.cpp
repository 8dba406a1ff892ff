#include "topology/boundary/boundary_nesting.h"

#include <algorithm>
#include <cmath>

#include "topology/records/tedge_cells.h"
#include "eval/curve_eval.h"
#include "curve/forms/spline_cleanup.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "surface/editing/sub_surface.h"
#include "surface/control_net/surface_nodes.h"
#include "topology/boundary/boundary_pool.h"
#include "topology/records/face_settings.h"
#include "topology/boundary/loop_ring_internal.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/ring_walk_internal.h"
#include "topology/records/topology_builders.h"

namespace {

constexpr int kRoutine = 6024;
// Loop boxes this close (corner by corner, L1) count as equal.
constexpr double kBoxEqual = 1e-11;
// The error flag of a failure that is not a reported one: memory refused, a
// box, test point or sub-surface that cannot be made.
constexpr int kFailed = 1;

// ------------------------------------------------------------ node rings

void unlink_node(ks_bndn *n)
{
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->next = n;
    n->prev = n;
}

void insert_before(ks_bndn *n, ks_bndn *at)
{
    n->next = at;
    n->prev = at->prev;
    at->prev->next = n;
    at->prev = n;
}

// Takes n out of parent's child ring; the parent's first child moves on
// when it was n, and the parent has none left when n was alone.
void leave_parent(ks_bndn *n, ks_bndn *parent)
{
    if (n->next == n) {
        parent->child = nullptr;
        return;
    }
    if (parent->child == n)
        parent->child = n->next;
    unlink_node(n);
}

// Appends n (a ring of one) as the last child of parent.
void append_child(ks_bndn *n, ks_bndn *parent)
{
    if (!parent->child)
        parent->child = n;
    else
        insert_before(n, parent->child);
}

void free_node(ks_bndn *n)
{
    void *p = n;
    ks_dal_mem(&p, sizeof(ks_bndn));
}

long long ring_size(ks_bndn *first) { return ks_topo::members_along(first, &ks_bndn::next); }

// The loop's parameter box, null when it cannot be made or is not finite.
// The pedges' boxes are asked for first: the loop's box passes over a pedge
// whose box cannot be made, and would come out too small without telling.
const ks_mmbox *loop_box(ks_boundary *b)
{
    if (!b || !b->te0)
        return nullptr;
    bool whole = true;
    ks_topo::ring_each(b->te0, [&whole](ks_tedge *te) {
        if (te->pedge && !ks_box(te->pedge))
            whole = false;
    });
    const ks_mmbox *box = whole ? ks_box(b) : nullptr;
    if (!box || !box->min || !box->max)
        return nullptr;
    for (int i = 0; i < 2; ++i)
        if (!std::isfinite(box->min[i]) || !std::isfinite(box->max[i]))
            return nullptr;
    return box;
}

// ------------------------------------------------------------ inside test

// The middle of the first non-empty span of the spline, with the first
// derivative there; false when the spline has none or cannot be evaluated.
bool first_span_middle(ks_spline *bs, double P[2], double D[2])
{
    if (!bs || bs->dim != 2 || !bs->node0)
        return false;
    ks_cnode *nd = bs->node0;
    for (int i = 0; i < bs->n && nd->next && nd->t && nd->next->t && !(*nd->next->t > *nd->t); ++i)
        nd = nd->next;
    if (!nd->next || !nd->t || !nd->next->t || !(*nd->next->t > *nd->t))
        return false;
    bs->node = nd;
    const double t = 0.5 * (*nd->t + *nd->next->t);
    double Q[4], E[4];
    if (ks_eval_span_1(t, bs, Q, E) != 0)
        return false;
    P[0] = Q[0];
    P[1] = Q[1];
    D[0] = E[0];
    D[1] = E[1];
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(D[0]) && std::isfinite(D[1]);
}

// ------------------------------------------------------------ tree to faces

void report(int location, int *err)
{
    int code = kRoutine;
    ks_error(kRoutine, location, KS_ERR_KIND_FAIL, 2, &code);
    *err = kRoutine;
}

// Links f (a ring of one) directly after at in at's ring of faces; a face
// outside any ring is taken as a ring of one.
void link_face_after(ks_face *f, ks_face *at)
{
    ks_face *next = at->next ? at->next : at;
    f->prev = at;
    f->next = next;
    at->next = f;
    next->prev = f;
}

ks_bndn *faces_of_ring(ks_face *face, ks_bndn *top, int shrink, int depth, int *err);

// Turns node into a face: face itself when kept, else a new one.  What the
// new face needs (the box, its surface and its record) is made before any
// loop moves, so a refusal leaves the node as it was; the new record joins
// the shell only once the node's islands have made their faces, so the
// faces come in the ring in the order they are finished.
bool face_of_node(ks_face *face, ks_bndn *node, int shrink, int depth, bool kept, int *err)
{
    ks_boundary *outer = node->bnd;
    const ks_mmbox *box = loop_box(outer);
    if (!box) {
        *err = kFailed;
        return false;
    }
    double lo[2] = {box->min[0], box->min[1]};
    double hi[2] = {box->max[0], box->max[1]};
    if (shrink)
        rma_shrink_srf_domain(face->srf, &lo[0], &hi[0], &lo[1], &hi[1]);
    ks_face *made = nullptr;
    if (!kept) {
        ks_surface *srf = shrink ? ks_srf_sub_uvbox(lo, hi, face->srf)
                                 : static_cast<ks_surface *>(ks_copy(face->srf));
        if (!srf) {
            *err = kFailed;
            return false;
        }
        made = ks_bld_face(nullptr, nullptr, face->owner, srf, face->flipnorm, 0, nullptr);
        if (!made) {
            ks_ob *gone = srf;
            ks_delete(&gone);
            *err = kFailed;
            return false;
        }
    }
    auto give_up = [&made]() {
        ks_ob *gone = made;
        if (gone)
            ks_delete(&gone);
        return false;
    };

    ks_topo::detach_loop(outer);
    const long long children = ring_size(node->child);
    ks_bndn *c = node->child;
    for (long long i = 0; i < children && c; ++i) {
        ks_bndn *after = c->next;
        if (c->key == 1) {
            report(2, err);
            return give_up();
        }
        if (c->bnd) {
            ks_topo::detach_loop(c->bnd);
            ks_topo::link_loop_after(c->bnd, outer);
        }
        if (c->child) {
            ks_bndn *rest = faces_of_ring(face, c->child, shrink, depth + 1, err);
            c->child = rest;
            if (*err != 0)
                return give_up();
        }
        leave_parent(c, node);
        free_node(c);
        c = node->child ? after : nullptr;
    }

    ks_face *owner = face;
    if (kept) {
        face->ob = outer;
        if (shrink)
            ks_srf_sub_trim(lo, hi, face->srf);
    } else {
        made->ob = outer;
        link_face_after(made, face);
        owner = made;
    }
    const long long loops = ks_topo::members_along(outer, &ks_boundary::next);
    ks_boundary *b = outer;
    for (long long i = 0; i < loops && b; ++i, b = b->next)
        b->owner = owner;
    ks_boxdel(face);
    return true;
}

ks_bndn *faces_of_ring(ks_face *face, ks_bndn *top, int shrink, int depth, int *err)
{
    const long long count = ring_size(top);
    ks_bndn *node = top;
    for (long long i = 0; i < count && node; ++i) {
        ks_bndn *after = node->next;
        if (node->key == 0) {
            report(1, err);
            return node;
        }
        if (node->child == node) {
            report(3, err);
            return node;
        }
        if (!face_of_node(face, node, shrink, depth, depth == 0 && i == count - 1, err))
            return node;
        if (node->next && node->prev && node->next != node)
            unlink_node(node);
        free_node(node);
        node = after;
    }
    return nullptr;
}

// ------------------------------------------------------------ loose loops

// Puts one cell naming the loop's first trimming edge into the list: false
// when the cell's memory was refused (the list is then as it was).
bool list_loop_edges(ks_boundary *b, ks_tel **tel)
{
    if (!b->te0)
        return true;
    ks_tel *head = *tel;
    ks_tel *second = head ? head->next : nullptr;
    ks_tel_add(b->te0, tel);
    return head ? (*tel)->next != second : *tel != nullptr;
}

} // namespace

extern "C" {

int ks_q_bnd_ins_bnd(ks_boundary *a, ks_boundary *b, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!a || !b)
        return 0;
    int e = 0;
    ks_set_bnd_mono(a, &e);
    if (e == 0)
        ks_set_bnd_mono(b, &e);
    if (e != 0) {
        *err = e;
        return 0;
    }
    const ks_mmbox *A = loop_box(a);
    const ks_mmbox *B = loop_box(b);
    if (!A || !B) {
        *err = kFailed;
        return 0;
    }
    if (!ks_box_Xin(A, B, 2) && !ks_box_Xeq(A, B, kBoxEqual, 2))
        return 0;

    // A point just inside a, beside its first pedge: to the left of it for
    // an outer loop, to the right for a hole; the step grows with the size
    // and the place of the box so that it stays above the knot tolerance.
    double P[2], D[2];
    ks_curve *pedge = a->te0 ? a->te0->pedge : nullptr;
    if (!pedge || !first_span_middle(pedge->bs0, P, D)) {
        *err = kFailed;
        return 0;
    }
    const double umin = A->min[0], vmin = A->min[1], umax = A->max[0], vmax = A->max[1];
    const double diagonal = std::hypot(umax - umin, vmax - vmin);
    const double s = 2.0 * KS_tol_knot * std::max(1.0, diagonal + (umin + umax + vmin + vmax) / 2.0);
    const double side = a->btype == 0 ? 1.0 : -1.0;
    const double u = P[0] - side * s * D[1];
    const double v = P[1] + side * s * D[0];

    if (b->btype != 0 && b->btype != 1)
        return 0;
    int flag = 0;
    const int r = ks_q_uv_bnd(u, v, b->te0, 1, &flag);
    if (flag != 0) {
        *err = flag;
        return 0;
    }
    return r != 0 ? 1 : 0;
}

ks_bndn *ks_bld_bndn(ks_bndn *next, ks_bndn *prev, int key, ks_boundary *bnd, ks_bndn *child)
{
    auto *n = static_cast<ks_bndn *>(ks_al_mem(sizeof(ks_bndn)));
    if (!n)
        return nullptr;
    if (next) {
        if (!prev)
            prev = next->prev;
    } else if (prev) {
        next = prev->next;
    }
    if (next && prev) {
        n->next = next;
        n->prev = prev;
        prev->next = n;
        next->prev = n;
    } else {
        n->next = n;
        n->prev = n;
    }
    n->key = key;
    n->bnd = bnd;
    n->child = child;
    return n;
}

void ks_bndn_add(ks_bndn *node, ks_bndn *parent, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!node || !parent)
        return;
    // A node still linked to others would leave them naming it.
    if (node->next && node->prev && node->next != node)
        unlink_node(node);
    node->next = node->prev = node;
    ks_boundary *L = node->bnd;
    for (;;) {
        ks_bndn *first = parent->child;
        if (!first) {
            node->next = node->prev = node;
            parent->child = node;
            return;
        }
        const long long count = ring_size(first);
        ks_bndn *c = first;
        ks_bndn *into = nullptr;
        for (long long i = 0; i < count && c; ++i) {
            ks_bndn *after = c->next;
            int e = 0;
            const int c_inside = ks_q_bnd_ins_bnd(c->bnd, L, &e);
            if (e == 0 && c_inside) {
                // c and every later sibling inside L move below the node.
                leave_parent(c, parent);
                append_child(c, node);
                ks_bndn *s = after;
                for (long long k = i + 1; k < count && s && s != c; ++k) {
                    ks_bndn *s_after = s->next;
                    const int s_inside = ks_q_bnd_ins_bnd(s->bnd, L, &e);
                    if (e != 0)
                        break;
                    if (s_inside) {
                        leave_parent(s, parent);
                        append_child(s, node);
                    }
                    s = s_after;
                }
                *err = e;
                node->next = node->prev = node;
                if (parent->child)
                    insert_before(node, parent->child);
                else
                    parent->child = node;
                return;
            }
            const int l_inside = e == 0 ? ks_q_bnd_ins_bnd(L, c->bnd, &e) : 0;
            if (e != 0) {
                *err = e;
                break;
            }
            if (l_inside) {
                into = c;
                break;
            }
            c = after;
        }
        if (!into) {
            insert_before(node, first);
            parent->child = node;
            return;
        }
        parent = into;
    }
}

void ks_bndn_addin(ks_boundary *bnds, ks_bndn *top, ks_boundary **pool, ks_tel **tel, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!bnds)
        return;
    if (!pool || !tel) {
        *err = kFailed;
        return;
    }
    const long long count = ks_topo::members_along(bnds, &ks_boundary::next);
    const long long tops = ring_size(top);
    ks_boundary *b = bnds;
    for (long long i = 0; i < count && b; ++i) {
        ks_boundary *after = b->next;
        if (b->btype != 1) {
            b = after;
            continue;
        }
        // The first top-level loop holding b, then down its first children
        // holding it.
        ks_bndn *holder = nullptr;
        ks_bndn *t = top;
        for (long long j = 0; j < tops && t && !holder; ++j, t = t->next) {
            const int in = ks_q_bnd_ins_bnd(b, t->bnd, err);
            if (*err != 0)
                return;
            if (in)
                holder = t;
        }
        for (ks_bndn *down = holder; down;) {
            holder = down;
            down = nullptr;
            const long long n = ring_size(holder->child);
            ks_bndn *c = holder->child;
            for (long long k = 0; k < n && c && !down; ++k, c = c->next) {
                const int in = c != holder ? ks_q_bnd_ins_bnd(b, c->bnd, err) : 0;
                if (*err != 0)
                    return;
                if (in)
                    down = c;
            }
        }
        if (holder && holder->key == 1) {
            ks_bndn *node = ks_bld_bndn(nullptr, nullptr, 0, b, nullptr);
            if (!node) {
                *err = kFailed;
                return;
            }
            ks_bndn_add(node, holder, err);
            if (*err != 0)
                return;
        } else {
            if (!list_loop_edges(b, tel)) {
                *err = kFailed;
                return;
            }
            b->te0 = nullptr;
            ks_bnd_put(b, pool);
        }
        b = after;
    }
}

ks_bndn *ks_bndn_last_bnd(ks_bndn *top, struct ks_surface *srf)
{
    if (!top)
        return nullptr;
    const long long count = ring_size(top);
    ks_bndn *best = top;
    long long most = -1;
    ks_bndn *n = top;
    for (long long i = 0; i < count && n; ++i, n = n->next) {
        const ks_mmbox *box = loop_box(n->bnd);
        const long long points = box ? ks_num_snd(box->min, box->max, srf) : -1;
        if (points > most) {
            most = points;
            best = n;
        }
    }
    return best->next ? best->next : best;
}

ks_bndn *ks_bndn_last_rem(ks_bndn *root, int keep, ks_boundary **pool, ks_tel **tel)
{
    if (!root || !root->child || root->child->key != 1 || !pool)
        return root;
    ks_boundary *b = root->bnd;
    if (b) {
        if (!keep) {
            if (!tel || !list_loop_edges(b, tel))
                return root;
            b->te0 = nullptr;
        }
        ks_bnd_put(b, pool);
    }
    ks_bndn *children = root->child;
    if (root->next && root->prev && root->next != root)
        unlink_node(root);
    free_node(root);
    return children;
}

ks_bndn *ks_face_bndn_t(ks_face *face, ks_bndn *top, int shrink, int depth, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!top)
        return nullptr;
    if (!face) {
        *err = kFailed;
        return top;
    }
    return faces_of_ring(face, top, shrink, depth, err);
}

} // extern "C"
