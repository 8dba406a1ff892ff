// A tessellation mesh handed to a host as arrays or as curves.
#include "tessellate/export/tss_mesh_export.h"

#include <cmath>
#include <cstdint>

#include "curve/conics/circular_arcs.h"
#include "curve/editing/curve_edit.h"
#include "curve/conics/lines_circles.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

// Null comes back for a count of zero or less as well as for failure, so a caller must look at its
// count to tell an empty array from a lack of memory.
template <class T> T *alloc_array(long long n)
{
    if (n <= 0)
        return nullptr;
    // The product is taken in 64 bits before the range check; computed in a narrower size_t it
    // could wrap and pass as a small request.
    const unsigned long long bytes = static_cast<unsigned long long>(n) * sizeof(T);
    if (bytes > static_cast<unsigned long long>(SIZE_MAX) || n > 0x7fffffffLL)
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(bytes)));
}

// The count must be the one the array was allocated with, since its byte size is handed back along
// with the pointer. Clearing the caller's pointer makes a second call do nothing.
template <class T> void free_array(T **p, long long n)
{
    if (p && *p) {
        void *q = *p;
        ks_dal_mem(&q, static_cast<size_t>(n) * sizeof(T));
        *p = nullptr;
    }
}

} // namespace

int ks_tss_vlist_vpar(ks_ob *object, KS_TSS_MESH *mesh, int *num_vert, ks_tss_vert ***verts, ks_tss_end ***ends,
                      int *num_poly, int **poly_start, int **poly_num_edge, int *num_edge, int **edge_vert,
                      double **u, double **v, int normalise)
{
    // Only ends may be null; nothing is written until the other output pointers have been checked.
    if (!num_vert || !verts || !num_poly || !poly_start || !poly_num_edge || !num_edge || !edge_vert || !u || !v)
        return -1;
    *num_vert = *num_poly = *num_edge = 0;
    *verts = nullptr;
    if (ends)
        *ends = nullptr;
    *poly_start = *poly_num_edge = *edge_vert = nullptr;
    *u = *v = nullptr;
    // This test follows the clearing of the outputs, so a null mesh still leaves them in a state
    // the dealloc function accepts.
    if (!mesh)
        return -1;
    // Counts from the rings themselves, in 64 bits.
    long long nv = 0, np = 0, ne = 0;
    // The stored count only bounds the walk: with num_vert 4, a ring that closes after four gives
    // 4, and one that has not closed by then stops at 5.
    if (mesh->vert) {
        ks_tss_vert *x = mesh->vert;
        do {
            ++nv;
            x = x->next;
        } while (x != mesh->vert && nv <= mesh->num_vert);
    }
    if (mesh->poly) {
        ks_tss_poly *p = mesh->poly;
        do {
            ++np;
            // A negative edge count is taken as zero here and again in the fill loop; the two must
            // agree, or the fill would run past the arrays sized by ne.
            ne += p->num_edge > 0 ? p->num_edge : 0;
            p = p->next;
        } while (p != mesh->poly && np <= mesh->num_poly);
    }
    if (nv > 0x7fffffffLL || np > 0x7fffffffLL || ne > 0x7fffffffLL)
        return -1;
    double dom[4] = {0, 0, 1, 1}; // umin, vmin, umax, vmax
    bool map = false;
    // If any condition fails, (u, v) are passed through unscaled and the call still succeeds. The
    // width and height tests keep the divisions below from dividing by zero.
    if (normalise && object && ks_domain(object, dom) == 0 && dom[2] - dom[0] != 0.0 && dom[3] - dom[1] != 0.0)
        map = true;

    ks_tss_vert **V = alloc_array<ks_tss_vert *>(nv);
    ks_tss_end **E = ends ? alloc_array<ks_tss_end *>(ne) : nullptr;
    int *ps = alloc_array<int>(np), *pn = alloc_array<int>(np), *ev = alloc_array<int>(ne);
    double *U = alloc_array<double>(ne), *W = alloc_array<double>(ne);
    // A null array is a failure only where its count is positive. The outputs are assigned at the
    // very end, so on this path they remain null and zero.
    if ((nv > 0 && !V) || (ends && ne > 0 && !E) || (np > 0 && (!ps || !pn)) || (ne > 0 && (!ev || !U || !W))) {
        free_array(&V, nv);
        free_array(&E, ne);
        free_array(&ps, np);
        free_array(&pn, np);
        free_array(&ev, ne);
        free_array(&U, ne);
        free_array(&W, ne);
        return -1;
    }
    if (nv > 0) {
        ks_tss_vert *x = mesh->vert;
        for (long long k = 0; k < nv; ++k, x = x->next) {
            // This overwrites whatever the flag held. It must be done before the polygon loop,
            // which reads the flags back as vertex indices.
            x->flag = static_cast<int>(k);
            V[k] = x;
        }
    }
    // k runs on across polygons: with polygons of 4 and 3 edges, poly_start is 0, 4 and the edge
    // arrays hold 7 entries.
    long long k = 0;
    if (np > 0) {
        ks_tss_poly *p = mesh->poly;
        for (long long i = 0; i < np; ++i, p = p->next) {
            ps[i] = static_cast<int>(k);
            const int n = p->num_edge > 0 ? p->num_edge : 0;
            pn[i] = n;
            ks_tss_edge *e = p->edge;
            for (int j = 0; j < n; ++j, ++k, e = e->pnext) {
                double eu = e->end[0].u, evv = e->end[0].v;
                if (map) {
                    // With a domain from 2 to 6 in u, a value of 3 becomes (3 - 2) / (6 - 2) =
                    // 0.25.
                    eu = (eu - dom[0]) / (dom[2] - dom[0]);
                    evv = (evv - dom[1]) / (dom[3] - dom[1]);
                }
                U[k] = eu;
                W[k] = evv;
                // An edge without a start vertex gets index -1, which a reader of edge_vert must
                // check before indexing verts.
                ev[k] = e->vert[0] ? e->vert[0]->flag : -1;
                // The entry points into the mesh edge itself, so the array is usable only as long
                // as the mesh is.
                if (E)
                    E[k] = &e->end[0];
            }
        }
    }
    *num_vert = static_cast<int>(nv);
    *verts = V;
    if (ends)
        *ends = E;
    *num_poly = static_cast<int>(np);
    *poly_start = ps;
    *poly_num_edge = pn;
    *num_edge = static_cast<int>(ne);
    *edge_vert = ev;
    *u = U;
    *v = W;
    return 0;
}

// The counts must be those the export returned, because they give the sizes of the blocks being
// freed.
void ks_tss_vlist_vpar_dealloc(int num_vert, ks_tss_vert ***verts, ks_tss_end ***ends, int num_poly,
                               int **poly_start, int **poly_num_edge, int num_edge, int **edge_vert, double **u,
                               double **v)
{
    // Only the pointer array goes; the vertices it names still belong to the mesh.
    free_array(verts, num_vert);
    free_array(ends, num_edge);
    free_array(poly_start, num_poly);
    free_array(poly_num_edge, num_poly);
    free_array(edge_vert, num_edge);
    free_array(u, num_edge);
    free_array(v, num_edge);
}

int ks_tss_vlist(ks_ob *object, KS_TSS_MESH *mesh, int *num_vert, ks_tss_vert ***verts, int *num_poly,
                 int **poly_start, int **poly_num_edge, int *num_edge, int **edge_vert, double **u, double **v,
                 int normalise)
{
    return ks_tss_vlist_vpar(object, mesh, num_vert, verts, nullptr, num_poly, poly_start, poly_num_edge, num_edge,
                             edge_vert, u, v, normalise);
}

void ks_tss_vlist_dealloc(int num_vert, ks_tss_vert ***verts, int num_poly, int **poly_start, int **poly_num_edge,
                          int num_edge, int **edge_vert, double **u, double **v)
{
    ks_tss_vlist_vpar_dealloc(num_vert, verts, nullptr, num_poly, poly_start, poly_num_edge, num_edge, edge_vert, u,
                              v);
}

ks_crvs_list *ks_tss_mesh_crvL_linear(int dimension, KS_TSS_MESH *mesh)
{
    if (!mesh || (dimension != 2 && dimension != 3))
        return nullptr;
    ks_crvs_list *list = ks_bld_crvl(nullptr);
    if (!list)
        return nullptr;
    ks_crvs *last = nullptr;
    ks_tss_poly *p = mesh->poly;
    // The count ends this walk when the polygons form a closed ring, where p never becomes null.
    for (int i = 0; p && i < mesh->num_poly; ++i, p = p->next) {
        ks_curve *crv = ks_bld_crv(dimension);
        if (!crv) {
            ks_db_crvl(&list);
            return nullptr;
        }
        crv->form = -1;
        ks_tss_edge *e = p->edge;
        for (int j = 0; e && j < p->num_edge; ++j, e = e->pnext) {
            double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
            if (dimension == 2) {
                P[0] = e->end[0].u;
                P[1] = e->end[0].v;
                Q[0] = e->end[1].u;
                Q[1] = e->end[1].v;
            } else {
                for (int k = 0; k < 3; ++k) {
                    // A missing end vertex is read as the origin.
                    P[k] = e->vert[0] ? e->vert[0]->xyz[k] : 0.0;
                    Q[k] = e->vert[1] ? e->vert[1]->xyz[k] : 0.0;
                }
            }
            double d2 = 0;
            for (int k = 0; k < dimension; ++k)
                d2 += (Q[k] - P[k]) * (Q[k] - P[k]);
            ks_spline *bs = nullptr;
            // Shorter edges, including those whose two ends coincide, take the circle branch
            // instead of a line.
            if (std::sqrt(d2) >= KS_tol_dist) {
                bs = ks_bs_line_2pt(P, Q, dimension);
            } else {
                // A point-like edge is shown as a small circle about it,
                // in the plane z = const in model space.
                double N[3] = {0, 0, 1};
                int err = 0;
                bs = ks_bs_cir_CrN(P, dimension == 2 ? 0.001 : 0.01, N, dimension, &err);
                // Codes 0 and 3 keep the circle; with any other it is freed and the null bs leads
                // into the failure branch below.
                if (bs && err != 0 && err != 3)
                    ks_db_bs(&bs);
            }
            if (!bs) {
                // The curve is not in the list yet, so it has to be freed separately from it.
                ks_db_crv(&crv);
                ks_db_crvl(&list);
                return nullptr;
            }
            crv->form = -1;
            ks_crv_app_bs(crv, bs);
        }
        // Passing the last cell keeps the curves in polygon order without walking the list. A
        // polygon without edges still gets a cell, with an empty curve.
        ks_crvs *cell = ks_bld_crvs(nullptr, last, crv);
        if (!cell) {
            ks_db_crv(&crv);
            ks_db_crvl(&list);
            return nullptr;
        }
        if (!list->crvs0)
            list->crvs0 = cell;
        ++list->n;
        last = cell;
    }
    return list;
}
