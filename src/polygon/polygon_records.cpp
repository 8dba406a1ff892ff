// Polygons: building, copying, freeing, and their derived properties
// (centroid, normal, bounding radius, planarity), flattening, and the quick
// overlap test of two bounding disks.
#include "polygon/polygon_records.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "least_squares/surface_deviation.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "polygon/polygon_support_internal.h"

namespace aa_kit {

// The order of the checks matters: dim and count are bounded before any row is read, and each row
// pointer is tested before its coordinates. The scan visits the whole polygon on every call.
bool readable(const aa_pgon *g)
{
    if (!g || (g->dim != 2 && g->dim != 3) || g->count < 1 || !g->vertices)
        return false;
    for (int i = 0; i < g->count; ++i)
        if (!g->vertices[i] || !finite(g->vertices[i], g->dim))
            return false;
    return true;
}

// A degenerate polygon still passes: its normal is zero, which is finite. A NaN from aa_pgn_radius
// or aa_pgn_max_dist stored in the fields does not.
bool usable(const aa_pgon *g)
{
    return readable(g) && finite(g->centroid, 3) && finite(g->normal, 3) &&
           std::isfinite(g->radius) && std::isfinite(g->max_dist);
}

} // namespace aa_kit

using namespace aa_kit;

namespace {

// Largest squared distance from the centroid to a vertex.
double radius2(const aa_pgon *g)
{
    double r2 = 0.0;
    for (int i = 0; i < g->count; ++i) {
        double d[3];
        sub(vtx(g, i), g->centroid, d, g->dim);
        const double s = sqr(d, g->dim);
        if (s > r2)
            r2 = s;
    }
    return r2;
}

// With a zero normal every height is 0, so a degenerate polygon reports itself as flat.
double plane_deviation(const aa_pgon *g)
{
    if (g->dim != 3)
        return 0.0;
    double m = 0.0;
    for (int i = 0; i < g->count; ++i) {
        double d[3];
        sub(vtx(g, i), g->centroid, d, 3);
        const double h = std::fabs(dot(d, g->normal, 3));
        if (h > m)
            m = h;
    }
    return m;
}

} // namespace

aa_pgon *aa_pgn_bld(int n, int dim, int own)
{
    if (n < 1 || (dim != 2 && dim != 3))
        return nullptr;
    // The vertex block and its row pointers must be addressable.
    if (static_cast<long long>(n) * dim > INT_MAX)
        return nullptr;
    auto *g = static_cast<aa_pgon *>(ks_al_mem(sizeof(aa_pgon)));
    if (!g)
        return nullptr;
    // Zeroing leaves vertices null and own 0, the state of a borrowing polygon until the block
    // below is attached.
    std::memset(static_cast<void *>(g), 0, sizeof(aa_pgon));
    g->dim = dim;
    g->count = n;
    if (own) {
        g->vertices = ks_al_pdps(n, dim);
        if (!g->vertices) {
            void *p = g;
            ks_dal_mem(&p, sizeof(aa_pgon));
            return nullptr;
        }
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < dim; ++k)
                g->vertices[i][k] = 0.0;
        g->own = 1;
    }
    return g;
}

void aa_db_pgon(aa_pgon **pgon, int free_vertices)
{
    if (!pgon || !*pgon)
        return;
    aa_pgon *g = *pgon;
    // The block is released by count and dim, so neither may change after allocation. An owned
    // block that is not freed here outlives the record, and the caller needs its own pointer to
    // it.
    if (free_vertices && g->own && g->vertices)
        ks_dal_pdps(&g->vertices, g->count, g->dim);
    void *p = g;
    ks_dal_mem(&p, sizeof(aa_pgon));
    *pgon = nullptr;
}

aa_pgon *aa_pgn_from_varray(double **vertex_pointers, int n, int dim, int *rc)
{
    Out<int> r(rc);
    *r = -1;
    if (!vertex_pointers || n < 1)
        return nullptr;
    for (int i = 0; i < n; ++i)
        if (!vertex_pointers[i])
            return nullptr;
    aa_pgon *g = aa_pgn_bld(n, dim, 0);
    if (!g)
        return nullptr;
    // The rows must be attached before the fields are set, because readable rejects null vertices.
    // The polygon is returned even when *rc is -1, so a non-null result alone does not mean usable
    // fields.
    g->vertices = vertex_pointers;
    *r = aa_pgn_set_fields(g);
    return g;
}

aa_pgon *aa_pgn_copy(aa_pgon *pgon)
{
    if (!pgon || !pgon->vertices || pgon->count < 1)
        return nullptr;
    for (int i = 0; i < pgon->count; ++i)
        if (!pgon->vertices[i])
            return nullptr;
    aa_pgon *g = aa_pgn_bld(pgon->count, pgon->dim, 1);
    if (!g)
        return nullptr;
    for (int i = 0; i < g->count; ++i)
        std::memcpy(g->vertices[i], pgon->vertices[i], sizeof(double) * g->dim);
    // The derived fields are copied, not recomputed, so stale values in the source stay stale in
    // the copy.
    for (int k = 0; k < 3; ++k) {
        g->centroid[k] = pgon->centroid[k];
        g->normal[k] = pgon->normal[k];
    }
    g->radius = pgon->radius;
    g->max_dist = pgon->max_dist;
    return g;
}

int aa_pgn_set_fields(aa_pgon *pgon)
{
    if (!readable(pgon))
        return -1;
    // Each step feeds the next: the normal is summed about the centroid, the radius is measured
    // from it, and max_dist needs both. The centroid's answer of 1 for a tiny perimeter is not
    // passed on.
    aa_pgn_set_centroid(pgon);
    const int rc = aa_pgn_set_normal(pgon);
    pgon->radius = aa_pgn_radius(pgon);
    pgon->max_dist = aa_pgn_max_dist(pgon);
    return rc;
}

int aa_pgn_set_centroid(aa_pgon *pgon)
{
    if (!readable(pgon))
        return -1;
    const int n = pgon->count, dim = pgon->dim;
    double C[3] = {0.0, 0.0, 0.0};
    if (n == 3) {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < dim; ++k)
                C[k] += vtx(pgon, i)[k];
        for (int k = 0; k < dim; ++k)
            pgon->centroid[k] = C[k] / 3.0;
        for (int k = dim; k < 3; ++k)
            pgon->centroid[k] = 0.0;
        return 0;
    }
    double perimeter = 0.0;
    for (int i = 0; i < n; ++i) {
        const double *a = vtx(pgon, i), *b = vtx_next(pgon, i);
        const double L = dist(a, b, dim);
        perimeter += L;
        // Weighting by length keeps extra vertices on a side from pulling the centroid. For (0,0),
        // (2,0), (4,0), (4,2), (0,2) the y sum is 0+0+2+8+2 = 12 over perimeter 12, giving 1,
        // where the vertex average would give 0.8.
        for (int k = 0; k < dim; ++k)
            C[k] += L * 0.5 * (a[k] + b[k]);
    }
    int rc = 0;
    // Avoids dividing by a vanishing length. C holds weighted sums by now, so it is cleared first.
    // A single vertex lands here, since its edge runs back to itself.
    if (perimeter <= KS_tol_machsqrt) {
        for (int k = 0; k < 3; ++k)
            C[k] = 0.0;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < dim; ++k)
                C[k] += vtx(pgon, i)[k];
        for (int k = 0; k < dim; ++k)
            C[k] /= n;
        rc = 1;
    } else {
        for (int k = 0; k < dim; ++k)
            C[k] /= perimeter;
    }
    for (int k = 0; k < 3; ++k)
        pgon->centroid[k] = k < dim ? C[k] : 0.0;
    return rc;
}

int aa_pgn_set_normal(aa_pgon *pgon)
{
    if (!pgon)
        return -1;
    // Cleared before the checks so that a failure never leaves an old normal behind.
    pgon->normal[0] = pgon->normal[1] = pgon->normal[2] = 0.0;
    if (!readable(pgon) || !finite(pgon->centroid, 3))
        return -1;
    if (pgon->dim == 2)
        return 0;
    double N[3] = {0.0, 0.0, 0.0};
    if (pgon->count == 3) {
        double a[3], b[3];
        sub(vtx(pgon, 0), vtx(pgon, 2), a, 3);
        sub(vtx(pgon, 1), vtx(pgon, 2), b, 3);
        cross(a, b, N);
    } else {
        // Each cross product is twice the signed area of the triangle from the centroid to one
        // edge. Triangles that fall outside a concave outline count negatively, so the sum still
        // points the right way. With two vertices the two terms cancel and there is no normal.
        for (int i = 0; i < pgon->count; ++i) {
            double a[3], b[3], c[3];
            sub(vtx(pgon, i), pgon->centroid, a, 3);
            sub(vtx_next(pgon, i), pgon->centroid, b, 3);
            cross(a, b, c);
            for (int k = 0; k < 3; ++k)
                N[k] += c[k];
        }
    }
    if (!finite(N, 3) || !ks_V_norm(N, 3))
        return -1;
    for (int k = 0; k < 3; ++k)
        pgon->normal[k] = N[k];
    return 0;
}

double aa_pgn_radius(aa_pgon *pgon)
{
    if (!readable(pgon) || !finite(pgon->centroid, 3))
        return NAN;
    return std::sqrt(radius2(pgon));
}

double aa_pgn_max_dist(aa_pgon *pgon)
{
    if (!readable(pgon) || !finite(pgon->centroid, 3) || !finite(pgon->normal, 3))
        return NAN;
    return plane_deviation(pgon);
}

int aa_pgn_make_planar(aa_pgon *pgon)
{
    if (!usable(pgon))
        return -1;
    if (pgon->dim != 3 || pgon->max_dist <= KS_tol_mach10)
        return 0;
    // Tested after the flatness check, so a polygon with fewer vertices that is already flat
    // answers 0.
    if (pgon->count < 3)
        return -1;
    const double *K = pgon->centroid, *N = pgon->normal;
    for (int i = 0; i < pgon->count; ++i) {
        double *V = pgon->vertices[i], d[3];
        sub(V, K, d, 3);
        // Signed height over the plane: with centroid at the origin and normal (0,0,1), vertex
        // (3,4,0.5) has h = 0.5 and moves to (3,4,0). The write goes through the row pointers, so
        // a borrowing polygon changes its caller's array.
        const double h = dot(d, N, 3);
        for (int k = 0; k < 3; ++k)
            V[k] -= h * N[k];
    }
    pgon->max_dist = 0.0;
    pgon->radius = std::sqrt(radius2(pgon));
    return 0;
}

int aa_q_disk_over(double *C1, double *N1, double r1, double *C2, double *N2, double r2,
                   double tol, int dim)
{
    if (!C1 || !C2 || dim < 1 || dim > 3)
        return 0;
    if (!finite(C1, dim) || !finite(C2, dim) || !std::isfinite(r1) || !std::isfinite(r2) ||
        !std::isfinite(tol))
        return 0;
    // Cheap rejection by bounding spheres, and the whole test in 2-D.
    if (dist(C1, C2, dim) > r1 + r2 + tol)
        return 0;
    if (dim != 3)
        return 1;
    if (!N1 || !N2 || !finite(N1, 3) || !finite(N2, 3))
        return 0;
    double X[3], D[3];
    cross(N1, N2, X);
    // For unit normals this is the sine of the angle between the planes. A disk of radius r
    // reaches at most s * r from its centre towards the other plane, so a centre higher than that
    // cannot touch it. Perpendicular disks with r1 = 2 and a centre height of 3 are apart at tol
    // 0.
    double s = std::sqrt(sqr(X, 3));
    if (s < KS_tol_machsqrt)
        s = KS_tol_machsqrt;
    sub(C1, C2, D, 3);
    if (std::fabs(dot(D, N2, 3)) > s * r1 + tol)
        return 0;
    if (std::fabs(dot(D, N1, 3)) > s * r2 + tol)
        return 0;
    return 1;
}

int aa_pgn_q_disks_over(aa_pgon *A, aa_pgon *B, double tol)
{
    if (!A || !B)
        return 0;
    // The max_dist terms widen the tolerance because the vertices of a warped polygon lie off its
    // disk. Only A's dimension is passed, so both polygons should share it.
    return aa_q_disk_over(A->centroid, A->normal, A->radius, B->centroid, B->normal, B->radius,
                          A->max_dist + B->max_dist + tol, A->dim);
}
