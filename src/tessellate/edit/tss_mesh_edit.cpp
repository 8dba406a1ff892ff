// Local edits of a tessellation mesh.
#include "tessellate/edit/tss_mesh_edit.h"

#include <cmath>
#include <initializer_list>

#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/class_registry.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "mapping/edges/pedge_parameter.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh_links_internal.h"
#include "object/topology/topology_records.h"

namespace {

// Carries (u, v) across the seam of a surface closed in u (then in v): from
// the u-min side to the u-max side or back, corners at v-min and v-max
// excepted.  true when it moved.
bool seam_carry(ks_surface *srf, double *u, double *v)
{
    if (!srf)
        return false;
    double d[4]; // umin, vmin, umax, vmax
    if (tss_eval::surface_domain(srf, d) != 0)
        return false;
    const double tol = KS_tol_knot;
    bool moved = false;
    if (srf->formu != 0 && std::fabs(*v - d[1]) > tol && std::fabs(*v - d[3]) > tol) {
        if (std::fabs(*u - d[0]) <= tol) {
            *u = d[2];
            moved = true;
        } else if (std::fabs(*u - d[2]) <= tol) {
            *u = d[0];
            moved = true;
        }
    }
    if (srf->formv != 0 && std::fabs(*u - d[0]) > tol && std::fabs(*u - d[2]) > tol) {
        if (std::fabs(*v - d[1]) <= tol) {
            *v = d[3];
            moved = true;
        } else if (std::fabs(*v - d[3]) <= tol) {
            *v = d[1];
            moved = true;
        }
    }
    return moved;
}

// The records one split needs, fetched before anything is linked so that a
// refusal leaves the mesh as it was (records already taken stay unused in
// the pool and go with the mesh).
struct SplitRecords {
    ks_tss_vert *vert = nullptr;
    ks_tss_edge *edge = nullptr;
    ks_tss_edge *twin = nullptr;
    bool fetch(KS_TSS_MESH *mesh, bool with_twin)
    {
        vert = tss_link::fetch_vert(mesh);
        edge = vert ? tss_link::fetch_edge(mesh) : nullptr;
        if (!edge)
            return false;
        if (with_twin) {
            twin = tss_link::fetch_edge(mesh);
            if (!twin)
                return false;
        }
        return true;
    }
};

// Cuts edge (of its polygon) at vertex w: the edge ends at w with end data
// `at`, a new edge n runs from w to the old end.  n is added to the mesh and
// put right after edge in the polygon.
void cut(KS_TSS_MESH *mesh, ks_tss_edge *edge, ks_tss_edge *n, ks_tss_vert *w, const ks_tss_end &at, int on_bnd)
{
    n->flag = mesh->num_edge;
    tss_link::mesh_add_edge(mesh, n);
    tss_link::poly_add_edge(edge->poly, n, edge->pnext);
    tss_link::edge_copy_vert_data(edge, 1, n, 1);
    tss_link::edge_set_vert(n, 0, w);
    n->end[0] = at;
    n->on_bnd = on_bnd;
    tss_link::edge_set_vert(edge, 1, w);
    edge->end[1] = at;
}

// Splits edge and its twin at a vertex placed at xyz.  twin_at: the end
// data of the twin's new piece.
void split_at(KS_TSS_MESH *mesh, ks_tss_edge *edge, const double *xyz, const ks_tss_end &at,
              const ks_tss_end &twin_at, int on_bnd, int twin_on_bnd, SplitRecords &r)
{
    ks_tss_vert *w = r.vert;
    w->flag = mesh->num_vert;
    ks_tss_vert_set_xyz(w, xyz);
    tss_link::mesh_add_vert(mesh, w);
    ks_tss_edge *tw = edge->twin;
    cut(mesh, edge, r.edge, w, at, on_bnd);
    if (tw) {
        cut(mesh, tw, r.twin, w, twin_at, twin_on_bnd);
        // edge (start .. w) pairs with the twin's second piece (w .. start),
        // the new edge (w .. end) with the twin's first piece (end .. w).
        tss_link::edge_set_twin(edge, r.twin);
        tss_link::edge_set_twin(r.edge, tw);
    }
}

bool finite3(const double *P)
{
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

// Takes edge out of its polygon and the mesh; a polygon left with two
// edges collapses (their twins are linked, both edges and the polygon
// go).  true when it collapsed.
bool remove_edge(KS_TSS_MESH *mesh, ks_tss_edge *e)
{
    ks_tss_poly *p = e->poly;
    tss_link::edge_extract_from_poly(p, e);
    ks_tss_edge_extract_from_mesh(e, mesh);
    if (e->twin && e->twin->twin == e)
        e->twin->twin = nullptr;
    ks_tss_return_edge(&e);
    if (!p || p->num_edge != 2)
        return false;
    tss_link::collapse_two_edge_poly(mesh, p, nullptr, nullptr);
    return true;
}

// Points each vertex of the mesh at an edge that starts or ends there.
void mend_incident_edges(KS_TSS_MESH *mesh)
{
    ks_tss_edge *head = mesh->edge;
    if (!head)
        return;
    ks_tss_edge *e = head;
    do {
        e->vert[0]->edge = nullptr;
        e->vert[1]->edge = nullptr;
        e = e->next;
    } while (e != head);
    do {
        for (ks_tss_vert *v : {e->vert[0], e->vert[1]})
            if (!v->edge)
                v->edge = e;
        e = e->next;
    } while (e != head);
}

} // namespace

int ks_tss_edge_split_srf_cb(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly,
                             ks_tss_edge *edge, ks_tedge *te, double u, double v, double s, double t,
                             int (*point_cb)(void *user, double u, double v, double *xyz), void *user)
{
    (void)setup;
    if (!context || !mesh || !edge || !std::isfinite(u) || !std::isfinite(v) || !std::isfinite(s) ||
        !std::isfinite(t))
        return -1;
    if (poly && edge->poly != poly)
        return -1;
    double xyz[3];
    // A vertex on a trimming edge lies where its end records say, on the
    // surface at (u, v) on the parameter-space curve: the polygons beside
    // it are cut in parameter space, and their other vertices are surface
    // points too.  The 3-D curve may run off that point by the edge's
    // tolerances (a boolean's section curve, a loose seam); a border vertex
    // put there, beside a polygon narrower than that offset, turns the
    // polygon over.  Only a trimming edge without a parameter-space curve
    // places the vertex on its 3-D curve.
    if (te && te->edge && !te->pedge) {
        if (tss_eval::curve_point_kept(t, reinterpret_cast<ks_ob *>(te->edge), xyz) < 0)
            return -1;
    } else if (te) {
        if (ks_tss_eval2_0(u, v, context, xyz) < 0)
            return -1;
    } else if (ks_tss_eval2_0_srf_cb(u, v, context, xyz, point_cb, user) < 0) {
        return -1;
    }
    if (!finite3(xyz))
        return -1;

    const ks_tss_end at = {te ? reinterpret_cast<ks_ob *>(te) : context->obj, u, v, s, t};
    ks_tss_end twin_at = {context->obj, u, v, s, t};
    ks_tss_edge *tw = edge->twin;
    if (tw) {
        if (te) {
            // The twin's piece lies on the twin trimming edge: its curve
            // parameter for t and its parameter-space point there.  Worked
            // out before anything changes, so that a failure leaves both
            // edges whole.
            double tp_twin = 0.0, uv[3];
            ks_tedge *tt = te->twin;
            if (!tt || !tt->pedge || rma_pedge_t_at_edge_t(te, t, nullptr, &tp_twin) != 0 ||
                tss_eval::curve_point(tp_twin, reinterpret_cast<ks_ob *>(tt->pedge), uv) < 0 || !std::isfinite(uv[0]) ||
                !std::isfinite(uv[1]))
                return 1;
            twin_at = {reinterpret_cast<ks_ob *>(tt), uv[0], uv[1], tp_twin, t};
        } else {
            seam_carry(context->srf, &twin_at.u, &twin_at.v);
        }
    }
    SplitRecords r;
    if (!r.fetch(mesh, tw != nullptr))
        return -1;
    split_at(mesh, edge, xyz, at, twin_at, edge->on_bnd, tw ? tw->on_bnd : 0, r);
    return 0;
}

int ks_tss_edge_split(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly,
                      ks_tss_edge *edge, ks_tedge *te, double u, double v, double s, double t)
{
    return ks_tss_edge_split_srf_cb(context, setup, mesh, poly, edge, te, u, v, s, t, nullptr, nullptr);
}

int ks_tss_edge_split_ij(ks_ob *object, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly,
                         ks_tss_edge *edge, double u, double v, int i, int j, double ***P)
{
    (void)setup;
    if (!mesh || !edge || !P || i < 0 || j < 0 || !P[i] || !P[i][j] || !finite3(P[i][j]) ||
        !std::isfinite(u) || !std::isfinite(v))
        return -1;
    if (poly && edge->poly != poly)
        return -1;
    const ks_tss_end at = {object, u, v, edge->end[0].s, edge->end[0].t};
    ks_tss_end twin_at = at;
    ks_tss_edge *tw = edge->twin;
    if (tw) {
        ks_face *face = nullptr;
        ks_surface *srf = nullptr;
        ks_tss_get_srf_face(object, &face, &srf);
        seam_carry(srf, &twin_at.u, &twin_at.v);
    }
    SplitRecords r;
    if (!r.fetch(mesh, tw != nullptr))
        return -1;
    split_at(mesh, edge, P[i][j], at, twin_at, 0, 0, r);
    return 0;
}

int ks_tss_edge_contract(ks_tss_edge **edge, int a, KS_TSS_MESH *mesh)
{
    if (!edge || !*edge || !mesh || (a != 0 && a != 1))
        return 0;
    ks_tss_edge *e = *edge;
    ks_tss_edge *tw = e->twin;
    ks_tss_vert *va = e->vert[a], *vo = e->vert[1 - a];
    ks_ob *obj = e->end[a].obj;
    // The twin runs the other way: its end at vertex a is its start when a
    // is the edge's end.
    ks_ob *twin_obj = tw ? tw->end[a == 1 ? 0 : 1].obj : nullptr;
    if (vo != va && mesh->edge) {
        ks_tss_edge *x = mesh->edge;
        do {
            for (int k = 0; k < 2; ++k)
                if (x->vert[k] == vo) {
                    tss_link::edge_set_vert(x, k, va);
                    x->end[k].obj = (tw && x->poly == tw->poly) ? twin_obj : obj;
                }
            x = x->next;
        } while (x != mesh->edge);
        ks_tss_vert_extract_from_mesh(vo, mesh);
        ks_tss_return_vert(&vo);
    }
    int code = 1;
    if (tw) {
        ++code;
        if (remove_edge(mesh, tw))
            code += 2;
    }
    if (remove_edge(mesh, e))
        code += 2;
    *edge = nullptr;
    mend_incident_edges(mesh);
    return code;
}

int ks_tss_poly_split_in_two(KS_TSS_MESH *mesh, ks_tss_poly *poly, ks_tss_edge *first, ks_tss_edge *last)
{
    if (!mesh || !poly || !first || !last || first->poly != poly || last->poly != poly)
        return -1;
    ks_tss_poly *q = tss_link::fetch_poly(mesh);
    if (!q)
        return -1;
    q->flag = mesh->num_poly;
    tss_link::mesh_add_poly(mesh, q);
    poly->level += 1;
    q->level = poly->level;
    if (poly->level > mesh->max_level)
        mesh->max_level = poly->level;
    // A run that stops short of the whole ring is spliced out at once: the
    // rings, the first edges and the counts the moves one by one below
    // leave (poly keeps its first edge unless the run held it, then the
    // edge after the run; q's ring is the run in order from first).
    {
        const int n = poly->num_edge;
        int k = 1;
        bool held = poly->edge == first;
        ks_tss_edge *y = first;
        while (y != last && k < n) {
            y = y->pnext;
            held = held || poly->edge == y;
            ++k;
        }
        if (y == last && k < n) {
            ks_tss_edge *pre = first->pprev, *post = last->pnext;
            pre->pnext = post;
            post->pprev = pre;
            if (held)
                poly->edge = post;
            poly->num_edge = n - k;
            first->pprev = last;
            last->pnext = first;
            q->edge = first;
            q->num_edge = k;
            ks_tss_edge *z = first;
            for (int j = 0; j < k; ++j, z = z->pnext)
                z->poly = q;
            return 0;
        }
    }
    ks_tss_edge *x = first;
    for (int guard = poly->num_edge; guard > 0; --guard) {
        ks_tss_edge *next = x->pnext;
        const bool end = (x == last);
        tss_link::edge_extract_from_poly(poly, x);
        x->pnext = x->pprev = x;
        tss_link::poly_add_edge(q, x, nullptr);
        if (end)
            break;
        x = next;
    }
    return 0;
}

namespace {

bool meets(const ks_tss_edge *a, const ks_tss_edge *b)
{
    return std::fabs(a->end[1].u - b->end[0].u) <= KS_tol_knot && std::fabs(a->end[1].v - b->end[0].v) <= KS_tol_knot;
}

// Moves x out of its place in the polygon ring to right after cur.
void move_after(ks_tss_edge *cur, ks_tss_edge *x)
{
    x->pprev->pnext = x->pnext;
    x->pnext->pprev = x->pprev;
    x->pnext = cur->pnext;
    x->pprev = cur;
    cur->pnext->pprev = x;
    cur->pnext = x;
}

} // namespace

int ks_tss_poly_connect_edges(ks_tss_poly *poly, ks_tss_edge **out)
{
    if (out)
        *out = nullptr;
    if (!poly || poly->num_edge <= 0 || !poly->edge)
        return 0;
    ks_tss_edge *first = poly->edge;
    if (poly->num_edge == 1) {
        if (out)
            *out = first;
        return meets(first, first) ? 1 : -1;
    }
    const int n = poly->num_edge;
    int loops = 1;
    ks_tss_edge *cur = first;
    ks_tss_edge *first_loop_last = nullptr;
    for (int placed = 1; placed < n; ++placed) {
        // Unplaced edges run from cur->pnext up to the ring's tail.
        ks_tss_edge *found = nullptr;
        for (ks_tss_edge *x = cur->pnext; x != first; x = x->pnext)
            if (meets(cur, x)) {
                found = x;
                break;
            }
        if (found) {
            if (found != cur->pnext)
                move_after(cur, found);
            cur = found;
        } else {
            if (loops == 1)
                first_loop_last = cur;
            ++loops;
            cur = cur->pnext;
        }
    }
    if (!first_loop_last)
        first_loop_last = first->pprev;
    if (out)
        *out = first_loop_last;
    const double gap = std::fabs(first_loop_last->end[1].u - first->end[0].u) +
                       std::fabs(first_loop_last->end[1].v - first->end[0].v);
    if (gap > KS_tol_knot)
        return -1;
    return loops;
}
