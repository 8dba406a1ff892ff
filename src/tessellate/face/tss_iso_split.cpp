// Cutting polygons of a face tessellation along iso lines.
#include "tessellate/face/tss_iso_split.h"

#include <algorithm>
#include <cmath>

#include "mapping/edges/pedge_parameter.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/face/tss_face_scratch_internal.h"
#include "tessellate/query/tss_poly_uv.h"
#include "tessellate/query/tss_poly_uv_internal.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh_links_internal.h"
#include "topology/crossings/monotone_pedge_crossings.h"
#include "object/topology/topology_records.h"

namespace {

double coord(const ks_tss_end &e, int dir) { return dir == 0 ? e.u : e.v; }

// The trimming edge an edge lies along, or null.
ks_tedge *edge_te(ks_tss_edge *e, double *s0, double *s1)
{
    // Most edges lie inside the face: their ends name no one trimming edge.
    if (!e->on_bnd || !e->end[0].obj || e->end[0].obj != e->end[1].obj) {
        *s0 = *s1 = 0.0;
        return nullptr;
    }
    ks_ob *te = nullptr;
    double t0, t1, uv0[2], uv1[2];
    if (!tss_link::edge_te_data(e, &te, s0, &t0, s1, &t1, uv0, uv1) || !te || tss_eval::id_of(te) != KS_TEDGE_ID)
        return nullptr;
    return (ks_tedge *)te;
}

// One crossing point: its coordinate along the line and the edge ending
// there.
struct Crossing {
    double w;
    ks_tss_edge *edge;
};

bool same_uv(const ks_tss_end &a, const ks_tss_end &b)
{
    return std::fabs(a.u - b.u) < KS_tol_knot && std::fabs(a.v - b.v) < KS_tol_knot;
}

// The edge of poly, from the one after `after` round the ring, that starts
// at end record `at`; `skip` does not count.  Null when none does.
ks_tss_edge *edge_starting_at(ks_tss_poly *poly, ks_tss_edge *after, const ks_tss_end &at, ks_tss_edge *skip)
{
    if (!poly || !poly->edge || poly->num_edge <= 0)
        return nullptr;
    ks_tss_edge *e = after ? after->pnext : poly->edge;
    for (int k = 0; k < poly->num_edge; ++k, e = e->pnext)
        if (e != skip && same_uv(e->end[0], at))
            return e;
    return nullptr;
}

// False when an edge inside the face (no trimming edge) does not cross the
// line dir = x strictly: not along the other direction, or both ends on
// one side or within the knot tolerance of it.  ks_tss_edge_split_at_iso
// leaves such an edge as it is.
bool inner_edge_crosses(const ks_tss_edge *edge, int dir, double x)
{
    const double tol = KS_tol_knot;
    const int other = 1 - dir;
    const ks_tss_end &a = edge->end[0], &b = edge->end[1];
    if (std::fabs(coord(a, other) - coord(b, other)) >= tol)
        return false;
    const double ca = coord(a, dir), cb = coord(b, dir);
    return (ca < x - tol && cb > x + tol) || (cb < x - tol && ca > x + tol);
}

// True when the polygon's edge ends alone show that it reaches across the
// line dir = x: one end lies at least tol below it and one at least tol
// above it.  Its range (with the points of its trimming edges, which only
// widen it) then passes neither one-side test of the polygon's split, since
// rounding keeps the order: lo + tol <= c + tol <= x for the lower end c,
// and alike above.  False says nothing; the range is then worked out.
template <int DIR> bool ends_straddle(const ks_tss_poly *poly, double x, double tol)
{
    bool below = false, above = false;
    const ks_tss_edge *e = poly->edge;
    for (int k = 0; e && k < poly->num_edge; ++k, e = e->pnext)
        for (const ks_tss_end &w : e->end) {
            const double c = coord(w, DIR);
            if (std::isnan(c))
                return false;
            below = below || !(x < c + tol);
            above = above || !(x > c - tol);
            if (below && above)
                return true;
        }
    return false;
}

// Gives every edge end of the mesh on vertex gone the vertex keep, and
// takes gone out of the mesh.  Where a face's loop passes twice through a
// point inside two of its trimming edges (two regions of the face touching
// there), the cut along the line through that point puts a vertex into
// each edge; with a record of its own in each, the polygons on either side
// would end one edge at the one and start the next at the other.  The
// point is met so only where the face's regions touch: the whole ring is
// walked, since the twins of the pieces in the polygons beside share the
// record too.
void join_vertex(KS_TSS_MESH *mesh, ks_tss_vert *keep, ks_tss_vert *gone)
{
    ks_tss_edge *e = mesh->edge;
    for (int k = 0; e && k < mesh->num_edge; ++k, e = e->next)
        for (int m = 0; m < 2; ++m)
            if (e->vert[m] == gone)
                tss_link::edge_set_vert(e, m, keep);
    keep->edge = nullptr;
    e = mesh->edge;
    for (int k = 0; e && k < mesh->num_edge && !keep->edge; ++k, e = e->next)
        if (e->vert[0] == keep || e->vert[1] == keep)
            keep->edge = e;
    ks_tss_vert_extract_from_mesh(gone, mesh);
    ks_tss_return_vert(&gone);
}

// Whether the edge may lie along a trimming edge (edge_te looks further).
bool may_be_border(const ks_tss_edge *e)
{
    return e->on_bnd && e->end[0].obj && e->end[0].obj == e->end[1].obj;
}

} // namespace

namespace {

// ks_tss_edge_split_at_iso with its direction fixed and its arguments
// checked (x = iso[index], finite).
template <int DIR>
int edge_split_at_iso_t(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly,
                        ks_tss_edge *edge, int index, double x, double ***grid, ks_tss_pt_cb point_cb, void *user)
{
    constexpr int dir = DIR;
    const double tol = KS_tol_knot;
    double s0 = 0.0, s1 = 0.0;
    ks_tedge *te = edge_te(edge, &s0, &s1);
    if (te) {
        ks_curve *c = te->pedge;
        if (!c || !c->bs0)
            return 0;
        double slo = std::min(s0, s1), shi = std::max(s0, s1);
        ks_spline *bs = c->bs0;
        int n = 0;
        do {
            double mn[3], mx[3];
            // The spline's cached box when it holds one (an empty box has
            // min[0] > max[0]); a spline whose box cannot be had is tried
            // all the same.
            bool covers;
            if (bs->box && bs->box->min && bs->box->max && bs->box->min[0] <= bs->box->max[0])
                covers = bs->box->min[dir] - tol <= x && x <= bs->box->max[dir] + tol;
            else
                covers = ks_box_get((ks_ob *)bs, mn, mx) != 0 || (mn[dir] - tol <= x && x <= mx[dir] + tol);
            if (covers) {
                double w = 0.0, tc = 0.0;
                int flag = 0;
                int hit = dir == 0 ? ks_x_bs_rayu_v(x, bs, &w, &tc, &flag) : ks_x_bs_rayv_u(x, bs, &w, &tc, &flag);
                if (hit == 1 && tc > slo + tol && tc < shi - tol && std::isfinite(w)) {
                    double u = dir == 0 ? x : w, v = dir == 0 ? w : x;
                    double P[3], t = 0.0;
                    if (ks_tss_eval2_0(u, v, context, P) < 0 || rma_tedge_t_at_P3D(te, P, &t, nullptr, nullptr) != 0)
                        t = te->revedge ? -tc : tc;
                    return ks_tss_edge_split_srf_cb(context, setup, mesh, poly, edge, te, u, v, tc, t, point_cb,
                                                    user);
                }
            }
            bs = bs->next;
        } while (bs && bs != c->bs0 && ++n < c->nbs);
        return 0;
    }
    const int other = 1 - dir;
    const ks_tss_end &a = edge->end[0];
    if (!inner_edge_crosses(edge, dir, x))
        return 0;
    double w = coord(a, other);
    double u = dir == 0 ? x : w, v = dir == 0 ? w : x;
    // In the initial grid the point is a grid point: the iso line crosses
    // an iso edge of the other direction, whose index the edge carries.
    double tl = a.t;
    if (poly->level < 0 && grid && a.s == (double)other && tl >= 0.0 && tl == std::floor(tl) && tl < 2147483647.0) {
        int j = (int)tl;
        return dir == 0 ? ks_tss_edge_split_ij(context->obj, setup, mesh, poly, edge, u, v, index, j, grid)
                        : ks_tss_edge_split_ij(context->obj, setup, mesh, poly, edge, u, v, j, index, grid);
    }
    return ks_tss_edge_split_srf_cb(context, setup, mesh, poly, edge, nullptr, u, v, a.s, a.t, point_cb, user);
}

} // namespace

int ks_tss_edge_split_at_iso(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly,
                             ks_tss_edge *edge, int dir, double *iso, int index, double ***grid,
                             ks_tss_pt_cb point_cb, void *user)
{
    if (!context || !mesh || !poly || !edge || !iso || index < 0 || (dir != 0 && dir != 1))
        return -1;
    const double x = iso[index];
    if (!std::isfinite(x))
        return -1;
    return dir == 0 ? edge_split_at_iso_t<0>(context, setup, mesh, poly, edge, index, x, grid, point_cb, user)
                    : edge_split_at_iso_t<1>(context, setup, mesh, poly, edge, index, x, grid, point_cb, user);
}

namespace {

// ks_tss_poly_split_at_iso with its direction fixed (the arguments
// checked), so that every coordinate read along or across the line is a
// plain field read.
template <int DIR>
int poly_split_at_iso_t(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly **poly,
                        double *iso, int index, ks_tss_poly **low, ks_tss_poly **high, double ***grid,
                        ks_tss_pt_cb point_cb, void *user)
{
    constexpr int dir = DIR;
    ks_tss_poly *old = *poly;
    const double x = iso[index];
    if (!std::isfinite(x))
        return -1;
    const double tol = KS_tol_knot;
    const int other = 1 - dir;

    // 1. Wholly on one side.
    if (!ends_straddle<DIR>(old, x, tol)) {
        double lo, hi;
        tss_poly::range_with_tedges(old, dir, &lo, &hi);
        if (x < lo + tol) {
            *high = old;
            return 0;
        }
        if (x > hi - tol) {
            *low = old;
            return 0;
        }
    }

    // 2. A vertex wherever an edge crosses the line; pieces made on the way
    // are visited too.
    {
        // An edge inside the face that does not cross the line is passed by
        // at once (the split would leave it as it is).
        ks_tss_edge *e = old->edge;
        for (int k = 0; e && k < old->num_edge; ++k, e = e->pnext)
            if ((may_be_border(e) || inner_edge_crosses(e, dir, x)) &&
                edge_split_at_iso_t<DIR>(context, setup, mesh, old, e, index, x, grid, point_cb, user) < 0)
                return -1;
    }

    // 3. Crossing points: edges ending on the line, one per distinct
    // position along it.  Up to 50 in fixed storage, more in a heap array
    // of exactly the size needed.
    Crossing fixed[50];
    tss_face::HookArray<Crossing> heap;
    Crossing *cross = fixed;
    int ncross = 0;
    auto collect = [&](Crossing *out, int cap) {
        int n = 0;
        ks_tss_edge *e = old->edge;
        for (int k = 0; e && k < old->num_edge; ++k, e = e->pnext) {
            if (std::fabs(coord(e->end[1], dir) - x) >= tol)
                continue;
            double w = coord(e->end[1], other);
            bool seen = false;
            for (int i = 0; i < std::min(n, cap) && !seen; ++i)
                if (std::fabs(out[i].w - w) < tol) {
                    seen = true;
                    // The loop passes here twice: one record for both
                    // (not two ends of an edge shorter than the tolerance).
                    ks_tss_edge *o = out[i].edge;
                    ks_tss_vert *keep = o->vert[1], *gone = e->vert[1];
                    if (keep && gone && keep != gone && e->pnext->vert[1] != keep && o->pnext->vert[1] != gone)
                        join_vertex(mesh, keep, gone);
                }
            if (seen)
                continue;
            if (n < cap)
                out[n] = {w, e};
            ++n;
        }
        return n;
    };
    ncross = collect(fixed, 50);
    if (ncross > 50) {
        if (!heap.get(ncross))
            return -1;
        cross = heap.p;
        ncross = collect(cross, ncross);
    }
    std::sort(cross, cross + ncross, [](const Crossing &a, const Crossing &b) { return a.w < b.w; });

    // The records the cut needs are taken before anything moves, so that a
    // refusal leaves the polygon whole.
    ks_tss_poly *fresh = tss_link::fetch_poly(mesh);
    if (!fresh)
        return -1;
    // Two edges per pair the joining below may make.  One crossing has no
    // partner; two make at most one pair, since the pair made for either
    // leaves an edge starting at the other's point in the other's polygon,
    // where the other then finds its continuation.  A record given back
    // stays in the pool unused, so the common cut takes only what it keeps;
    // more crossings keep two edges each (fixed storage up to 50).
    const int want = ncross < 2 ? 0 : ncross == 2 ? 2 : 2 * ncross;
    ks_tss_edge *spare_fixed[100];
    tss_face::HookArray<ks_tss_edge *> spare_heap;
    ks_tss_edge **spare = spare_fixed;
    int nspare = 0;
    if (ncross > 50) {
        if (!spare_heap.get(2 * (int64_t)ncross)) {
            ks_tss_return_poly(&fresh);
            return -1;
        }
        spare = spare_heap.p;
    }
    if (want > 0) {
        for (; nspare < want; ++nspare)
            if (!(spare[nspare] = tss_link::fetch_edge(mesh))) {
                for (int i = 0; i < nspare; ++i)
                    ks_tss_return_edge(&spare[i]);
                ks_tss_return_poly(&fresh);
                return -1;
            }
    }

    // 4. The new polygon (the low side).
    fresh->flag = mesh->num_poly;
    tss_link::mesh_add_poly(mesh, fresh);
    if (old->level >= 0) {
        ++old->level;
        if (old->level > mesh->max_level)
            mesh->max_level = old->level;
    }
    fresh->level = old->level;

    // 5. Edges of the low side move.
    {
        int n = old->num_edge;
        ks_tss_edge *e = old->edge;
        for (int k = 0; k < n && e; ++k) {
            ks_tss_edge *next = e->pnext;
            double g;
            double s0 = 0.0, s1 = 0.0;
            ks_tedge *te = edge_te(e, &s0, &s1);
            double P[3];
            if (te && te->pedge && tss_eval::curve_point_kept(0.5 * (s0 + s1), (ks_ob *)te->pedge, P) >= 0) {
                g = P[dir];
            } else {
                double cs = coord(e->end[0], dir), ce = coord(e->end[1], dir);
                g = std::fabs(cs - x) > std::fabs(ce - x) ? cs : ce;
            }
            bool move = g < x - tol;
            if (!move && std::fabs(g - x) < tol) {
                double d = coord(e->end[1], other) - coord(e->end[0], other);
                move = dir == 0 ? d > 0.0 : d < 0.0;
            }
            if (move) {
                tss_link::edge_extract_from_poly(old, e);
                tss_link::poly_add_edge(fresh, e, nullptr);
            }
            e = next;
        }
    }

    // 6. Joining consecutive crossing points by twin edges along the line.
    int used = 0;
    for (int i = 0; i < ncross; ++i) {
        ks_tss_edge *c = cross[i].edge;
        ks_tss_poly *own = c->poly;
        if (edge_starting_at(own, c, c->end[1], c->twin))
            continue;
        bool in_low = own == fresh;
        int j = dir == 0 ? (in_low ? i + 1 : i - 1) : (in_low ? i - 1 : i + 1);
        if (j < 0 || j >= ncross)
            continue;
        ks_tss_edge *pc = cross[j].edge;
        ks_tss_poly *oth = own == fresh ? old : fresh;
        if (used + 2 > nspare)
            break; // cannot happen (see above); an open polygon is reported later
        ks_tss_edge *e1 = spare[used++], *e2 = spare[used++];
        e1->flag = mesh->num_edge;
        tss_link::mesh_add_edge(mesh, e1);
        tss_link::poly_add_edge(own, e1, c->pnext);
        tss_link::edge_copy_vert_data(c, 1, e1, 0);
        tss_link::edge_copy_vert_data(pc, 1, e1, 1);
        ks_tss_edge *before = edge_starting_at(oth, nullptr, c->end[1], nullptr);
        e2->flag = mesh->num_edge;
        tss_link::mesh_add_edge(mesh, e2);
        tss_link::poly_add_edge(oth, e2, before ? before : oth->edge);
        tss_link::edge_copy_vert_data(pc, 1, e2, 0);
        tss_link::edge_copy_vert_data(c, 1, e2, 1);
        for (ks_tss_edge *e : {e1, e2})
            for (int k = 0; k < 2; ++k) {
                e->end[k].s = dir;
                e->end[k].t = index;
            }
        tss_link::edge_set_twin(e1, e2);
    }
    for (int i = used; i < nspare; ++i)
        ks_tss_return_edge(&spare[i]);

    // 7. A side without edges leaves the mesh.
    if (fresh->num_edge <= 0) {
        ks_tss_poly_extract_from_mesh(fresh, mesh);
        ks_tss_return_poly(&fresh);
    }
    if (old->num_edge <= 0) {
        ks_tss_poly_extract_from_mesh(old, mesh);
        ks_tss_return_poly(&old);
    }
    *low = fresh;
    *high = old;
    *poly = old ? old : fresh;
    return 0;
}

} // namespace

int ks_tss_poly_split_at_iso(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly **poly,
                             int dir, double *iso, int index, ks_tss_poly **low, ks_tss_poly **high, double ***grid,
                             ks_tss_pt_cb point_cb, void *user)
{
    if (low)
        *low = nullptr;
    if (high)
        *high = nullptr;
    if (!context || !mesh || !poly || !*poly || !iso || index < 0 || (dir != 0 && dir != 1) || !low || !high)
        return -1;
    return dir == 0 ? poly_split_at_iso_t<0>(context, setup, mesh, poly, iso, index, low, high, grid, point_cb, user)
                    : poly_split_at_iso_t<1>(context, setup, mesh, poly, iso, index, low, high, grid, point_cb, user);
}
