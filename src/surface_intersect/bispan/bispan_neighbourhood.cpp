// Bispan corners, sides, neighbours and the index of bispan pairs.
#include "surface_intersect/bispan/bispan_neighbourhood.h"

#include <cmath>
#include <cstring>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_intersect/records/record_blocks_internal.h"

namespace {

// The node starting the next span along u (v): the last node of the run of
// the next distinct knot value.  Null past the last knot.
const ks_snode *next_u_start(const ks_snode *n)
{
    // Knot values are compared exactly, so repeated knots count as one only when their stored
    // doubles are identical.
    const double u0 = *n->u;
    const ks_snode *p = n->unext;
    while (p && *p->u == u0)
        p = p->unext;
    // A span starts at the last node of a repeated knot. With u knots 0, 0, 1, 1, 2 the first loop
    // stops at the first 1 and this one moves to the second 1, whose unext is already the next
    // distinct knot.
    while (p && p->unext && *p->unext->u == *p->u)
        p = p->unext;
    return p;
}

const ks_snode *next_v_start(const ks_snode *n)
{
    const double v0 = *n->v;
    const ks_snode *p = n->vnext;
    while (p && *p->v == v0)
        p = p->vnext;
    while (p && p->vnext && *p->vnext->v == *p->v)
        p = p->vnext;
    return p;
}

// The node starting the previous span along u (v): the first node before n
// with a smaller knot value.
ks_snode *prev_u_start(ks_snode *n)
{
    ks_snode *p = n->uprev;
    // Walking backwards meets the last node of the previous run first, which is already that
    // span's start, so the second loop of next_u_start is not needed here.
    while (p && *p->u == *n->u)
        p = p->uprev;
    return p;
}

ks_snode *prev_v_start(ks_snode *n)
{
    ks_snode *p = n->vprev;
    while (p && *p->v == *n->v)
        p = p->vprev;
    return p;
}

// The far ends of a bispan box; the node's own value when no further knot.
double u1_of(const ks_snode *n)
{
    const ks_snode *p = n->unext;
    // Only the value is wanted, so the first node of the next run will do. On the last knot the
    // box collapses to u1 == u0.
    while (p && *p->u == *n->u)
        p = p->unext;
    return p ? *p->u : *n->u;
}

double v1_of(const ks_snode *n)
{
    const ks_snode *p = n->vnext;
    while (p && *p->v == *n->v)
        p = p->vnext;
    return p ? *p->v : *n->v;
}

bool node_ok(const ks_snode *n)
{
    // The helpers above read the knots of their starting node without a test, so the entry points
    // must pass it through here first.
    return n && n->u && n->v;
}

bool srf_ok(const ks_surface *s)
{
    return s && node_ok(s->node0) && node_ok(s->noden);
}

// Key order of the pair index: u, then v.
bool after_key(const ks_snode *rec, const ks_snode *sought)
{
    // Neither of two nodes with equal u and v is after the other. For keys (1, 5) and (2, 0) the
    // second is after the first, because v decides only when u ties.
    return *rec->u > *sought->u || (*rec->u == *sought->u && *rec->v > *sought->v);
}

// Finds the record of node in a ring ordered by node key; when missing,
// *before is the record the new one goes before (null: at the end) and
// *becomes_head whether it will be the head.
template <typename T, typename KeyFn>
T *find_ordered(T *head, const ks_snode *node, KeyFn key, T **before, bool *becomes_head)
{
    *before = nullptr;
    *becomes_head = false;
    if (!head) {
        *becomes_head = true;
        return nullptr;
    }
    // The ring is circular, so the end is recognised by coming back to head, and the test has to
    // follow the first step.
    T *r = head;
    do {
        const ks_snode *k = key(r);
        // A match is the same node address, not equal knot values. Distinct nodes with equal keys
        // get separate records, the newer one behind the older.
        if (k == node)
            return r;
        // The ring is sorted, so the first later key proves the node absent and marks the
        // insertion point. An unsorted ring would end the search too early and let duplicates in.
        if (after_key(k, node)) {
            *before = r;
            *becomes_head = r == head;
            return nullptr;
        }
        r = r->next;
    } while (r != head);
    return nullptr;
}

template <typename T> void link_ordered(T **head, T *rec, T *before, bool becomes_head)
{
    if (!*head) {
        rec->next = rec->prev = rec;
        *head = rec;
        return;
    }
    // In a circular ring the place before the head is also the tail, so appending and prepending
    // make the same links and differ only in whether head moves. With keys 1, 3 adding 5 leaves
    // head at 1, while adding 0 makes the new record the head.
    T *next = before ? before : *head;
    T *prev = next->prev;
    rec->next = next;
    rec->prev = prev;
    prev->next = rec;
    next->prev = rec;
    if (becomes_head)
        *head = rec;
}

using ks_sxrec::alloc_zeroed;
using ks_sxrec::free_block;

} // namespace

extern "C" void ks_get_corner_uv(const ks_snode *node, int corner, double *u, double *v)
{
    if (!node_ok(node) || !u || !v || corner < 0 || corner > 3)
        return;
    *u = (corner == 1 || corner == 2) ? u1_of(node) : *node->u;
    *v = (corner == 2 || corner == 3) ? v1_of(node) : *node->v;
}

extern "C" void ks_get_e_uvmid(const ks_snode *node, int side, double *u, double *v)
{
    if (!node_ok(node) || !u || !v || side < 0 || side > 3)
        return;
    // The midpoint is taken in parameter space. For a box of u 0 to 2 and v 0 to 1, side 1 gives
    // (2, 0.5).
    const double u0 = *node->u, u1 = u1_of(node), v0 = *node->v, v1 = v1_of(node);
    switch (side) {
    case 0:
        *u = (u0 + u1) / 2;
        *v = v0;
        break;
    case 1:
        *u = u1;
        *v = (v0 + v1) / 2;
        break;
    case 2:
        *u = (u0 + u1) / 2;
        *v = v1;
        break;
    default:
        *u = u0;
        *v = (v0 + v1) / 2;
        break;
    }
}

extern "C" void ks_get_uv_from_t(const ks_snode *node, int side, double t, double *uv)
{
    // The parameter t is not clamped, so a value outside the side's range gives a point beyond the
    // side.
    if (!node_ok(node) || !uv || side < 0 || side > 3)
        return;
    switch (side) {
    case 0:
        uv[0] = t;
        uv[1] = *node->v;
        break;
    case 1:
        uv[0] = u1_of(node);
        uv[1] = t;
        break;
    case 2:
        uv[0] = t;
        uv[1] = v1_of(node);
        break;
    default:
        uv[0] = *node->u;
        uv[1] = t;
        break;
    }
}

extern "C" void ks_set_uv_corner_edge(const ks_snode *node, double u, double v, int *corner,
                                      int *side)
{
    int c = -1, s = -1;
    if (node_ok(node)) {
        const double tol = KS_tol_mach10;
        const double u0 = *node->u, u1 = u1_of(node), v0 = *node->v, v1 = v1_of(node);
        const bool at_v0 = std::fabs(v - v0) <= tol, at_v1 = std::fabs(v - v1) <= tol;
        // The u ends are tried first and v0 before v1, so in a box narrower than the tolerance the
        // lower end wins. The other parameter is not tested against the box: near u0, any v away
        // from both v ends answers side 3. The caller must supply a point that belongs to this
        // bispan.
        if (std::fabs(u - u0) <= tol) {
            if (at_v0)
                c = 0;
            else if (at_v1)
                c = 3;
            else
                s = 3;
        } else if (std::fabs(u - u1) <= tol) {
            if (at_v0)
                c = 1;
            else if (at_v1)
                c = 2;
            else
                s = 1;
        } else if (at_v0) {
            s = 0;
        } else if (at_v1) {
            s = 2;
        }
    }
    if (corner)
        *corner = c;
    if (side)
        *side = s;
}

extern "C" int ks_get_neighbor_snode(const ks_surface *srf, ks_snode *node, int side,
                                     ks_snode **nbr, int *nbr_side)
{
    ks_snode *n = nullptr;
    if (srf_ok(srf) && node_ok(node) && side >= 0 && side <= 3) {
        const double ufirst = *srf->node0->u, ulast = *srf->noden->u;
        const double vfirst = *srf->node0->v, vlast = *srf->noden->v;
        switch (side) {
        case 0:
            if (*node->v == vfirst) {
                if (srf->formv >= 1) {
                    // The last span of the same column.
                    ks_snode *p = node;
                    // The walk stops at the first node holding the last knot, and the node before
                    // it starts the last span. With v knots 0, 0, 1, 2, 2 it stops at the first 2
                    // and steps back to 1.
                    while (p && *p->v != vlast)
                        p = p->vnext;
                    n = p ? p->vprev : nullptr;
                }
            } else {
                n = prev_v_start(node);
            }
            break;
        case 1:
            if (u1_of(node) == ulast) {
                if (srf->formu >= 1) {
                    ks_snode *p = node;
                    // Going backwards reaches the last node of the first run, which starts the
                    // first span, so no further step is needed. If the closed direction has a
                    // single span, the bispan is its own neighbour.
                    while (p && *p->u != ufirst)
                        p = p->uprev;
                    n = p;
                }
            } else {
                n = const_cast<ks_snode *>(next_u_start(node));
            }
            break;
        case 2:
            if (v1_of(node) == vlast) {
                if (srf->formv >= 1) {
                    ks_snode *p = node;
                    while (p && *p->v != vfirst)
                        p = p->vprev;
                    n = p;
                }
            } else {
                n = const_cast<ks_snode *>(next_v_start(node));
            }
            break;
        default:
            if (*node->u == ufirst) {
                if (srf->formu >= 1) {
                    ks_snode *p = node;
                    while (p && *p->u != ulast)
                        p = p->unext;
                    n = p ? p->uprev : nullptr;
                }
            } else {
                n = prev_u_start(node);
            }
            break;
        }
        // A walk reads the knots of one direction only, so the node found still has to be checked
        // for the other.
        if (n && !node_ok(n))
            n = nullptr;
    }
    if (nbr)
        *nbr = n;
    // Opposite sides differ by two: side 3 gives 5 % 4 = 1, and side 0 gives 2.
    if (nbr_side)
        *nbr_side = n ? (side + 2) % 4 : -1;
    return n ? 1 : 0;
}

extern "C" int ks_equiv_uv_nodes(const ks_surface *srf, ks_snode **nodes, double *us, double *vs)
{
    if (!srf || !nodes || !us || !vs || !node_ok(nodes[0]))
        return 0;
    int corner = -1, side = -1;
    // Entry 0 keeps the caller's uv as given, while the others take exact knot values, so the
    // entries may differ within the tolerance. The arrays need room for four entries.
    ks_set_uv_corner_edge(nodes[0], us[0], vs[0], &corner, &side);
    int n = 1;
    if (corner >= 0) {
        // The two sides meeting at the corner and the corner the point takes
        // on the neighbour across each.
        static const int sides[4][2] = {{3, 0}, {1, 0}, {1, 2}, {3, 2}};
        // The first column belongs to the neighbour across a u side (1 or 3), the second to the
        // one across a v side (0 or 2). For corner 0, the neighbour across side 3 has the point at
        // its corner 1, and the one across side 0 at its corner 3.
        static const int corners[4][2] = {{1, 3}, {0, 2}, {3, 1}, {2, 0}};
        ks_snode *nb1 = nullptr, *nb2 = nullptr;
        int ns = -1;
        ks_get_neighbor_snode(srf, nodes[0], sides[corner][0], &nb1, &ns);
        ks_get_neighbor_snode(srf, nodes[0], sides[corner][1], &nb2, &ns);
        // Entries are not checked for repeats: in a closed direction with one span the same node
        // comes back with the uv of its opposite end.
        if (nb1) {
            nodes[n] = nb1;
            ks_get_corner_uv(nb1, corners[corner][0], &us[n], &vs[n]);
            ++n;
        }
        if (nb2) {
            nodes[n] = nb2;
            ks_get_corner_uv(nb2, corners[corner][1], &us[n], &vs[n]);
            ++n;
        }
        if (nb1 && nb2) {
            ks_snode *diag = nullptr;
            // The diagonal bispan is reached in two steps, across the v side to nb2 and then
            // across the u side. The point lies at its opposite corner, so corner 0 becomes corner
            // 2.
            if (ks_get_neighbor_snode(srf, nb2, sides[corner][0], &diag, &ns)) {
                nodes[n] = diag;
                ks_get_corner_uv(diag, (corner + 2) % 4, &us[n], &vs[n]);
                ++n;
            }
        }
    } else if (side >= 0) {
        ks_snode *nb = nullptr;
        int ns = -1;
        if (ks_get_neighbor_snode(srf, nodes[0], side, &nb, &ns)) {
            nodes[n] = nb;
            us[n] = us[0];
            vs[n] = vs[0];
            // The parameter along the side stays as given, and the one across it becomes the knot
            // on the neighbour's facing side. On a u-closed domain from 0 to 4, a point at u = 4
            // on side 1 gets u = 0.
            switch (side) {
            case 0:
                vs[n] = v1_of(nb);
                break;
            case 1:
                us[n] = *nb->u;
                break;
            case 2:
                vs[n] = *nb->v;
                break;
            default:
                us[n] = u1_of(nb);
                break;
            }
            ++n;
        }
    }
    return n;
}

extern "C" int ks_q_bispan_side_on_bound(const ks_surface *srf, const ks_snode *node, int side)
{
    // Only knot values are compared and closure is ignored, so a seam side answers 1 although
    // ks_get_neighbor_snode finds a bispan across it.
    if (!srf_ok(srf) || !node_ok(node))
        return 0;
    switch (side) {
    case 0:
        return *node->v == *srf->node0->v ? 1 : 0;
    case 1:
        return u1_of(node) == *srf->noden->u ? 1 : 0;
    case 2:
        return v1_of(node) == *srf->noden->v ? 1 : 0;
    case 3:
        return *node->u == *srf->node0->u ? 1 : 0;
    default:
        return 0;
    }
}

extern "C" int ks_xss_find_AB(ks_Hspsp *hspsp, ks_snode *nodeA, ks_snode *nodeB, ks_spAspB **pair)
{
    if (pair)
        *pair = nullptr;
    if (!hspsp || !node_ok(nodeA) || !node_ok(nodeB) || !pair)
        return 0;
    // The insertion places found by the two searches stay valid until linking, because neither
    // ring changes in between.
    ks_spA *beforeA = nullptr;
    bool headA = false;
    ks_spA *spa = find_ordered(
        hspsp->spA0, nodeA, [](const ks_spA *r) -> const ks_snode * { return r->nodeA; }, &beforeA,
        &headA);
    ks_spAspB *beforeB = nullptr;
    bool headB = false;
    if (spa) {
        ks_spAspB *p = find_ordered(
            spa->spAspB0, nodeB,
            [](const ks_spAspB *r) -> const ks_snode * { return r->nodeB; }, &beforeB, &headB);
        if (p) {
            *pair = p;
            return 1;
        }
    } else {
        headB = true;
    }
    // Both new records are made before anything is linked, so that a refused
    // allocation leaves the index as it was.
    ks_spA *new_a = nullptr;
    if (!spa) {
        new_a = alloc_zeroed<ks_spA>();
        if (!new_a)
            return 0;
    }
    ks_spAspB *p = alloc_zeroed<ks_spAspB>();
    // A new span-A record is not yet in the ring at this point, so it can be freed without
    // unlinking. An existing one belongs to the index and is kept.
    if (!p) {
        if (new_a)
            free_block(new_a);
        return 0;
    }
    // The owner and node are filled in before linking, since later searches read the node as the
    // sort key.
    if (new_a) {
        new_a->owner = hspsp;
        new_a->nodeA = nodeA;
        link_ordered(&hspsp->spA0, new_a, beforeA, headA);
        spa = new_a;
    }
    p->owner = spa;
    p->nodeB = nodeB;
    // Under a new span-A record the pair ring is still empty, so the pair becomes its only member
    // and its head. The caller gets 1 for a found and for a created pair alike.
    link_ordered(&spa->spAspB0, p, beforeB, headB);
    *pair = p;
    return 1;
}

extern "C" ks_snode *ks_srf_side_first_node(const ks_surface *srf, int side)
{
    if (!srf_ok(srf) || side < 0 || side > 3)
        return nullptr;
    // Sides 0 and 3 both start at node0. Side 1 starts nu - 1 links further along u and side 2 nv
    // - 1 links along v, and a chain that ends early gives null.
    ks_snode *n = srf->node0;
    if (side == 1) {
        for (int i = 1; i < srf->nu && n; ++i)
            n = n->unext;
    } else if (side == 2) {
        for (int i = 1; i < srf->nv && n; ++i)
            n = n->vnext;
    }
    return n;
}

extern "C" ks_snode *ks_srf_side_next_node(const ks_surface *srf, const ks_snode *node, int side)
{
    if (!srf || !node || side < 0 || side > 3)
        return nullptr;
    // The last argument picks the direction: 1 steps along u for sides 0 and 2, 0 along v for
    // sides 1 and 3.
    return ks_srf_next_node(srf, node, (side == 0 || side == 2) ? 1 : 0);
}
