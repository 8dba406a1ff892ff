// Bispan trees: building, pruning two trees against each other, the edge
// curves and touching lists of the leaves, walking and freeing.
#include "surface_intersect/bispan/bispan_tree.h"

#include <climits>

#include "curve/procedural/iso_curve.h"
#include "curve_intersect/trees/bounding_cake.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/trees/span_record.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_box.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_tree_internal.h"
#include "surface_intersect/records/record_blocks_internal.h"

namespace {

// Tree boxes are 3-D whatever built them: the tree is freed without its
// surface, so the box size must be fixed.
constexpr int kBoxDim = 3;
// *err for an allocation of the trees themselves that is refused.
constexpr int kNoMemory = 2;

bool is_leaf(const ks_xss_tnode *n)
{
    return !n->child[0];
}

// A node of the surface's tree over nu x nv spans from the bispan at snode;
// its subtree is built depth first, ids from ++*id.  The node is hung on
// *slot before anything else is made, so the caller frees a part built
// before a failure with the tree.  false on a refused allocation (*err 2)
// or a grid that has fewer spans than counted (*err 1).
bool build_node(ks_surface *srf, ks_snode *snode, int su, int sv, int nu, int nv,
                ks_xss_tnode *parent, ks_xss_tnode **slot, int *id, int *err)
{
    ks_xss_tnode *n = ks_sxrec::alloc_zeroed<ks_xss_tnode>();
    if (!n) {
        *err = kNoMemory;
        return false;
    }
    *slot = n;
    n->nu = nu;
    n->nv = nv;
    n->su = su;
    n->sv = sv;
    n->snode = snode;
    n->id = ++*id;
    n->parent = parent;
    n->box = ks_bld_mmbox(kBoxDim);
    if (!n->box) {
        *err = kNoMemory;
        return false;
    }
    if (nu == 1 && nv == 1) {
        ks_box_bispan(srf, snode, n->box);
        return true;
    }
    const bool split_u = nu >= nv;
    const int whole = split_u ? nu : nv;
    const int first = (whole + 1) / 2;
    if (!build_node(srf, snode, su, sv, split_u ? first : nu, split_u ? nv : first, n,
                    &n->child[0], id, err))
        return false;
    ks_snode *second = snode;
    for (int k = 0; k < first && second; ++k)
        second = ks_srf_next_node(srf, second, split_u ? 1 : 0);
    if (!second) {
        *err = 1;
        return false;
    }
    if (!build_node(srf, second, split_u ? su + first : su, split_u ? sv : sv + first,
                    split_u ? whole - first : nu, split_u ? nv : whole - first, n,
                    &n->child[1], id, err))
        return false;
    ks_box_box_join(n->child[0]->box, n->child[1]->box, n->box, kBoxDim);
    return true;
}

// The tree of a 3-D surface with at least one span each way; null with *err
// set otherwise or on a failure.
ks_xss_tnode *build_tree(ks_surface *srf, int *err)
{
    if (!srf || srf->dim != kBoxDim || !srf->node0 || !srf->noden) {
        *err = 1;
        return nullptr;
    }
    const int nu = ks_n_spu_in_srf(srf), nv = ks_n_spv_in_srf(srf);
    if (nu < 1 || nv < 1) {
        *err = 1;
        return nullptr;
    }
    // A tree of nu x nv leaves has 2 nu nv - 1 nodes, numbered in an int.
    if (2LL * nu * nv - 1 > INT_MAX) {
        *err = kNoMemory;
        return nullptr;
    }
    ks_xss_tnode *root = nullptr;
    int id = 0;
    if (!build_node(srf, srf->node0, 0, 0, nu, nv, nullptr, &root, &id, err)) {
        ks_xss_db_tree(&root);
        return nullptr;
    }
    return root;
}

// Marks the leaves of a and b whose boxes meet within tol, and every inner
// node above such a leaf.
void mark_touching(ks_xss_tnode *a, ks_xss_tnode *b, double tol)
{
    if (!ks_box_Xover(a->box, b->box, tol, kBoxDim))
        return;
    const bool la = is_leaf(a), lb = is_leaf(b);
    if (la && lb) {
        a->mark = 1;
        b->mark = 1;
    } else if (la) {
        mark_touching(a, b->child[0], tol);
        mark_touching(a, b->child[1], tol);
        if (b->child[0]->mark || b->child[1]->mark)
            b->mark = 1;
    } else if (lb) {
        mark_touching(a->child[0], b, tol);
        mark_touching(a->child[1], b, tol);
        if (a->child[0]->mark || a->child[1]->mark)
            a->mark = 1;
    } else {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                mark_touching(a->child[i], b->child[j], tol);
                if (a->child[i]->mark)
                    a->mark = 1;
                if (b->child[j]->mark)
                    b->mark = 1;
            }
    }
}

// The edge curve of side 0 .. 3 of the Bezier patch P as a new span record;
// null when memory runs out.
ks_ply *make_edge(ks_surface *P, int side)
{
    ks_ply *ply = ks_bld_ply(P->dim);
    if (!ply)
        return nullptr;
    ks_spline *bs = nullptr;
    switch (side) {
    case 0:
        bs = ks_bs_Bez_vkn(0, P, nullptr);
        break;
    case 1:
        bs = ks_bs_Bez_ukn(1, P, nullptr);
        break;
    case 2:
        bs = ks_bs_Bez_vkn(1, P, nullptr);
        break;
    default:
        bs = ks_bs_Bez_ukn(0, P, nullptr);
        break;
    }
    if (!bs) {
        ks_db_ply(&ply);
        return nullptr;
    }
    ply->Bez = bs;
    return ply;
}

// The leaf of the same tree across side of the leaf's bispan, or null.
ks_xss_tnode *neighbour_leaf(ks_surface *srf, ks_xss_tnode *root, ks_xss_tnode *leaf, int side)
{
    ks_snode *nb = nullptr;
    int nb_side = -1;
    if (!ks_get_neighbor_snode(srf, leaf->snode, side, &nb, &nb_side))
        return nullptr;
    return ks_xss_tree_find_Anode(root, nb, nullptr);
}

// Patch record, box, corners and edge curves of one touching leaf.
bool prepare_leaf(ks_surface *srf, ks_xss_tnode *root, ks_xss_tnode *leaf, int *err)
{
    srf->node = leaf->snode;
    ks_pdat_srf(srf, &leaf->bsp, err);
    if (*err)
        return false;
    ks_surface *P = ks_Bez_biply(leaf->bsp);
    const ks_mmbox *pbox = P ? ks_box(reinterpret_cast<ks_ob *>(P)) : nullptr;
    if (!pbox) {
        *err = kNoMemory;
        return false;
    }
    ks_box_copy(pbox, leaf->box, kBoxDim);
    const int mu = P->mu, mv = P->mv;
    ks_snode *c[4] = {ks_snd_ij(P, 0, 0), ks_snd_ij(P, mu, 0), ks_snd_ij(P, mu, mv),
                      ks_snd_ij(P, 0, mv)};
    for (int k = 0; k < 4; ++k)
        leaf->corner[k] = c[k] ? c[k]->Pw : nullptr;

    bool made[4] = {false, false, false, false};
    for (int i = 0; i < 4; ++i) {
        if (!ks_to_add_e(srf, leaf->snode, i))
            continue;
        leaf->edge[i] = make_edge(P, i);
        if (!leaf->edge[i]) {
            *err = kNoMemory;
            return false;
        }
        leaf->edge_on[i] = 1;
        made[i] = true;
    }
    for (int i = 0; i < 4; ++i) {
        if (!made[i])
            continue;
        ks_xss_tnode *nb = neighbour_leaf(srf, root, leaf, i);
        const int j = (i + 2) % 4;
        if (nb && !nb->edge_on[j])
            nb->edge[j] = leaf->edge[i];
    }
    for (int j = 0; j < 4; ++j) {
        if (leaf->edge_on[j] || leaf->edge[j])
            continue;
        ks_xss_tnode *nb = neighbour_leaf(srf, root, leaf, j);
        if (!nb || nb->edge[(j + 2) % 4] || nb->mark)
            continue;
        leaf->edge[j] = make_edge(P, j);
        if (!leaf->edge[j]) {
            *err = kNoMemory;
            return false;
        }
        leaf->edge_on[j] = 1;
    }
    return true;
}

// prepare_leaf for every marked leaf under node, descending through marked
// nodes only.
bool prepare_marked(ks_surface *srf, ks_xss_tnode *root, ks_xss_tnode *node, int *err)
{
    if (!node->mark)
        return true;
    if (is_leaf(node))
        return prepare_leaf(srf, root, node, err);
    return prepare_marked(srf, root, node->child[0], err) &&
           prepare_marked(srf, root, node->child[1], err);
}

// Clears the marks and joins the inner boxes anew from the leaves up.
void clear_and_rebox(ks_xss_tnode *node)
{
    node->mark = 0;
    if (is_leaf(node))
        return;
    clear_and_rebox(node->child[0]);
    clear_and_rebox(node->child[1]);
    ks_box_box_join(node->child[0]->box, node->child[1]->box, node->box, kBoxDim);
}

// A new link to other at the front of leaf's list; false when refused.
bool push_link(ks_xss_tnode *leaf, ks_xss_tnode *other)
{
    ks_xss_ovref *ov = ks_sxrec::alloc_zeroed<ks_xss_ovref>();
    if (!ov)
        return false;
    ov->leaf = other;
    ov->next = leaf->tnode;
    if (leaf->tnode)
        leaf->tnode->prev = ov;
    leaf->tnode = ov;
    return true;
}

// Links every pair of leaves of a and b whose boxes meet within tol and
// whose patches' bounding cakes may meet within tol.
bool link_touching(ks_xss_tnode *a, ks_xss_tnode *b, double tol, int *err)
{
    if (!ks_box_Xover(a->box, b->box, tol, kBoxDim))
        return true;
    const bool la = is_leaf(a), lb = is_leaf(b);
    if (la && lb) {
        if (!a->bsp || !b->bsp)
            return true; // no patch: the leaf touched nothing when marked
        ks_biply *pa = a->bsp, *pb = b->bsp;
        if (!pa->tree && !ks_tree_biply(pa, err))
            return false;
        if (!pb->tree && !ks_tree_biply(pb, err))
            return false;
        if (*err)
            return false;
        if (pa->tree && pb->tree && !ks_q_cake_cake(pa->tree->cake, pb->tree->cake, tol))
            return true;
        if (!push_link(a, b)) {
            *err = kNoMemory;
            return false;
        }
        return true;
    }
    if (la)
        return link_touching(a, b->child[0], tol, err) && link_touching(a, b->child[1], tol, err);
    if (lb)
        return link_touching(a->child[0], b, tol, err) && link_touching(a->child[1], b, tol, err);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            if (!link_touching(a->child[i], b->child[j], tol, err))
                return false;
    return true;
}

int link_cmp(const ks_xss_ovref *x, const ks_xss_ovref *y)
{
    return ks_bsp_order_cmp(x->leaf->snode, y->leaf->snode);
}

// Merge sort of the n links from head along next (the last one's next
// null); the sorted head.  A link of the first part goes first only when it
// compares less, so among equal links the second part's lead.
ks_xss_ovref *sort_links(ks_xss_ovref *head, long n)
{
    if (n < 2)
        return head;
    if (n == 2) {
        ks_xss_ovref *second = head->next;
        if (link_cmp(head, second) > 0) {
            second->next = head;
            head->next = nullptr;
            return second;
        }
        return head;
    }
    const long first = (n + 1) / 2;
    ks_xss_ovref *cut = head;
    for (long k = 1; k < first; ++k)
        cut = cut->next;
    ks_xss_ovref *rest = cut->next;
    cut->next = nullptr;
    ks_xss_ovref *a = sort_links(head, first);
    ks_xss_ovref *b = sort_links(rest, n - first);
    ks_xss_ovref out{};
    ks_xss_ovref *tail = &out;
    while (a && b) {
        if (link_cmp(a, b) < 0) {
            tail->next = a;
            a = a->next;
        } else {
            tail->next = b;
            b = b->next;
        }
        tail = tail->next;
    }
    tail->next = a ? a : b;
    return out.next;
}

void sort_leaf_lists(ks_xss_tnode *root)
{
    for (ks_xss_tnode *leaf = ks_xss_tree_init_leaf(root); leaf;
         leaf = ks_xss_tree_next_leaf(leaf)) {
        long n = 0;
        for (ks_xss_ovref *ov = leaf->tnode; ov; ov = ov->next)
            ++n;
        leaf->tnode = sort_links(leaf->tnode, n);
        ks_xss_ovref *prev = nullptr;
        for (ks_xss_ovref *ov = leaf->tnode; ov; ov = ov->next) {
            ov->prev = prev;
            prev = ov;
        }
    }
}

// Gives every leaf of B the links back to the leaves of A that link it, in
// the order of A's leaves and lists.
bool mirror_lists(ks_xss_tnode *treeA)
{
    for (ks_xss_tnode *la = ks_xss_tree_init_leaf(treeA); la; la = ks_xss_tree_next_leaf(la))
        for (ks_xss_ovref *ov = la->tnode; ov; ov = ov->next)
            if (!push_link(ov->leaf, la))
                return false;
    return true;
}

// The first u (v) knot of the domain and the last.
double first_u(const ks_surface *s) { return *s->node0->u; }
double last_u(const ks_surface *s) { return *s->noden->u; }
double first_v(const ks_surface *s) { return *s->node0->v; }
double last_v(const ks_surface *s) { return *s->noden->v; }

// The knot after the node's own along u (v); the node's own at the end.
double next_knot(const ks_snode *n, ks_snode *ks_snode::*link, double *ks_snode::*knot)
{
    const ks_snode *p = n->*link;
    while (p && *(p->*knot) == *(n->*knot))
        p = p->*link;
    return p ? *(p->*knot) : *(n->*knot);
}

// The usable box of a surface, or null.
const ks_mmbox *surface_box(ks_surface *s)
{
    const ks_mmbox *b = ks_box(reinterpret_cast<ks_ob *>(s));
    if (!b || !b->min || !b->max || b->min[0] > b->max[0])
        return nullptr;
    return b;
}

// 0 when srfP is planar and the box of other does not reach its plane.
bool plane_misses(ks_surface *srfP, const ks_mmbox *other, double tol)
{
    double Q[3], N[3];
    if (!ks_q_srf_plnr(srfP, KS_tol_dist, Q, N))
        return false;
    return !ks_q_box_x_pln(Q, N, other, KS_tol_dist + tol);
}

} // namespace

int ks::xss_tree_n_leaves(ks_xss_tnode *root)
{
    int n = 0;
    for (ks_xss_tnode *leaf = ks_xss_tree_init_leaf(root); leaf; leaf = ks_xss_tree_next_leaf(leaf))
        ++n;
    return n;
}

extern "C" int ks_xss_tree_prep(ks_surface *srfA, ks_surface *srfB, int opt, double tol,
                                ks_xss_tnode **treeA, ks_xss_tnode **treeB, int *err)
{
    (void)opt;
    int local = 0;
    if (!err)
        err = &local;
    if (treeA)
        *treeA = nullptr;
    if (treeB)
        *treeB = nullptr;
    if (!srfA || !srfB || !treeA || !treeB) {
        *err = 1;
        return 0;
    }
    // The stages report into e; a flag the caller left set must not stop
    // the preparation.
    int e = 0;
    ks_snode *const hintA = srfA->node, *const hintB = srfB->node;
    ks_xss_tnode *a = build_tree(srfA, &e);
    ks_xss_tnode *b = a ? build_tree(srfB, &e) : nullptr;
    bool ok = a && b;
    if (ok) {
        mark_touching(a, b, tol);
        ok = prepare_marked(srfA, a, a, &e) && prepare_marked(srfB, b, b, &e);
    }
    srfA->node = hintA;
    srfB->node = hintB;
    if (ok) {
        clear_and_rebox(a);
        clear_and_rebox(b);
        ok = link_touching(a, b, tol, &e);
    }
    if (ok) {
        sort_leaf_lists(a);
        ok = mirror_lists(a);
    }
    if (!ok) {
        *err = e ? e : kNoMemory;
        ks_xss_db_tree(&a);
        ks_xss_db_tree(&b);
        return 0;
    }
    sort_leaf_lists(b);
    *treeA = a;
    *treeB = b;
    return 0;
}

extern "C" int ks_xss_q_srf2_ov(ks_surface *srfA, ks_surface *srfB, double tol)
{
    // Boxes of other dimensions cannot be compared coordinate by coordinate.
    if (!srfA || !srfB || srfA->dim != srfB->dim)
        return 0;
    const ks_mmbox *boxA = surface_box(srfA);
    const ks_mmbox *boxB = surface_box(srfB);
    if (!boxA || !boxB || !ks_box_Xover(boxA, boxB, tol, srfA->dim))
        return 0;
    if (plane_misses(srfA, boxB, tol) || plane_misses(srfB, boxA, tol))
        return 0;
    return 1;
}

extern "C" ks_xss_tnode *ks_xss_tree_find_Anode(ks_xss_tnode *root, const ks_snode *snode,
                                                ks_xss_tnode **leaf)
{
    ks_xss_tnode *found = nullptr;
    if (snode && snode->u && snode->v) {
        ks_xss_tnode *n = root;
        while (n) {
            if (n->snode == snode) {
                while (n->child[0])
                    n = n->child[0];
                found = (n->nu == 1 && n->nv == 1) ? n : nullptr;
                break;
            }
            ks_xss_tnode *second = n->child[1];
            if (second && second->snode && *snode->u >= *second->snode->u &&
                *snode->v >= *second->snode->v)
                n = second;
            else
                n = n->child[0];
        }
    }
    if (leaf)
        *leaf = found;
    return found;
}

extern "C" void ks_xss_db_tree(ks_xss_tnode **root)
{
    if (!root || !*root)
        return;
    ks_xss_tnode *n = *root;
    ks_xss_db_tree(&n->child[0]);
    ks_xss_db_tree(&n->child[1]);
    for (int i = 0; i < 4; ++i)
        if (n->edge_on[i])
            ks_db_ply(&n->edge[i]);
    ks_db_biply(&n->bsp);
    for (ks_xss_ovref *ov = n->tnode; ov;) {
        ks_xss_ovref *next = ov->next;
        for (int i = 0; i < 4; ++i)
            ks_db_csxdl_eps(&ov->exbi[i]);
        ks_sxrec::free_block(ov);
        ov = next;
    }
    ks_db_mmbox(&n->box, kBoxDim);
    ks_sxrec::free_block(n);
    *root = nullptr;
}

extern "C" void ks_box_bispan(ks_surface *srf, ks_snode *snode, ks_mmbox *box)
{
    if (!srf || !snode || !box)
        return;
    ks_snode *const hint = srf->node;
    srf->node = snode;
    ks_box_spsp(srf, box);
    srf->node = hint;
}

extern "C" int ks_bsp_order_cmp(const ks_snode *nodeA, const ks_snode *nodeB)
{
    if (!nodeA || !nodeB || !nodeA->u || !nodeA->v || !nodeB->u || !nodeB->v)
        return 0;
    const double va = *nodeA->v, vb = *nodeB->v;
    if (va < vb)
        return -1;
    if (va > vb)
        return 1;
    const double ua = *nodeA->u, ub = *nodeB->u;
    if (ua < ub)
        return -1;
    if (ua > ub)
        return 1;
    return 0;
}

extern "C" int ks_to_add_e(const ks_surface *srf, const ks_snode *snode, int side)
{
    if (!srf || !srf->node0 || !srf->noden || !snode || !snode->u || !snode->v)
        return 0;
    switch (side) {
    case 0:
        return *snode->v == first_v(srf) && srf->polev != 1 && srf->polev != 3 ? 1 : 0;
    case 3:
        return *snode->u == first_u(srf) && srf->poleu != 1 && srf->poleu != 3 ? 1 : 0;
    case 1:
        if (next_knot(snode, &ks_snode::unext, &ks_snode::u) != last_u(srf))
            return 1;
        return srf->poleu != 2 && srf->poleu != 3 && srf->formu <= 0 ? 1 : 0;
    case 2:
        if (next_knot(snode, &ks_snode::vnext, &ks_snode::v) != last_v(srf))
            return 1;
        return srf->polev != 2 && srf->polev != 3 && srf->formv <= 0 ? 1 : 0;
    default:
        return 0;
    }
}

extern "C" ks_xss_tnode *ks_xss_tree_init_leaf(ks_xss_tnode *node)
{
    while (node && node->child[0] && node->child[1])
        node = node->child[0];
    return node;
}

extern "C" ks_xss_tnode *ks_xss_tree_next_leaf(ks_xss_tnode *leaf)
{
    if (!leaf)
        return nullptr;
    ks_xss_tnode *from = leaf;
    for (ks_xss_tnode *p = leaf->parent; p; from = p, p = p->parent)
        if (p->child[1] && p->child[1] != from)
            return ks_xss_tree_init_leaf(p->child[1]);
    return nullptr;
}
