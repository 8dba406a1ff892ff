// Refinement of the polygons of a face mesh into triangles.
#include "tessellate/face/tss_refine.h"

#include <algorithm>
#include <cmath>

#include "numerics/distance.h"
#include "curve/conics/point_sets.h"
#include "core/tolerance.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/query/tss_poly_uv.h"
#include "tessellate/query/tss_poly_uv_internal.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_line_distance_internal.h"
#include "tessellate/tss_mesh_links_internal.h"

namespace {

double dist3(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// Cuts poly along a new edge from the end of b to the start of a: the edges
// after b up to the one before a move into a new polygon, the old one keeps
// a through b and the diagonal.  The new polygon, or null when memory runs
// out (nothing changed then).
ks_tss_poly *split_along(KS_TSS_MESH *mesh, ks_tss_poly *poly, ks_tss_edge *a, ks_tss_edge *b)
{
    ks_tss_edge *d = tss_link::fetch_edge(mesh);
    ks_tss_edge *dt = d ? tss_link::fetch_edge(mesh) : nullptr;
    if (!dt) {
        ks_tss_return_edge(&d);
        return nullptr;
    }
    ks_tss_edge *first = b->pnext, *last = a->pprev;
    if (ks_tss_poly_split_in_two(mesh, poly, first, last) != 0) {
        ks_tss_return_edge(&d);
        ks_tss_return_edge(&dt);
        return nullptr;
    }
    ks_tss_poly *q = first->poly;
    d->flag = mesh->num_edge;
    tss_link::mesh_add_edge(mesh, d);
    tss_link::edge_copy_vert_data(b, 1, d, 0);
    tss_link::edge_copy_vert_data(a, 0, d, 1);
    tss_link::poly_add_edge(poly, d, a);
    dt->flag = mesh->num_edge;
    tss_link::mesh_add_edge(mesh, dt);
    tss_link::edge_copy_vert_data(last, 1, dt, 0);
    tss_link::edge_copy_vert_data(first, 0, dt, 1);
    tss_link::poly_add_edge(q, dt, first);
    tss_link::edge_set_twin(d, dt);
    return q;
}

// One side of a candidate diagonal: the edges from first through last in
// ring order.  False when the diagonal touches them where it must not or
// passes through one of their vertices; otherwise the mean distance of the
// vertices measured (*count of them) is added to *sum.
bool side_ok(ks_tss_edge *first, ks_tss_edge *last, const double *A2, const double *B2, const double *A3,
             const double *B3, double *sum, int *count)
{
    for (ks_tss_edge *x = first;; x = x->pnext) {
        const double P0[2] = {x->end[0].u, x->end[0].v}, P1[2] = {x->end[1].u, x->end[1].v};
        const double tol = 10.0 * KS_tol_mach;
        // An edge next to the diagonal shares an end with it and may only
        // not run along it: whether they cross is not asked.
        const bool adjacent = (x == first || x == last);
        if (adjacent ? tss_geom::segment_pair_overlap2(A2, B2, P0, P1, tol)
                     : tss_geom::segment_pair_kind2(A2, B2, P0, P1, tol) != 0)
            return false;
        if (x != first) {
            double F[3], t;
            int status = 0;
            const double d = tss_geom::pt_to_ln3(A3, B3, x->vert[0]->xyz, F, &t, &status);
            if (status == 0) {
                if (d < KS_tol_dist)
                    return false;
                *sum += d;
                ++*count;
            }
        }
        if (x == last)
            break;
    }
    return true;
}

// The diagonal from the start of a to the end of b: valid or not, with its
// quality (larger is better).
// The polygon's parameter box is taken at the first candidate that needs
// it (*have false until then) and kept for the others: the polygon does
// not change while its candidates are weighed.
bool diagonal_ok(ks_tss_poly *poly, ks_tss_edge *a, ks_tss_edge *b, double *quality, double box[4], bool *have)
{
    const double *A3 = a->vert[0]->xyz, *B3 = b->vert[1]->xyz;
    const double L = dist3(A3, B3);
    if (!(L >= KS_tol_dist))
        return false;
    const double A2[2] = {a->end[0].u, a->end[0].v}, B2[2] = {b->end[1].u, b->end[1].v};
    if (!*have) {
        ks_tss_poly_get_uv_maxmin(poly, &box[0], &box[1], &box[2], &box[3]);
        *have = true;
    }
    if (!tss_poly::uv_in_poly_boxed(poly, 0.5 * (A2[0] + B2[0]), 0.5 * (A2[1] + B2[1]), box))
        return false;
    double s1 = 0.0, s2 = 0.0;
    int n1 = 0, n2 = 0;
    if (!side_ok(a, b, A2, B2, A3, B3, &s1, &n1))
        return false;
    if (!side_ok(b->pnext, a->pprev, A2, B2, A3, B3, &s2, &n2))
        return false;
    const double d1 = n1 ? s1 / n1 : 0.0, d2 = n2 ? s2 / n2 : 0.0;
    if (n1 && n2)
        *quality = d1 < d2 ? d1 : d2;
    else if (n1)
        *quality = d1;
    else if (n2)
        *quality = d2;
    else
        *quality = L;
    return true;
}

ks_tss_edge *nth(ks_tss_edge *e, int k)
{
    for (; k > 0; --k)
        e = e->pnext;
    return e;
}

struct Best {
    ks_tss_edge *a = nullptr, *b = nullptr;
    double q = 0.0;
    double box[4] = {0.0, 0.0, 0.0, 0.0};
    bool have_box = false;
    void offer(ks_tss_poly *poly, ks_tss_edge *ca, ks_tss_edge *cb)
    {
        double q1 = 0.0;
        if (diagonal_ok(poly, ca, cb, &q1, box, &have_box) && (!a || q1 > q)) {
            a = ca;
            b = cb;
            q = q1;
        }
    }
};

bool at(const ks_tss_edge *e, double u, double v)
{
    return std::fabs(e->end[0].u - u) <= KS_tol_knot && std::fabs(e->end[0].v - v) <= KS_tol_knot;
}

// The rectangle case: a is the edge starting at the (umin, vmin) corner.
// poly has four edges: its parameter box is ks_tss_poly_get_uv_maxmin's
// (the same values taken in the same order), the ring's walk unrolled.
ks_tss_edge *rectangle_start(ks_tss_poly *poly)
{
    ks_tss_edge *const r[4] = {poly->edge, poly->edge->pnext, poly->edge->pnext->pnext,
                               poly->edge->pnext->pnext->pnext};
    double u0 = r[0]->end[0].u, u1 = u0, v0 = r[0]->end[0].v, v1 = v0;
    for (const ks_tss_edge *x : r)
        for (const ks_tss_end &w : x->end) {
            u0 = std::min(u0, w.u);
            u1 = std::max(u1, w.u);
            v0 = std::min(v0, w.v);
            v1 = std::max(v1, w.v);
        }
    ks_tss_edge *e = poly->edge;
    for (int i = 0; i < 4; ++i, e = e->pnext) {
        if (!at(e, u0, v0))
            continue;
        ks_tss_edge *e1 = e->pnext, *e2 = e1->pnext, *e3 = e2->pnext;
        if (at(e1, u1, v0) && at(e2, u1, v1) && at(e3, u0, v1))
            return e;
        return nullptr;
    }
    return nullptr;
}

// A fan around the parameter centroid of a convex polygon; n - 1 polygons
// added, -1 on failure.
int fan(ks_tss_obp *context, KS_TSS_MESH *mesh, ks_tss_poly *poly)
{
    double uc = 0.0, vc = 0.0, xyz[3];
    ks_tss_poly_get_uv_centroid(poly, &uc, &vc);
    if (ks_tss_eval2_0(uc, vc, context, xyz) < 0 || !std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) ||
        !std::isfinite(xyz[2]))
        return -1;
    ks_tss_vert *c = ks_tss_fetch_vert(mesh);
    ks_tss_edge *s1 = c ? tss_link::fetch_edge(mesh) : nullptr;
    ks_tss_edge *s2 = s1 ? tss_link::fetch_edge(mesh) : nullptr;
    if (!s2) {
        ks_tss_return_vert(&c);
        ks_tss_return_edge(&s1);
        return -1;
    }
    c->flag = mesh->num_vert;
    ks_tss_vert_set_xyz(c, xyz);
    tss_link::mesh_add_vert(mesh, c);
    ks_tss_edge *e0 = poly->edge;
    const ks_tss_end centre = {context->obj, uc, vc, 0.0, 0.0};
    s1->flag = mesh->num_edge;
    tss_link::mesh_add_edge(mesh, s1);
    tss_link::edge_copy_vert_data(e0, 0, s1, 0);
    tss_link::edge_set_vert(s1, 1, c);
    s1->end[1] = centre;
    s2->flag = mesh->num_edge;
    tss_link::mesh_add_edge(mesh, s2);
    tss_link::edge_set_vert(s2, 0, c);
    s2->end[0] = centre;
    tss_link::edge_copy_vert_data(e0, 0, s2, 1);
    tss_link::edge_set_twin(s1, s2);
    tss_link::poly_add_edge(poly, s1, e0);
    tss_link::poly_add_edge(poly, s2, e0);
    int added = 0;
    ks_tss_poly *p = poly;
    ks_tss_edge *a = s2;
    while (p->num_edge > 3) {
        ks_tss_poly *q = split_along(mesh, p, a, a->pnext);
        if (!q)
            return -1;
        ++added;
        // The remainder's edge that leaves the centre is the new diagonal's
        // twin, the last edge of the remainder.
        p = q;
        a = q->edge->pprev;
    }
    return added;
}

int refine(ks_tss_obp *context, KS_TSS_MESH *mesh, ks_tss_poly *poly)
{
    int total = 0;
    for (;;) {
        const int n = poly->num_edge;
        if (n <= 3 || !poly->edge)
            return total;
        ks_tss_edge *a = nullptr, *b = nullptr;
        bool rectangle = false;
        if (n == 4 && (a = rectangle_start(poly)) != nullptr) {
            b = a->pnext;
            rectangle = true;
        } else {
            Best best;
            ks_tss_edge *e0 = poly->edge;
            const int h = n / 2;
            if (n >= 6) {
                ks_tss_edge *ca = nullptr;
                double dmin = 0.0;
                ks_tss_edge *e = e0;
                for (int i = 0; i < n; ++i, e = e->pnext) {
                    ks_tss_edge *f = nth(e, h);
                    const double du = e->end[0].u - f->end[1].u, dv = e->end[0].v - f->end[1].v;
                    const double d = du * du + dv * dv;
                    if (!ca || d < dmin) {
                        ca = e;
                        dmin = d;
                    }
                }
                best.offer(poly, ca, nth(ca, h));
                if (!best.a) {
                    const int k = (n % 2 == 0) ? n / 2 : n;
                    e = e0;
                    for (int i = 0; i < k; ++i, e = e->pnext)
                        best.offer(poly, e, nth(e, h - 1));
                }
            }
            if (!best.a) {
                ks_tss_edge *e = e0;
                for (int i = 0; i < n; ++i, e = e->pnext) {
                    const int m = (i < 2) ? n - 3 : n - 2 - i;
                    ks_tss_edge *f = e->pnext;
                    for (int j = 1; j <= m; ++j, f = f->pnext)
                        best.offer(poly, e, f);
                    if (n >= 6 && best.a)
                        break;
                }
            }
            a = best.a;
            b = best.b;
        }
        if (a) {
            ks_tss_poly *q = split_along(mesh, poly, a, b);
            if (!q)
                return -1;
            if (rectangle)
                return total + 1;
            const int sub = refine(context, mesh, poly);
            if (sub < 0)
                return -1;
            total += sub;
            poly = q;
            continue;
        }
        if (!ks_tss_q_poly_uv_convex(poly))
            return total;
        const int f = fan(context, mesh, poly);
        return f < 0 ? -1 : total + f;
    }
}

} // namespace

int ks_tss_mesh_ref_to_tri(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh)
{
    (void)setup;
    if (!context || !mesh)
        return 0;
    const int count = mesh->num_poly;
    ks_tss_poly *p = mesh->poly;
    int total = 0;
    for (int i = 0; i < count && p; ++i) {
        ks_tss_poly *next = p->next;
        const int r = refine(context, mesh, p);
        if (r < 0)
            return -1;
        total += r;
        p = next;
    }
    return total;
}
