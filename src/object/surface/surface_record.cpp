/*
 * Builds, links, frees and divides the node grid behind a surface. ks_bld_srf makes the grid with
 * empty knot pointers, and the spline and Bezier builders then fill the knots and delete the
 * surface again if one is still absent. Memory may come piece by piece or as host blocks, which
 * are kept in one list shared by the whole file. The routines that free points and nodes consult
 * that list, so a surface's pieces must be freed before its blocks are released. Code that moves a
 * grid between surfaces must move the ownership of the blocks as well.
 */
#include "object/surface/surface_record.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "object/model/attributes.h"
#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/model/node_storage_internal.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_internal.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_internal.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

extern "C" {
// While this is null, ks_bld_srf allocates each node and control point separately.
ks_bld_srf_pre_allocate_fn ks_bld_srf_pre_allocate = nullptr;
}

namespace {

using ks::free_knot;
using ks::new_knot;
using ks::point_bytes;

// ------------------------------------------------------------ host blocks
//
// Blocks handed out by the pre-allocation hook are the host's: their pieces
// must never reach the release hook one by one.  Each block is remembered
// with the surface it was given to, pieces inside it are skipped when nodes
// and points are freed, and the block goes back whole when that surface is
// deleted.  The list is empty unless a host installs the hook.

struct HostBlock {
    // Used as an identity and compared by address; the surface behind it is not read through this
    // pointer.
    const ks_surface *owner;
    double *points;
    size_t point_bytes;
    ks_snode *nodes;
    size_t node_bytes;
    HostBlock *next;
};

HostBlock *g_host_blocks = nullptr;

// The range is half open: with base 1000 and 80 bytes, 1079 is inside and 1080 is not. Addresses
// are compared as integers because ordering pointers into unrelated blocks is not defined by the
// language. Subtracting after a >= b avoids forming base + bytes, which could wrap.
bool inside(const void *p, const void *base, size_t bytes)
{
    if (!base || !bytes)
        return false;
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto b = reinterpret_cast<uintptr_t>(base);
    return a >= b && a - b < bytes;
}

// Searches the blocks of all surfaces, since the routines that free a piece are not told which
// surface it belongs to.
bool host_piece(const void *p)
{
    for (const HostBlock *h = g_host_blocks; h; h = h->next)
        if (inside(p, h->points, h->point_bytes) || inside(p, h->nodes, h->node_bytes))
            return true;
    return false;
}

// Each block once, whole, with its full size.
void release_whole(double **points, size_t pbytes, ks_snode **nodes, size_t nbytes)
{
    if (*points) {
        void *mem = *points;
        ks_dal_mem(&mem, pbytes);
        *points = nullptr;
    }
    if (*nodes) {
        void *mem = *nodes;
        ks_dal_mem(&mem, nbytes);
        *nodes = nullptr;
    }
}

// Remembers the blocks as the surface's.  When even the bookkeeping record
// cannot be had the blocks are given straight back and not used.
void remember_host_blocks(const ks_surface *owner, double **points, size_t pbytes,
                          ks_snode **nodes, size_t nbytes)
{
    // On failure release_whole nulls the caller's pointers too, and that is how ks_bld_srf learns
    // to allocate piece by piece instead.
    auto *h = static_cast<HostBlock *>(ks_al_mem(sizeof(HostBlock)));
    if (!h) {
        release_whole(points, pbytes, nodes, nbytes);
        return;
    }
    h->owner = owner;
    h->points = *points;
    // A block the host did not supply gets size 0, so inside() never matches it.
    h->point_bytes = *points ? pbytes : 0;
    h->nodes = *nodes;
    h->node_bytes = *nodes ? nbytes : 0;
    h->next = g_host_blocks;
    g_host_blocks = h;
}

// ------------------------------------------------------------------- grid

ks_snode *steps(ks_snode *n, ks_snode *ks_snode::*link, int count)
{
    for (int i = 0; i < count && n; ++i)
        n = n->*link;
    return n;
}

// Every node of the grid has both knot pointers.
bool knots_complete(const ks_surface *srf)
{
    // Starts at the very first node, not at node0, so the knots outside the control region are
    // checked as well.
    for (const ks_snode *row = ks__srf_corner(srf); row; row = row->vnext)
        for (const ks_snode *n = row; n; n = n->unext)
            if (!n->u || !n->v)
                return false;
    return true;
}

// A lone spline with the surface's u (v) degree, spans, rational flag and
// form whose knots copy those of the row (column) through node0 from its
// first node: a fresh value where the surface's node does not share its
// neighbour's pointer, the previous spline node's value where it does.
ks_spline *spline_of_direction(ks_surface *srf, int dim, bool along_v)
{
    if (!srf || dim < 0)
        return nullptr;
    if (dim == 0)
        dim = srf->dim;
    // The member pointers select the links and the knot field, so one loop serves both directions.
    ks_snode *ks_snode::*next = along_v ? &ks_snode::vnext : &ks_snode::unext;
    ks_snode *ks_snode::*prev = along_v ? &ks_snode::vprev : &ks_snode::uprev;
    double *ks_snode::*knot = along_v ? &ks_snode::v : &ks_snode::u;
    ks_spline *bs = along_v ? ks_bld_bs(dim, nullptr, nullptr, 0, srf->mv, srf->nv, srf->ratv,
                                        srf->formv)
                            : ks_bld_bs(dim, nullptr, nullptr, 0, srf->mu, srf->nu, srf->ratu,
                                        srf->formu);
    if (!bs)
        return nullptr;
    // node0 is the first control node; the knot vector starts degree - 1 nodes earlier, at the end
    // of the back links.
    ks_snode *n = srf->node0;
    while (n && n->*prev)
        n = n->*prev;
    ks_cnode *c = ks__bs_first_node(bs);
    // Both lines are walked in step, so the i-th spline node receives the i-th knot.
    for (; n && c; n = n->*next, c = c->next) {
        if (!(n->*knot))
            continue; // nothing to copy; the spline node keeps no knot either
        // Sharing is recognised by pointer, not by value. For a clamped cubic start, where three
        // nodes hold one pointer, the first spline node gets a new value and the next two point at
        // it. The previous spline node is sure to have a value here, because its surface node held
        // this same non-null pointer.
        if (c->prev && n->*prev && n->*knot == (n->*prev)->*knot) {
            c->t = c->prev->t;
        } else if (!ks_cnode_bld_t(c, *(n->*knot))) {
            ks_db_bs(&bs);
            return nullptr;
        }
    }
    return bs;
}

} // namespace

extern "C" {

// ------------------------------------------------------------ shared state

ks_snode *ks__srf_corner(const ks_surface *srf)
{
    // Going left along the row and then down the first column reaches the grid's first node. With
    // degrees above 1 this is not node0: for a bicubic surface it lies two columns and two rows
    // before it.
    if (!srf || !srf->node0)
        return nullptr;
    ks_snode *n = srf->node0;
    while (n->uprev)
        n = n->uprev;
    while (n->vprev)
        n = n->vprev;
    return n;
}

void ks__srf_free_Pw(double **Pw, int dimh)
{
    if (!Pw || !*Pw)
        return;
    // A point inside a host block is merely forgotten; its memory goes back with the whole block.
    // The block must therefore still be listed when this runs.
    if (host_piece(*Pw))
        *Pw = nullptr;
    else
        ks::free_point(Pw, dimh);
}

void ks__srf_free_node(ks_snode **node)
{
    if (!node || !*node)
        return;
    if (!host_piece(*node)) {
        void *mem = *node;
        ks_dal_mem(&mem, sizeof(ks_snode));
    }
    *node = nullptr;
}

// Call this after the surface's points and nodes have been freed. Once a record has left the list,
// host_piece no longer recognises its pieces and they would be passed to the release hook singly.
void ks__srf_release_host_blocks(const ks_surface *srf)
{
    HostBlock **link = &g_host_blocks;
    while (*link) {
        HostBlock *h = *link;
        if (h->owner != srf) {
            // The link advances just past records that stay. After a removal it already addresses
            // the next record, so a surface that owns several blocks loses them all in one walk.
            link = &h->next;
            continue;
        }
        *link = h->next;
        release_whole(&h->points, h->point_bytes, &h->nodes, h->node_bytes);
        void *mem = h;
        ks_dal_mem(&mem, sizeof(HostBlock));
    }
}

// For when a grid passes from one surface to another. Blocks that the receiver already owns stay
// with it, so it may end up with several.
void ks__srf_adopt_host_blocks(const ks_surface *from, const ks_surface *to)
{
    for (HostBlock *h = g_host_blocks; h; h = h->next)
        if (h->owner == from)
            h->owner = to;
}

void ks__srf_swap_host_blocks(const ks_surface *a, const ks_surface *b)
{
    for (HostBlock *h = g_host_blocks; h; h = h->next) {
        // The else matters: without it, a block just given to b would pass the second test and
        // return to a.
        if (h->owner == a)
            h->owner = b;
        else if (h->owner == b)
            h->owner = a;
    }
}

// Exchanges the contents while both records keep their addresses and ids, so pointers held to
// either surface stay valid. The host blocks must change owner with the grids, or deleting one
// surface would release memory that the other still uses.
void ks__srf_exchange(ks_surface *a, ks_surface *b)
{
    std::swap(a->dim, b->dim);
    std::swap(a->stype, b->stype);
    std::swap(a->mu, b->mu);
    std::swap(a->mv, b->mv);
    std::swap(a->nu, b->nu);
    std::swap(a->nv, b->nv);
    std::swap(a->ratu, b->ratu);
    std::swap(a->ratv, b->ratv);
    std::swap(a->formu, b->formu);
    std::swap(a->formv, b->formv);
    std::swap(a->poleu, b->poleu);
    std::swap(a->polev, b->polev);
    std::swap(a->node0, b->node0);
    std::swap(a->noden, b->noden);
    std::swap(a->node, b->node);
    std::swap(a->box, b->box);
    std::swap(a->sub, b->sub);
    ks__srf_swap_host_blocks(a, b);
}

void ks__srf_box_stale(ks_surface *srf)
{
    if (srf)
        ks::mark_box_stale(srf->box);
}

// ------------------------------------------------------------------ nodes

ks_snode *ks_bld_snode(ks_snode *unext, ks_snode *uprev, ks_snode *vnext, ks_snode *vprev,
                       double *Pw, double *u, double *v)
{
    auto *n = static_cast<ks_snode *>(ks_al_mem(sizeof(ks_snode)));
    if (!n)
        return nullptr;
    // The pointers are stored as given, without copying the point or the knots, so the node shares
    // whatever the caller passed.
    n->unext = unext;
    n->uprev = uprev;
    n->vnext = vnext;
    n->vprev = vprev;
    n->Pw = Pw;
    n->u = u;
    n->v = v;
    // Each neighbour's opposite link is overwritten. Inserting between two nodes therefore needs
    // both passed, or the one left out keeps pointing past the new node.
    if (unext)
        unext->uprev = n;
    if (uprev)
        uprev->unext = n;
    if (vnext)
        vnext->vprev = n;
    if (vprev)
        vprev->vnext = n;
    return n;
}

ks_snode *ks_bld_snode_Pw(ks_snode *unext, ks_snode *uprev, ks_snode *vnext, ks_snode *vprev,
                          int dimh, const double *P)
{
    double *Pw = nullptr;
    if (P) {
        Pw = ks::new_point(dimh, P);
        if (!Pw)
            return nullptr;
    }
    // The point is made first so that a failure leaves the neighbours' links untouched; if the
    // node then fails, the point is freed here because nothing else holds it.
    ks_snode *n = ks_bld_snode(unext, uprev, vnext, vprev, Pw, nullptr, nullptr);
    if (!n)
        ks::free_point(&Pw, dimh);
    return n;
}

void ks_db_snode(ks_snode **node, int dimh)
{
    if (!node || !*node)
        return;
    ks_snode *n = *node;
    // The neighbours are joined to each other before the node is freed, since the links are read
    // from it.
    if (n->unext)
        n->unext->uprev = n->uprev;
    if (n->uprev)
        n->uprev->unext = n->unext;
    if (n->vnext)
        n->vnext->vprev = n->vprev;
    if (n->vprev)
        n->vprev->vnext = n->vnext;
    ks__srf_free_Pw(&n->Pw, dimh);
    free_knot(&n->u);
    free_knot(&n->v);
    ks__srf_free_node(node);
}

void ks_row_snd(ks_snode *node, int flag, int dimh)
{
    if (!node)
        return;
    ks_snode *ks_snode::*fwd = flag ? &ks_snode::unext : &ks_snode::vnext;
    ks_snode *ks_snode::*back = flag ? &ks_snode::uprev : &ks_snode::vprev;
    ks_snode *ks_snode::*const links[2] = {fwd, back};
    for (ks_snode *ks_snode::*link : links) {
        ks_snode *n = node->*link;
        // The comparison with node ends the walk on a line whose links form a ring. The following
        // node is fetched first, because freeing n takes its links away.
        while (n && n != node) {
            ks_snode *following = n->*link;
            ks__srf_free_Pw(&n->Pw, dimh);
            ks__srf_free_node(&n);
            n = following;
        }
    }
    // The starting node goes last because both walks begin from its links.
    ks__srf_free_Pw(&node->Pw, dimh);
    ks__srf_free_node(&node);
}

double *ks_snode_bld_u(ks_snode *node, double value)
{
    if (!node)
        return nullptr;
    node->u = new_knot(value);
    return node->u;
}

double *ks_snode_bld_v(ks_snode *node, double value)
{
    if (!node)
        return nullptr;
    node->v = new_knot(value);
    return node->v;
}

void ks_snode_db_u(ks_snode *node)
{
    if (node)
        free_knot(&node->u);
}

void ks_snode_db_v(ks_snode *node)
{
    if (node)
        free_knot(&node->v);
}

void ks_snode_clr_u(ks_snode *node)
{
    if (node)
        node->u = nullptr;
}

void ks_snode_clr_v(ks_snode *node)
{
    if (node)
        node->v = nullptr;
}

void ks_snode_clr_uv(ks_snode *node)
{
    if (node) {
        node->u = nullptr;
        node->v = nullptr;
    }
}

// The earlier pointer of a is dropped without being freed. If a was its sole holder, free it first
// with ks_snode_db_u; if others share it, dropping it is right. ks_snode_merge_v works the same
// way.
double *ks_snode_merge_u(ks_snode *a, ks_snode *b)
{
    if (!a || !b)
        return nullptr;
    a->u = b->u;
    return a->u;
}

double *ks_snode_merge_v(ks_snode *a, ks_snode *b)
{
    if (!a || !b)
        return nullptr;
    a->v = b->v;
    return a->v;
}

// --------------------------------------------------------------- builders

ks_surface *ks_bld_srf(int dim, int stype, int mu, int mv, int nu, int nv, int ratu, int ratv,
                       int formu, int formv)
{
    // INT_MAX is refused because a rational surface adds one to dim for the weight.
    if (dim < 1 || dim == INT_MAX || mu < 1 || mv < 1 || nu < 0 || nv < 0)
        return nullptr;
    const int dimh = dim + ((ratu || ratv) ? 1 : 0);
    // The counts are handed to the host as ints; a grid they cannot hold is
    // refused rather than built with wrapped counts.
    const long long cols = static_cast<long long>(nu) + 2LL * mu - 1;
    const long long rows = static_cast<long long>(nv) + 2LL * mv - 1;
    const long long points = (static_cast<long long>(nu) + mu) * (static_cast<long long>(nv) + mv);
    // cols and rows are tested before they are multiplied, which keeps that product within 64
    // bits. For degrees 3 and 2 spans in both directions the grid has 7 x 7 = 49 nodes and 5 x 5 =
    // 25 control points. The last test keeps the byte size of the points within size_t.
    if (cols > INT_MAX || rows > INT_MAX || cols * rows > INT_MAX || points > INT_MAX ||
        static_cast<unsigned long long>(points) > SIZE_MAX / point_bytes(dimh))
        return nullptr;
    const int node_count = static_cast<int>(cols * rows);
    const int point_count = static_cast<int>(points);

    auto *s = static_cast<ks_surface *>(ks_create(KS_SURFACE_ID));
    if (!s)
        return nullptr;
    s->dim = dim;
    s->stype = stype;
    s->mu = mu;
    s->mv = mv;
    s->nu = nu;
    s->nv = nv;
    s->ratu = ratu;
    s->ratv = ratv;
    s->formu = formu;
    s->formv = formv;
    s->poleu = 0;
    s->polev = 0;

    double *point_block = nullptr;
    ks_snode *node_block = nullptr;
    if (ks_bld_srf_pre_allocate) {
        ks_bld_srf_pre_allocate(point_count, node_count, dimh, &point_block, &node_block);
        // When the blocks cannot be remembered they are given straight back
        // (both pointers become null) and the grid is allocated piece by piece.
        if (point_block || node_block)
            remember_host_blocks(s, &point_block, point_bytes(dimh) * point_count, &node_block,
                                 sizeof(ks_snode) * static_cast<size_t>(node_count));
    }

    // Rows from the bottom, each from the left; a node is linked to its left
    // neighbour and to the node below it.  node0 holds the first node while
    // the grid grows, so that a failed build is freed by the delete.
    size_t next_node = 0;
    size_t next_point = 0;
    ks_snode *below_first = nullptr;
    bool ok = true;
    for (int j = 0; j < rows && ok; ++j) {
        ks_snode *left = nullptr;
        // below moves right in step with the new row, so each node finds the one under it without
        // a search.
        ks_snode *below = below_first;
        ks_snode *row_first = nullptr;
        for (int i = 0; i < cols; ++i) {
            ks_snode *n;
            if (node_block) {
                n = node_block + next_node++;
                // Host memory may hold anything, so the node is cleared before linking; this also
                // nulls its knots and its control point.
                std::memset(n, 0, sizeof(ks_snode));
                n->uprev = left;
                n->vprev = below;
                if (left)
                    left->unext = n;
                if (below)
                    below->vnext = n;
            } else {
                n = ks_bld_snode(nullptr, left, nullptr, below, nullptr, nullptr, nullptr);
                if (!n) {
                    ok = false;
                    break;
                }
            }
            if (!s->node0)
                s->node0 = n;
            if (!row_first)
                row_first = n;
            // Control points start at column mu - 1 and row mv - 1. With mu 3 and nu 2 the columns
            // run 0 .. 6 and those from 2 to 6 carry points, which gives nu + mu = 5.
            if (i >= mu - 1 && j >= mv - 1) {
                if (point_block) {
                    n->Pw = point_block + next_point++ * static_cast<size_t>(dimh);
                } else {
                    n->Pw = ks::new_point(dimh, nullptr);
                    if (!n->Pw) {
                        ok = false;
                        break;
                    }
                }
            }
            left = n;
            below = below ? below->unext : nullptr;
        }
        below_first = row_first;
    }
    if (!ok) {
        // Deleting the surface also disposes of the partly built grid, which is reachable from
        // node0.
        ks_delete(reinterpret_cast<ks_ob **>(&s));
        return nullptr;
    }
    // node0 now moves from the first node of the grid to the domain corner, and noden is set nu
    // columns and nv rows further on. With mu 3 and nu 2 these are grid columns 2 and 4.
    ks_snode *first = s->node0;
    s->node0 = steps(steps(first, &ks_snode::unext, mu - 1), &ks_snode::vnext, mv - 1);
    s->node = s->node0;
    s->noden = steps(steps(s->node0, &ks_snode::unext, nu), &ks_snode::vnext, nv);
    return s;
}

int ks_db_srf(ks_surface **srf)
{
    return ks_delete(reinterpret_cast<ks_ob **>(srf));
}

ks_surface *ks_bld_srf_uv_bs(int dim, ks_spline *su, ks_spline *sv)
{
    if (!su || !sv)
        return nullptr;
    ks_surface *s = ks_bld_srf(dim, 0, su->m, sv->m, su->n, sv->n, su->rat, sv->rat,
                               ks_get_form_bs(su), ks_get_form_bs(sv));
    if (!s)
        return nullptr;
    ks__layer_operations()->ks_set_srf_bs_knu(su, s);
    ks__layer_operations()->ks_set_srf_bs_knv(sv, s);
    // The knot setters' answers are not examined, so a failure shows up as an absent knot.
    // ks_db_srf then nulls s, and the return below yields null.
    if (!knots_complete(s))
        ks_db_srf(&s);
    return s;
}

ks_surface *ks_bld_srf_Bez(int dim, int stype, int mu, int mv, int ratu, int ratv, int formu,
                           int formv)
{
    // One span per direction gives 2mu columns and 2mv rows of knots, so each end value is held by
    // as many nodes as the degree.
    ks_surface *s = ks_bld_srf(dim, stype, mu, mv, 1, 1, ratu, ratv, formu, formv);
    if (!s)
        return nullptr;
    ks__layer_operations()->ks_set_srf_sim_knu(s);
    ks__layer_operations()->ks_set_srf_sim_knv(s);
    if (!knots_complete(s))
        ks_db_srf(&s);
    return s;
}

ks_spline *ks_bld_bs_srf_u(ks_surface *srf, int dim)
{
    return spline_of_direction(srf, dim, false);
}

ks_spline *ks_bld_bs_srf_v(ks_surface *srf, int dim)
{
    return spline_of_direction(srf, dim, true);
}

// --------------------------------------------------------------- division

int ks_srf_div(double t, int dir, ks_surface **srf, ks_surface **right)
{
    if (dir != 1 && dir != 2)
        return -1;
    if (!srf || !right)
        return -2;
    ks_surface *s = *srf;
    if (ks_id_object(s) != KS_SURFACE_ID)
        return -3;
    if (!s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u ||
        !s->noden->v)
        return -1;
    // The domain is copied to locals because inserting a knot and trimming both rework the nodes
    // it is read from.
    const double umin = *s->node0->u, vmin = *s->node0->v;
    const double umax = *s->noden->u, vmax = *s->noden->v;
    const double a = dir == 1 ? umin : vmin;
    const double b = dir == 1 ? umax : vmax;
    // The tolerance grows with the domain but does not shrink below KS_tol_knot: a width of 10
    // gives ten times that value, a width of 0.5 gives the value itself.
    const double tol = b - a >= 1.0 ? (b - a) * KS_tol_knot : KS_tol_knot;

    // This also covers a t before the start. The record itself changes hands, so no copy is made
    // and there is still one surface to delete.
    if (t <= a + tol) {
        *right = s;
        *srf = nullptr;
        return 0;
    }
    if (t >= b - tol) {
        *right = nullptr;
        return 0;
    }

    // The knot goes in before the copy so that both halves have it at the cut. Knot insertion does
    // not alter the shape, so if the copy fails the surface still describes the same geometry.
    ks__layer_operations()->ks_srf_add_kn(t, dir == 1 ? s->mu : s->mv, s, dir == 1 ? 0 : 1, tol);
    auto *r = static_cast<ks_surface *>(ks_copy(s));
    if (!r) {
        *right = nullptr;
        return -4;
    }
    const int pole = dir == 1 ? s->poleu : s->polev;
    // Each half is given by its lower and upper corner in (u, v). Cutting [0, 4] x [0, 1] at u = 1
    // gives (0, 0) to (1, 1) on the left and (1, 0) to (4, 1) on the right.
    const double left_lo[2] = {umin, vmin};
    const double left_hi[2] = {dir == 1 ? t : umax, dir == 1 ? vmax : t};
    const double right_lo[2] = {dir == 1 ? t : umin, dir == 1 ? vmin : t};
    const double right_hi[2] = {umax, vmax};
    ks__layer_operations()->ks_srf_sub_trim(left_lo, left_hi, s);
    ks__layer_operations()->ks_srf_sub_trim(right_lo, right_hi, r);
    // The left half keeps the minimum edge and the right half the maximum edge, while the new edge
    // at the cut is flagged on neither. A flag of 3 becomes 1 and 2; a flag of 1 becomes 1 and 0.
    const int left_pole = (pole == 1 || pole == 3) ? 1 : 0;
    const int right_pole = (pole == 2 || pole == 3) ? 2 : 0;
    if (dir == 1) {
        s->poleu = left_pole;
        r->poleu = right_pole;
    } else {
        s->polev = left_pole;
        r->polev = right_pole;
    }
    *right = r;
    return 0;
}

// ---------------------------------------------------------------- display

int ks_display_srf(ks_surface *srf)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v ||
        !srf->noden->u || !srf->noden->v)
        return -1;
    struct Boundary {
        double t;
        int dir;
    };
    // Direction 1 goes with a u value and direction 2 with a v value.
    const Boundary sides[4] = {{*srf->node0->u, 1},
                               {*srf->node0->v, 2},
                               {*srf->noden->u, 1},
                               {*srf->noden->v, 2}};
    const int result = ks_display_pob2(srf);
    bool failed = false;
    // A failure does not end the loop, so the remaining boundaries are still displayed; it does
    // override the answer of the iso-curve display. Each curve is temporary and is deleted in the
    // same pass.
    for (const Boundary &side : sides) {
        ks_ob *curve = ks_onetwo(srf, side.t, side.dir);
        // A boundary that cannot be made is a display that did not happen.
        if (!curve || ks_display(curve) != 0)
            failed = true;
        ks_delete(&curve);
    }
    return failed ? -1 : result;
}

} // extern "C"
