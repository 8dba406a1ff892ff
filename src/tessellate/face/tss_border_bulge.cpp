#include "tessellate/face/tss_border_bulge_internal.h"

#include <cmath>

#include "core/tolerance.h"
#include "object/model/class_registry.h"
#include "object/topology/topology_records.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh_links_internal.h"

namespace tss_bulge {

namespace {

// The tilted chord comes up to 4 s max(g, 1 - g) inside the old one (for a
// piece of curve as bent as a circle's arc); a vertex is held to a quarter
// more, since the piece's bend need not be even along it.
constexpr double kReach = 5.0;

// A cell halved again must stay wider than this many knot tolerances in
// the direction split: the driver cannot cut a narrower one.
constexpr double kNarrowest = 1.0e3;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

ks_face *face_of(const ks_tedge *te) { return te && te->owner ? te->owner->owner : nullptr; }

// Whether the vertex where edge e starts lies on the trimming edge te (its
// record in e or in the edge before it names te).
bool starts_on(const ks_tss_edge *e, const ks_ob *te) { return e->end[0].obj == te || e->pprev->end[1].obj == te; }

// Whether some vertex of the polygon off edge e's trimming edge te lies
// within reach of e's bulge.
bool within_reach(ks_tss_obp *ctx, ks_tss_poly *poly, ks_tss_edge *e, const ks_tedge *te, double s0, double s1,
                  int halvings)
{
    const double *p = e->vert[0]->xyz, *q = e->vert[1]->xyz;
    const double t[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const double L2 = dot3(t, t);
    if (!(L2 > KS_tol_dist2))
        return false;
    double uv[3], M[3], N[3];
    if (tss_eval::curve_point_kept(0.5 * (s0 + s1), reinterpret_cast<ks_ob *>(te->pedge), uv) < 0 ||
        ks_tss_eval2_0normal(uv[0], uv[1], ctx, 1, M, N) < 0)
        return false;
    // Across the chord inside the surface, towards the polygon (left of the
    // edge about Su x Sv).
    double n[3] = {N[1] * t[2] - N[2] * t[1], N[2] * t[0] - N[0] * t[2], N[0] * t[1] - N[1] * t[0]};
    const double ln = std::sqrt(dot3(n, n));
    if (!(ln > 0.0))
        return false;
    for (double &x : n)
        x /= ln;
    const double c[3] = {M[0] - 0.5 * (p[0] + q[0]), M[1] - 0.5 * (p[1] + q[1]), M[2] - 0.5 * (p[2] + q[2])};
    // The sagitta across the chord towards the polygon: a piece bent away
    // from it only widens the triangles beside it when filled in.
    const double s = dot3(c, n);
    if (!(s > 0.0))
        return false;
    const ks_ob *own = reinterpret_cast<const ks_ob *>(te);
    const ks_tss_edge *f = e->pnext->pnext;
    for (int i = 2; i < poly->num_edge; ++i, f = f->pnext) {
        if (!f->vert[0] || starts_on(f, own))
            continue;
        const double w[3] = {f->vert[0]->xyz[0] - p[0], f->vert[0]->xyz[1] - p[1], f->vert[0]->xyz[2] - p[2]};
        const double g = dot3(w, t) / L2, d = dot3(w, n);
        const double reach = kReach * s * std::fmax(g, 1.0 - g);
        // A vertex behind the chord is not brought nearer by any split.
        if (d > 0.0 && d < reach && d >= reach * std::ldexp(1.0, -2 * halvings))
            return true;
    }
    return false;
}

// Whether the line that halves the cell in direction dir (1 u, 2 v) would
// cross an edge of the polygon inside the face (not on a trimming edge):
// the cell's side there is shared with another cell of the face, which
// would get the new vertex in the middle of its side.
//
// Where the face is more than one row of cells across the curve (a band
// cut into rows along a circle), that vertex lies on the surface beyond
// the chord of the neighbouring cell's side by that side's own sag, and the
// neighbour's triangles to it (spanning half the cell along the curve, as
// thin across as the row) turn against a face that slopes across the
// curve: the halving moves the fold it would spare the stitch into the row
// beside.  Only a cell whose other sides across the line lie on trimming
// edges (a band one cell across) is halved.
bool crosses_inner_side(const ks_tss_poly *poly, int dir)
{
    const ks_tss_edge *f = poly->edge;
    for (int i = 0; i < poly->num_edge; ++i, f = f->pnext) {
        if (f->on_bnd)
            continue;
        const double a = dir == 1 ? f->end[0].u : f->end[0].v, b = dir == 1 ? f->end[1].u : f->end[1].v;
        if (std::fabs(a - b) > KS_tol_knot)
            return true;
    }
    return false;
}

} // namespace

int border_bulge_split(ks_tss_obp *ctx, ks_tss_poly *poly, double umin, double umax, double vmin, double vmax,
                       int halvings)
{
    if (!ctx || !ctx->face || !poly || !poly->edge || poly->num_edge < 3 || halvings <= 0)
        return 0;
    ks_tss_edge *e = poly->edge;
    for (int i = 0; i < poly->num_edge; ++i, e = e->pnext) {
        ks_ob *teob = nullptr;
        double s0, t0, s1, t1, uv0[2], uv1[2];
        if (!tss_link::edge_te_data(e, &teob, &s0, &t0, &s1, &t1, uv0, uv1) || !teob || !e->vert[0] ||
            !e->vert[1])
            continue;
        const ks_tedge *te = reinterpret_cast<const ks_tedge *>(teob);
        // Only a trimming edge shared with another face gets the other
        // side's vertices.
        if (!te->pedge || !te->twin || face_of(te->twin) == face_of(te) || !face_of(te->twin))
            continue;
        const int dir = std::fabs(uv0[0] - uv1[0]) > std::fabs(uv0[1] - uv1[1]) ? 1 : 2;
        const double width = dir == 1 ? umax - umin : vmax - vmin;
        if (!(width > 2.0 * kNarrowest * KS_tol_knot))
            continue;
        if (!crosses_inner_side(poly, dir) && within_reach(ctx, poly, e, te, s0, s1, halvings))
            return dir;
    }
    return 0;
}

} // namespace tss_bulge
