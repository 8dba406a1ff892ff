// Pieces of bispans during resolution and the point queries on a span pair.
#include "surface_intersect/resolution/resolution_pieces.h"
#include "surface_intersect/records/ring_walk_internal.h"

#include <climits>

#include "curve_intersect/trees/bounding_cake.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/record_blocks_internal.h"

namespace {

// The domain of a piece: the knots of its patch's first and last node.
bool piece_domain(const ks_xss_piece *p, double lo[2], double hi[2])
{
    if (!p || !p->bez)
        return false;
    const ks_snode *a = p->bez->node0, *b = p->bez->noden;
    if (!a || !b || !a->u || !a->v || !b->u || !b->v)
        return false;
    lo[0] = *a->u;
    lo[1] = *a->v;
    hi[0] = *b->u;
    hi[1] = *b->v;
    return true;
}

// The uv box of an inactive point on one side: the point, or the whole edge
// of its bispan when the point is singular there (a pole edge maps to one 3-D
// point, so any uv along it is the point).
void inact_box(const double pV[2], int sing, int edge, const ks_snode *node, double lo[2],
               double hi[2])
{
    lo[0] = hi[0] = pV[0];
    lo[1] = hi[1] = pV[1];
    if (!sing || edge < 0 || edge > 3 || !node || !node->u || !node->v)
        return;
    double u0 = pV[0], v0 = pV[1], u1 = pV[0], v1 = pV[1];
    ks_get_corner_uv(node, edge, &u0, &v0);
    ks_get_corner_uv(node, (edge + 1) % 4, &u1, &v1);
    lo[0] = u0 < u1 ? u0 : u1;
    hi[0] = u0 < u1 ? u1 : u0;
    lo[1] = v0 < v1 ? v0 : v1;
    hi[1] = v0 < v1 ? v1 : v0;
}

bool box_meets_piece(const double lo[2], const double hi[2], const ks_xss_piece *piece)
{
    double plo[2], phi[2];
    if (!piece_domain(piece, plo, phi))
        return false;
    const double tol = KS_tol_knot;
    for (int k = 0; k < 2; ++k)
        if (!(hi[k] >= plo[k] - tol && lo[k] <= phi[k] + tol)) // NaN meets nothing
            return false;
    return true;
}

void bump(long long *n)
{
    if (*n < INT_MAX)
        ++*n;
}

int clamp_count(long long n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// Visits each record of a ring once; a list ended by a null link is
// visited up to it, and a chain that loops back past its head is not
// visited at all, since no walk along it would end.
template <typename T, typename F> void walk_records(const T *head, F visit)
{
    long n = ks_ringwalk::length(head);
    if (n < 0)
        n = ks_ringwalk::chain_length(head);
    for (long i = 0; i < n && head; ++i, head = head->next)
        visit(head);
}

} // namespace

extern "C" {

ks_xss_piece *ks_bld_xss_piece(void)
{
    ks_xss_piece *p = ks_sxrec::alloc_zeroed<ks_xss_piece>();
    if (!p)
        return nullptr;
    p->nsplit = 0;
    p->split_dir = -1;
    return p;
}

void ks_db_xss_piece(ks_xss_piece **piece)
{
    if (!piece || !*piece)
        return;
    ks_xss_piece *p = *piece;
    // Guard against one patch held twice (a non-rational patch is its own
    // homogeneous form): it goes back to the pool once.
    if (p->bez_hom == p->bez)
        p->bez_hom = nullptr;
    ks_ret_bi_Bez(&p->bez);
    ks_ret_bi_Bez(&p->bez_hom);
    if (p->work1 == p->work0)
        p->work1 = nullptr;
    ks_db_srf(&p->work0);
    ks_db_srf(&p->work1);
    ks_db_cake(&p->cake);
    ks_sxrec::free_block(p);
    *piece = nullptr;
}

int ks_q_inact_in_spsp(const ks_xss_inact *inact, const ks_xss_piece *srfA_piece,
                       const ks_xss_piece *srfB_piece)
{
    if (!inact || !srfA_piece || !srfB_piece)
        return 0;
    const ks_snode *nodeA = srfA_piece->snode, *nodeB = srfB_piece->snode;
    if (inact->owner) {
        nodeB = inact->owner->nodeB;
        nodeA = inact->owner->owner ? inact->owner->owner->nodeA : nullptr;
    }
    double lo[2], hi[2];
    inact_box(inact->pVa, inact->singA, inact->edgeA, nodeA, lo, hi);
    if (!box_meets_piece(lo, hi, srfA_piece))
        return 0;
    inact_box(inact->pVb, inact->singB, inact->edgeB, nodeB, lo, hi);
    return box_meets_piece(lo, hi, srfB_piece) ? 1 : 0;
}

void ks_num_xssd_cnorm_inact(const ks_xss_piece *pieceA, const ks_xss_piece *pieceB,
                             ks_xssd **xssds, const ks_xss_spAspB *spAspB, int *n_xssd,
                             int *n_cnorm, int *n_inact)
{
    long long nx = 0, nc = 0, ni = 0;
    if (xssds)
        walk_records(*xssds, [&](const ks_xssd *) { bump(&nx); });
    const bool pieces = pieceA && pieceB && pieceA->bez && pieceB->bez;
    if (spAspB && pieces) {
        const ks_snode *a = pieceA->bez->node0, *b = pieceB->bez->node0;
        walk_records(spAspB->cnormd0, [&](const ks_cnormd *c) {
            if (c->dist < KS_tol_dist && c->dist > -KS_tol_dist) {
                const int where = ks_q_cnorm_nodes_overlap(c, a, b);
                if (where == 3 || where == 4)
                    bump(&nc);
            }
        });
        walk_records(spAspB->inact0, [&](const ks_xss_inact *q) {
            if (ks_q_inact_in_spsp(q, pieceA, pieceB))
                bump(&ni);
        });
    }
    if (n_xssd)
        *n_xssd = clamp_count(nx);
    if (n_cnorm)
        *n_cnorm = clamp_count(nc);
    if (n_inact)
        *n_inact = clamp_count(ni);
}

void ks_transfer_orphan_xssds(ks_xssd **from, ks_xssd **to)
{
    if (!from || !to || !*from || ks_ringwalk::length(*from) < 0)
        return; // a broken ring is left as it is
    // Walk the ring once from its head; each orphan is cut out alone and
    // appended to *to, so both rings keep their order.
    ks_xssd *p = *from;
    const ks_xssd *last = p->prev;
    for (;;) {
        const bool at_last = p == last;
        ks_xssd *next = p->next;
        if (!p->spAspB) {
            ks_xssd_extract(from, p, p);
            ks_xssd_insert(to, p);
        }
        if (at_last || !*from)
            break;
        p = next;
    }
}

} // extern "C"
