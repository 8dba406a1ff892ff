// The boundary polygon a face tessellation starts from.
#include "object/parametric/curve_domain_internal.h"
#include "tessellate/face/tss_bnd_poly.h"
#include "tessellate/face/tss_bnd_poly_internal.h"

#include <cmath>

#include "mapping/edges/pedge_parameter.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/face/tss_face_scratch_internal.h"
#include "tessellate/tss_mesh_links_internal.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

// A new vertex at the surface point (u, v), added to the mesh; null when
// memory runs out or the point cannot be evaluated.
ks_tss_vert *new_vert(ks_tss_obp *ctx, KS_TSS_MESH *mesh, double u, double v, ks_tss_pt_cb cb, void *user)
{
    double P[3];
    if (ks_tss_eval2_0_srf_cb(u, v, ctx, P, cb, user) < 0 || !std::isfinite(P[0]) || !std::isfinite(P[1]) ||
        !std::isfinite(P[2]))
        return nullptr;
    ks_tss_vert *w = ks_tss_fetch_vert(mesh);
    if (!w)
        return nullptr;
    w->flag = mesh->num_vert;
    ks_tss_vert_set_xyz(w, P);
    tss_link::mesh_add_vert(mesh, w);
    return w;
}

// A new edge from a to b, added to the mesh and at the tail of poly.
ks_tss_edge *new_edge(KS_TSS_MESH *mesh, ks_tss_poly *poly, ks_tss_vert *a, ks_tss_vert *b)
{
    ks_tss_edge *e = ks_tss_fetch_edge(mesh);
    if (!e)
        return nullptr;
    e->flag = mesh->num_edge;
    tss_link::mesh_add_edge(mesh, e);
    tss_link::poly_add_edge(poly, e, nullptr);
    tss_link::edge_set_vert(e, 0, a);
    tss_link::edge_set_vert(e, 1, b);
    return e;
}

void label_iso(ks_tss_edge *e, int dir, int index)
{
    for (int k = 0; k < 2; ++k) {
        e->end[k].s = dir;
        e->end[k].t = index;
    }
}

int surface_polygon(ks_tss_obp *ctx, KS_TSS_MESH *mesh, ks_tss_poly *poly, int nu, int nv, ks_tss_pt_cb cb,
                    void *user)
{
    ks_surface *srf = ctx->srf;
    double u0 = *srf->node0->u, v0 = *srf->node0->v, u1 = *srf->noden->u, v1 = *srf->noden->v;
    const double cu[4] = {u0, u1, u1, u0}, cv[4] = {v0, v0, v1, v1};
    bool closed_u = srf->formu != 0, closed_v = srf->formv != 0;
    // On a closed direction the far corners are the near ones.
    ks_tss_vert *c[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!(c[0] = new_vert(ctx, mesh, cu[0], cv[0], cb, user)))
        return -1;
    c[1] = closed_u ? c[0] : new_vert(ctx, mesh, cu[1], cv[1], cb, user);
    if (!c[1])
        return -1;
    c[3] = closed_v ? c[0] : new_vert(ctx, mesh, cu[3], cv[3], cb, user);
    if (!c[3])
        return -1;
    c[2] = closed_u ? c[3] : closed_v ? c[1] : new_vert(ctx, mesh, cu[2], cv[2], cb, user);
    if (!c[2])
        return -1;
    // Sides: v-min (constant v, index 0), u-max, v-max, u-min.
    const int dir[4] = {1, 0, 1, 0};
    const int idx[4] = {0, nu - 1, nv - 1, 0};
    ks_tss_edge *e[4];
    for (int k = 0; k < 4; ++k) {
        int k1 = (k + 1) % 4;
        if (!(e[k] = new_edge(mesh, poly, c[k], c[k1])))
            return -1;
        e[k]->end[0] = {ctx->obj, cu[k], cv[k], 0.0, 0.0};
        e[k]->end[1] = {ctx->obj, cu[k1], cv[k1], 0.0, 0.0};
        label_iso(e[k], dir[k], idx[k]);
    }
    if (closed_u)
        tss_link::edge_set_twin(e[1], e[3]);
    if (closed_v)
        tss_link::edge_set_twin(e[0], e[2]);
    return 0;
}

// The first and last parameter of a curve; false without a domain.
bool curve_range(ks_curve *c, double *a, double *b)
{
    double d[2];
    if (!c || ks::curve_domain((ks_ob *)c, d) != 0)
        return false;
    *a = d[0];
    *b = d[1];
    return true;
}

bool curve_point(ks_curve *c, double t, double *uv)
{
    double P[3];
    if (!c || ks_eval1_0(t, (ks_ob *)c, P) < 0)
        return false;
    uv[0] = P[0];
    uv[1] = P[1];
    return true;
}

// Whether both ends of the mesh edge name one trimming edge with a
// parameter-space curve.
bool is_tedge_end(const ks_tss_edge *e)
{
    const ks_ob *o = e->end[0].obj;
    return o && o == e->end[1].obj && ks_id_object(o) == KS_TEDGE_ID &&
           reinterpret_cast<const ks_tedge *>(o)->pedge;
}

// The mesh edge of this polygon whose ends lie on trimming edge te, searched
// backwards from the polygon's last edge.
ks_tss_edge *edge_of(ks_tss_poly *poly, const ks_tedge *te)
{
    if (!te || !poly->edge)
        return nullptr;
    ks_tss_edge *e = poly->edge->pprev;
    for (int k = 0; k < poly->num_edge; ++k, e = e->pprev)
        if (e->end[0].obj == (const ks_ob *)te && e->end[1].obj == (const ks_ob *)te)
            return e;
    return nullptr;
}

// A seam: the trimming edge's twin lies in the outer boundary of the same
// face, the surface is closed in a direction and the parameter-space curve
// runs along that direction's min or max side.  *dir and *index label it.
bool seam_side(ks_face *face, const ks_tedge *te, int nu, int nv, int *dir, int *index)
{
    if (!te->twin || !te->twin->owner || te->twin->owner != face->ob || !te->pedge)
        return false;
    ks_surface *srf = face->srf;
    double mn[3], mx[3];
    if (ks_box_get((ks_ob *)te->pedge, mn, mx) != 0)
        return false;
    const double tol = KS_tol_knot;
    double u0 = *srf->node0->u, v0 = *srf->node0->v, u1 = *srf->noden->u, v1 = *srf->noden->v;
    if (srf->formu != 0 && mx[0] - mn[0] <= tol) {
        if (std::fabs(mn[0] - u0) <= tol) {
            *dir = 0;
            *index = 0;
            return true;
        }
        if (std::fabs(mn[0] - u1) <= tol) {
            *dir = 0;
            *index = nu - 1;
            return true;
        }
    }
    if (srf->formv != 0 && mx[1] - mn[1] <= tol) {
        if (std::fabs(mn[1] - v0) <= tol) {
            *dir = 1;
            *index = 0;
            return true;
        }
        if (std::fabs(mn[1] - v1) <= tol) {
            *dir = 1;
            *index = nv - 1;
            return true;
        }
    }
    return false;
}

// Subdivides the mesh edge of a trimming edge without twin at the joints of
// its parameter-space splines while the splines bulge out of the box of the
// piece's two ends.  Explicit stack of (mesh edge, first spline, last
// spline).  -1 when memory runs out or a vertex cannot be inserted.
int split_at_joints(ks_tss_obp *ctx, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly,
                    ks_tss_edge *edge, ks_tedge *te)
{
    ks_curve *c = te->pedge;
    if (!c || !c->bs0 || c->nbs < 2)
        return 0;
    tss_face::HookArray<ks_spline *> bs;
    if (!bs.get(c->nbs))
        return -1;
    int nbs = 0;
    ks_spline *sp = c->bs0;
    do {
        bs[nbs++] = sp;
        sp = sp->next;
    } while (sp && sp != c->bs0 && nbs < c->nbs);
    if (nbs < 2)
        return 0;
    struct Piece {
        ks_tss_edge *e;
        int i0, i1;
    };
    // Every piece on the stack holds its own splines: at most nbs of them.
    tss_face::HookArray<Piece> stack;
    if (!stack.get(nbs + 1))
        return -1;
    int top = 0;
    stack[top++] = {edge, 0, nbs - 1};
    while (top > 0) {
        Piece p = stack[--top];
        if (p.i1 <= p.i0)
            continue;
        double bmn[2] = {HUGE_VAL, HUGE_VAL}, bmx[2] = {-HUGE_VAL, -HUGE_VAL};
        for (int i = p.i0; i <= p.i1; ++i) {
            double mn[3], mx[3];
            if (ks_box_get((ks_ob *)bs[i], mn, mx) != 0)
                return -1;
            for (int k = 0; k < 2; ++k) {
                bmn[k] = std::fmin(bmn[k], mn[k]);
                bmx[k] = std::fmax(bmx[k], mx[k]);
            }
        }
        const ks_tss_end &a = p.e->end[0], &b = p.e->end[1];
        double emn[2] = {std::fmin(a.u, b.u) - KS_tol_knot, std::fmin(a.v, b.v) - KS_tol_knot};
        double emx[2] = {std::fmax(a.u, b.u) + KS_tol_knot, std::fmax(a.v, b.v) + KS_tol_knot};
        if (bmn[0] >= emn[0] && bmn[1] >= emn[1] && bmx[0] <= emx[0] && bmx[1] <= emx[1])
            continue;
        int k = (p.i0 + p.i1 + 1) / 2;
        ks_spline *mid = bs[k];
        if (!mid->node0 || !mid->node0->t)
            return -1;
        double d = *mid->node0->t;
        double uv[2], P[3], t = 0.0;
        if (!curve_point(te->pedge, d, uv) || ks_tss_eval2_0(uv[0], uv[1], ctx, P) < 0)
            return -1;
        if (rma_tedge_t_at_P3D(te, P, &t, nullptr, nullptr) != 0)
            t = te->revedge ? -d : d;
        if (ks_tss_edge_split(ctx, setup, mesh, poly, p.e, te, uv[0], uv[1], d, t) < 0)
            return -1;
        ks_tss_edge *second = p.e->pnext;
        stack[top++] = {second, k, p.i1};
        stack[top++] = {p.e, p.i0, k - 1};
    }
    return 0;
}

// A loop's edges meet end to start, and twins in one loop (the two sides of
// a seam, or of a slit) run between the same two points the other way: both
// ask for one vertex record at each such point.  The loop is built edge by
// edge, each end taken from a twin, a neighbour or made new, and where it
// meets a seam at a corner of the domain (a loop starting on a seam and
// closing along it, or passing a corner of a surface closed both ways) one
// point can come out as two records.  Each such pair becomes one: the ends
// of the last count edges of poly at the later record move to the earlier
// one, which stays in the mesh.
void join_twin_ends(KS_TSS_MESH *mesh, ks_tss_poly *poly, int count)
{
    if (!poly->edge || count <= 0)
        return;
    ks_tss_edge *first = poly->edge;
    for (int k = 0; k < count; ++k)
        first = first->pprev;
    bool joined = true;
    while (joined) {
        joined = false;
        ks_tss_edge *e = first;
        for (int k = 0; k < count && !joined; ++k, e = e->pnext) {
            const ks_tss_edge *t = e->twin;
            for (int i = 0; i < 3 && !joined; ++i) {
                // The end of e against the start of the next edge, then both
                // ends of e against its twin's.
                if (i > 0 && !t)
                    break;
                ks_tss_vert *keep = i == 0 ? e->vert[1] : e->vert[i - 1];
                const ks_tss_edge *next = k == count - 1 ? first : e->pnext;
                ks_tss_vert *gone = i == 0 ? next->vert[0] : t->vert[2 - i];
                if (!keep || !gone || keep == gone)
                    continue;
                if (gone->flag < keep->flag) {
                    ks_tss_vert *x = keep;
                    keep = gone;
                    gone = x;
                }
                ks_tss_edge *f = first;
                for (int j = 0; j < count; ++j, f = f->pnext)
                    for (int m = 0; m < 2; ++m)
                        if (f->vert[m] == gone)
                            tss_link::edge_set_vert(f, m, keep);
                ks_tss_vert_extract_from_mesh(gone, mesh);
                ks_tss_return_vert(&gone);
                joined = true;
            }
        }
    }
}

// The vertex of an earlier loop of the face, or of the loop's own edges
// made so far (the first count edges of poly), at the parameter point
// (u, v), null when none lies there.  Where a hole
// touches the outline, or another hole, the two loops pass through one
// point: with a record of its own in each loop, the polygons on either
// side of the point would end one edge at the one record and start the
// next at the other, edges that do not join.
ks_tss_vert *earlier_loop_vert(ks_tss_poly *poly, int count, double u, double v)
{
    ks_tss_edge *e = poly->edge;
    for (int k = 0; k < count && e; ++k, e = e->pnext)
        if (std::fabs(e->end[0].u - u) <= KS_tol_knot && std::fabs(e->end[0].v - v) <= KS_tol_knot)
            return e->vert[0];
    return nullptr;
}

int face_polygon(ks_tss_obp *ctx, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly, int nu, int nv,
                 ks_tss_pt_cb cb, void *user)
{
    ks_face *face = ctx->face;
    if (!face->ob)
        return 0;
    ks_boundary *b = face->ob;
    do {
        ks_tedge *first = b->te0;
        const int before = poly->num_edge;
        if (first) {
            ks_tss_vert *loop_start = nullptr, *prev_end = nullptr;
            double prev_uv_end[2] = {0, 0}, first_uv[2] = {0, 0};
            ks_tedge *te = first;
            do {
                double s0, s1;
                if (!curve_range(te->pedge, &s0, &s1))
                    return -1;
                double uvs[2], uve[2];
                if (!curve_point(te->pedge, s0, uvs) || !curve_point(te->pedge, s1, uve))
                    return -1;
                bool is_first = te == first;
                if (is_first) {
                    first_uv[0] = uvs[0];
                    first_uv[1] = uvs[1];
                }
                // Start vertex.
                ks_tss_vert *va = prev_end;
                if (is_first) {
                    va = earlier_loop_vert(poly, before, uvs[0], uvs[1]);
                    if (!va && !(va = new_vert(ctx, mesh, uvs[0], uvs[1], cb, user)))
                        return -1;
                    loop_start = va;
                }
                // End vertex: from the twin's mesh edge in this loop, the
                // loop's start, a slit's own start, the next edge's twin, or
                // a new one.
                ks_tss_edge *twin_edge = nullptr;
                if (te->twin && te->twin->owner == b)
                    twin_edge = edge_of(poly, te->twin);
                ks_tss_vert *vb = nullptr;
                if (twin_edge) {
                    vb = twin_edge->vert[0];
                } else if (te->next == first) {
                    vb = loop_start;
                } else if (is_first && te->next && te->next->twin == te->prev) {
                    vb = va;
                } else {
                    ks_tss_edge *nt = te->next ? edge_of(poly, te->next->twin) : nullptr;
                    // That edge runs against the next trimming edge: its end
                    // is where the next one starts.  A loop that passes twice
                    // through one point (two regions of the face joined
                    // there, as where a boolean leaves a box face less a half
                    // disc touching its edge) meets its own earlier start
                    // there: with a second record the regions' polygons
                    // would each end one edge at the one record and start
                    // the next at the other.
                    if (nt)
                        vb = nt->vert[1];
                    else if (!(vb = earlier_loop_vert(poly, poly->num_edge, uve[0], uve[1])) &&
                             !(vb = new_vert(ctx, mesh, uve[0], uve[1], cb, user)))
                        return -1;
                }
                ks_tss_edge *e = new_edge(mesh, poly, va, vb);
                if (!e)
                    return -1;
                if (twin_edge)
                    tss_link::edge_set_twin(e, twin_edge);
                int sdir = 0, sidx = 0;
                bool seam = seam_side(face, te, nu, nv, &sdir, &sidx);
                e->on_bnd = seam ? 0 : 1;
                // Of a twin pair only one holds the shared 3-D curve; the
                // border ends carry its parameters on both sides so that
                // shell stitching can pair them.
                double ta = 0.0, tb = 0.0;
                ks_curve *edge_curve = ks_edge_of_te(te);
                if (edge_curve && curve_range(edge_curve, &ta, &tb) && te->revedge) {
                    double x = ta;
                    ta = tb;
                    tb = x;
                } else if (!edge_curve) {
                    ta = tb = 0.0;
                }
                double su = is_first ? uvs[0] : prev_uv_end[0], sv = is_first ? uvs[1] : prev_uv_end[1];
                double eu = te->next == first ? first_uv[0] : uve[0];
                double ev = te->next == first ? first_uv[1] : uve[1];
                e->end[0] = {(ks_ob *)te, su, sv, s0, ta};
                e->end[1] = {(ks_ob *)te, eu, ev, s1, tb};
                if (seam && twin_edge) {
                    label_iso(e, sdir, sidx);
                    int tdir = 0, tidx = 0;
                    if (seam_side(face, te->twin, nu, nv, &tdir, &tidx))
                        label_iso(twin_edge, tdir, tidx);
                }
                if (!te->twin && te->pedge && te->pedge->nbs > 1 &&
                    split_at_joints(ctx, setup, mesh, poly, e, te) != 0)
                    return -1;
                prev_end = vb;
                prev_uv_end[0] = eu;
                prev_uv_end[1] = ev;
                te = te->next;
            } while (te && te != first);
            join_twin_ends(mesh, poly, poly->num_edge - before);
            if (tss_bnd::split_short_loop(ctx, setup, mesh, poly, poly->num_edge - before) != 0)
                return -1;
        }
        b = b->next;
    } while (b && b != face->ob);
    return 0;
}

} // namespace

// A loop of one or two mesh edges -- one closed trimming edge from a vertex
// back to itself, or two between the same two vertices -- makes a polygon
// of fewer than three vertices wherever no iso line crosses it (on a
// coarse grid, or inside one cell, with twins elsewhere that keep the
// edges' joints uncut).  Its edges without twin in the face (the last
// count of poly) are split at the middle of their parameter-space curves,
// the longest first, until the loop has three.  -1 when memory runs out or
// a point cannot be had.
int tss_bnd::split_short_loop(ks_tss_obp *ctx, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly, int count)
{
    while (count > 0 && count < 3) {
        ks_tss_edge *e = poly->edge, *pick = nullptr;
        for (int k = 0; k < count; ++k)
            e = e->pprev;
        double longest = 0.0;
        for (int k = 0; k < count; ++k, e = e->pnext) {
            const double len = std::fabs(e->end[1].s - e->end[0].s);
            if (!e->twin && is_tedge_end(e) && len > longest) {
                longest = len;
                pick = e;
            }
        }
        if (!pick)
            return 0;
        auto *te = reinterpret_cast<ks_tedge *>(pick->end[0].obj);
        const double d = 0.5 * (pick->end[0].s + pick->end[1].s);
        double uv[2], P[3], t = 0.0;
        if (!curve_point(te->pedge, d, uv) || ks_tss_eval2_0(uv[0], uv[1], ctx, P) < 0)
            return -1;
        if (rma_tedge_t_at_P3D(te, P, &t, nullptr, nullptr) != 0)
            t = 0.5 * (pick->end[0].t + pick->end[1].t);
        if (ks_tss_edge_split(ctx, setup, mesh, poly, pick, te, uv[0], uv[1], d, t) < 0)
            return -1;
        ++count;
    }
    return 0;
}

int ks_tss_bnd_poly_srf_cb(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly,
                           int num_u, int num_v, ks_tss_pt_cb point_cb, void *user)
{
    if (!context || !mesh || !poly || !context->srf || !context->srf->node0 || !context->srf->noden ||
        num_u < 2 || num_v < 2)
        return -1;
    if (context->face)
        return face_polygon(context, setup, mesh, poly, num_u, num_v, point_cb, user);
    return surface_polygon(context, mesh, poly, num_u, num_v, point_cb, user);
}
