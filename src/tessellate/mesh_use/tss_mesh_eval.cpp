// Mesh evaluators: bucket grid over the parameter domain and affine
// polygon maps.
#include "tessellate/mesh_use/tss_mesh_eval.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "tessellate/query/tss_poly_uv.h"

namespace {

// Answers where a mesh lies at a parameter pair by evaluating an affine map of one of its
// polygons, found through a uniform grid of buckets. Building has a fixed order: extents and maps
// first, then the grid size from the average extent, then the listing of each mapped polygon in
// the buckets its widened extent touches. A lookup turns (u, v) into a bucket, tries the listed
// polygons as the mode demands and evaluates the first one accepted. All memory hangs from the
// evaluator, so one routine frees it whether finished or half built.
constexpr int kInline = 8;
constexpr int kMapSize = 13;
// Bounds the grid at 4096 by 4096, or 16777216 buckets, however narrow the polygons are.
constexpr int kMaxBuckets = 4096; // per direction

template <class T> T *alloc_n(int64_t n)
{
    // Refuses a count whose byte size would not fit size_t, so the product below cannot wrap to a
    // small allocation. Callers treat null as failure.
    if (n <= 0 || static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
}

template <class T> void release(T *&p, int64_t n)
{
    // Ignoring null is what lets free_eval run on an evaluator whose arrays are only partly there.
    // The count n must equal the one given to alloc_n, because the byte size is worked out from it
    // again.
    if (!p)
        return;
    void *v = p;
    ks_dal_mem(&v, static_cast<size_t>(n) * sizeof(T));
    p = nullptr;
}

void free_more(ks_tss_eval_more *&more)
{
    if (!more)
        return;
    ks_tss_eval_block *b = more->first;
    while (b) {
        // The link is read before release gives up the block that holds it.
        ks_tss_eval_block *n = b->next;
        release(b, 1);
        b = n;
    }
    release(more, 1);
}

void free_eval(ks_tss_mesh_eval *ev)
{
    // Inner memory goes before the arrays that lead to it: overflow lists are reached through the
    // buckets, maps through the pointer array. For polys only the array is freed, as the polygons
    // belong to the mesh.
    if (ev->buckets) {
        const int64_t nb = static_cast<int64_t>(ev->nu) * ev->nv;
        for (int64_t k = 0; k < nb; ++k)
            free_more(ev->buckets[k].more);
        release(ev->buckets, nb);
    }
    if (ev->maps) {
        for (int k = 0; k < ev->num_poly; ++k)
            release(ev->maps[k], kMapSize);
        release(ev->maps, ev->num_poly);
    }
    release(ev->polys, ev->num_poly);
    release(ev, 1);
}

// Fits P0, A, B of the polygon's map from triples of consecutive edge
// starts; the tangent plane at the centre of its extent when every triple
// is degenerate in the parameters.
void fit_map(ks_tss_poly *poly, ks_ob *surface, double *m)
{
    // The caller must have stored the extent in m[9] to m[12] already; the fallback takes its
    // centre from it.
    const double umin = m[9], umax = m[10], vmin = m[11], vmax = m[12];
    ks_tss_edge *e = poly->edge;
    for (int t = 0; t < poly->num_edge - 2; ++t, e = e->pnext) {
        ks_tss_edge *e2 = e->pnext, *e3 = e2->pnext;
        const double a1 = e->end[0].u, b1 = e->end[0].v;
        const double a2 = e2->end[0].u, b2 = e2->end[0].v;
        const double a3 = e3->end[0].u, b3 = e3->end[0].v;
        // Cramer's rule for A and B from the two differences to the first corner. Corners at
        // (0,0), (1,0), (0,1) give det 1, A = Q2 - Q1, B = Q3 - Q1 and P0 = Q1. The first usable
        // triple settles the map, so further corners of a larger polygon need not lie on it.
        const double det = (b3 - b1) * (a2 - a1) - (b2 - b1) * (a3 - a1);
        // Written as a negated comparison so that a NaN determinant is skipped too.
        if (!(std::fabs(det) >= KS_tol_mach10))
            continue;
        const double *Q1 = e->vert[0]->xyz, *Q2 = e2->vert[0]->xyz, *Q3 = e3->vert[0]->xyz;
        for (int c = 0; c < 3; ++c) {
            const double d2 = Q2[c] - Q1[c], d3 = Q3[c] - Q1[c];
            m[3 + c] = (d2 * (b3 - b1) - d3 * (b2 - b1)) / det;
            m[6 + c] = (d3 * (a2 - a1) - d2 * (a3 - a1)) / det;
            m[c] = Q1[c] - m[3 + c] * a1 - m[6 + c] * b1;
        }
        return;
    }
    const double uc = 0.5 * (umin + umax), vc = 0.5 * (vmin + vmax);
    double S[3], Su[3], Sv[3];
    if (ks_eval2_1(uc, vc, surface, S, Su, Sv) < 0) {
        // No tangent plane either: the polygon's first vertex, constant.
        for (int c = 0; c < 3; ++c) {
            m[c] = poly->edge->vert[0]->xyz[c];
            m[3 + c] = m[6 + c] = 0.0;
        }
        return;
    }
    for (int c = 0; c < 3; ++c) {
        m[3 + c] = Su[c];
        m[6 + c] = Sv[c];
        // Moves the origin of the tangent plane from the centre to (0, 0), so that the map gives
        // exactly S, up to rounding, at (uc, vc).
        m[c] = S[c] - Su[c] * uc - Sv[c] * vc;
    }
}

bool extent_holds(const double *m, double u, double v)
{
    const double t = KS_tol_knot;
    return u >= m[9] - t && u <= m[10] + t && v >= m[11] - t && v <= m[12] + t;
}

// Whether (u, v) lies inside or on the outline of the polygon, by counting
// crossings of the ray toward decreasing u.
bool outline_holds(ks_tss_poly *poly, double u, double v)
{
    if (poly->num_edge <= 1 || !poly->edge)
        return false;
    const double e = KS_tol_mach10;
    int crossings = 0;
    // Returns 1 for on the segment, 0 otherwise; counts crossings.
    auto segment = [&](double u0, double v0, double u1, double v1) -> bool {
        // A segment wholly above, below or on the greater-u side of the point cannot meet the ray.
        if (std::fmin(v0, v1) > v + e || std::fmax(v0, v1) < v - e || std::fmin(u0, u1) > u + e)
            return false;
        // At nearly constant v the division by v1 - v0 further down is unusable, so such a segment
        // is only tested for holding the point and adds no crossing.
        if (std::fabs(v1 - v0) <= e) {
            const double len = std::fabs(u1 - u0);
            if (len <= e)
                return std::fabs(u - u0) <= e;
            const double s = (u - u0) / (u1 - u0), t = e / len;
            return s >= -t && s <= 1.0 + t;
        }
        const double b = (v - v0) / (v1 - v0), t = e / std::fabs(v1 - v0);
        if (b < t || b > 1.0 + t)
            return false;
        // The segment's u at the height of the point. For a segment from (0,0) to (2,2) and the
        // point (3,1), ux is 1, which is less than 3 and counts as one crossing.
        const double ux = u0 + b * (u1 - u0);
        if (std::fabs(ux - u) <= e)
            return true;
        if (ux < u)
            ++crossings;
        return false;
    };
    ks_tss_edge *ed = poly->edge;
    for (int k = 0; k < poly->num_edge; ++k, ed = ed->pnext) {
        if (segment(ed->end[0].u, ed->end[0].v, ed->end[1].u, ed->end[1].v))
            return true;
        ks_tss_edge *nx = ed->pnext;
        // Neighbouring edges may not meet in the parameters; the gap is bridged by a segment of
        // its own to keep the outline closed.
        if (std::fabs(nx->end[0].u - ed->end[1].u) > e || std::fabs(nx->end[0].v - ed->end[1].v) > e) {
            if (segment(ed->end[1].u, ed->end[1].v, nx->end[0].u, nx->end[0].v))
                return true;
        }
    }
    return (crossings & 1) != 0;
}

// Index slot k of a bucket (inline, then overflow blocks); null beyond.
int *slot(ks_tss_eval_bucket *b, int k)
{
    if (k < kInline)
        return &b->index[k];
    if (!b->more)
        return nullptr;
    // Index 19 leaves r = 11, passes the first block of 8 and ends at entry 3 of the second.
    int r = k - kInline;
    for (ks_tss_eval_block *blk = b->more->first; blk; blk = blk->next) {
        if (r < blk->size)
            return &blk->index[r];
        r -= blk->size;
    }
    return nullptr;
}

// Adds polygon j to the bucket under the rules of the mode; false when an
// overflow block cannot be had.
bool add_to_bucket(ks_tss_mesh_eval *ev, ks_tss_eval_bucket *b, int j, const double *m)
{
    if (ev->mode == 0 && b->count > 0)
        return true;
    if (ev->mode == 1 && b->covered)
        return true;
    const int k = b->count;
    // A new block is due at indices 8, 16, 24 and so on. The list header is hung on the bucket
    // before the block is requested, so free_eval finds it if that request fails.
    if (k >= kInline && (k - kInline) % kInline == 0) {
        if (!b->more) {
            b->more = alloc_n<ks_tss_eval_more>(1);
            if (!b->more)
                return false;
            b->more->count = 0;
            b->more->first = b->more->last = nullptr;
        }
        ks_tss_eval_block *blk = alloc_n<ks_tss_eval_block>(1);
        if (!blk)
            return false;
        blk->next = nullptr;
        blk->prev = b->more->last;
        blk->size = kInline;
        for (int &x : blk->index)
            x = -1;
        if (b->more->last)
            b->more->last->next = blk;
        else
            b->more->first = blk;
        b->more->last = blk;
        b->more->count++;
    }
    // Counted only once the storage exists, so slot cannot return null for an index below count.
    b->count++;
    *slot(b, k) = j;
    // The cover test uses the bare extent, without tolerance. The covering polygon trades places
    // with the first entry, so a lookup meets it first and no listed index is lost.
    if (ev->mode == 1 && m[9] <= b->u && m[11] <= b->v && m[10] >= b->u + ev->du && m[12] >= b->v + ev->dv) {
        b->covered = 1;
        *slot(b, k) = b->index[0];
        b->index[0] = j;
    }
    return true;
}

int clamp_cell(double x, int n)
{
    // Also catches NaN. Both bounds are tested before the cast, since converting a double beyond
    // the range of int is undefined; with n = 4, an x of 4.0 at the upper domain edge lands in
    // cell 3.
    if (!(x >= 0.0))
        return 0;
    if (x >= n - 1)
        return n - 1;
    return static_cast<int>(x);
}

// Bucket count along one direction from the domain length and the average
// polygon width.
int bucket_count(double len, double w)
{
    // A vanishing average width, as when no polygon was mapped, would make the quotient useless,
    // so 3 is taken. Otherwise a length of 10 and a width of 2.5 give 4 buckets.
    if (w < KS_tol_mach10)
        return 3;
    const double q = len / w;
    if (!(q >= 1.0))
        return 1;
    if (q >= kMaxBuckets)
        return kMaxBuckets;
    return static_cast<int>(q);
}

} // namespace

extern "C" {

ks_tss_mesh_eval *ks_tss_init_mesh_eval(KS_TSS_MESH *mesh, ks_ob *object, int mode)
{
    if (!mesh || mesh->num_poly <= 0 || !mesh->poly)
        return nullptr;
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    ks_tss_get_srf_face(object, &face, &srf);
    if (!srf || !srf->node0 || !srf->noden)
        return nullptr;
    const double ulo = *srf->node0->u, uhi = *srf->noden->u, vlo = *srf->node0->v, vhi = *srf->noden->v;
    if (!std::isfinite(ulo) || !std::isfinite(uhi) || !std::isfinite(vlo) || !std::isfinite(vhi))
        return nullptr;

    ks_tss_mesh_eval *ev = alloc_n<ks_tss_mesh_eval>(1);
    if (!ev)
        return nullptr;
    // Zeroed at once because every failure from here on goes through free_eval, which decides by
    // null pointers what there is to free.
    std::memset(ev, 0, sizeof *ev);
    ev->face = face;
    ev->surface = srf;
    ev->ulo = ulo;
    ev->uhi = uhi;
    ev->vlo = vlo;
    ev->vhi = vhi;
    ev->num_poly = mesh->num_poly;
    ev->inline_max = kInline;
    ev->poly_size = kMapSize;
    ev->mode = mode;
    const int n = mesh->num_poly;
    ev->polys = alloc_n<ks_tss_poly *>(n);
    ev->maps = alloc_n<double *>(n);
    // The entries are cleared before the check below, as free_eval releases each of them if polys
    // could not be had.
    if (ev->maps)
        for (int k = 0; k < n; ++k)
            ev->maps[k] = nullptr;
    if (!ev->polys || !ev->maps) {
        free_eval(ev);
        return nullptr;
    }

    // Maps and extents, and the average extent of the mapped polygons.
    double wu = 0.0, wv = 0.0;
    int mapped = 0;
    ks_tss_poly *p = mesh->poly;
    for (int k = 0; k < n; ++k, p = p->next) {
        ev->polys[k] = p;
        // The null map left here is the mark by which the filling loop passes over this polygon.
        if (p->num_edge < 3 || !p->edge)
            continue;
        double *m = alloc_n<double>(kMapSize);
        if (!m) {
            free_eval(ev);
            return nullptr;
        }
        ev->maps[k] = m;
        ks_tss_poly_get_uv_maxmin(p, &m[9], &m[10], &m[11], &m[12]);
        fit_map(p, srf, m);
        wu += m[10] - m[9];
        wv += m[12] - m[11];
        ++mapped;
    }
    if (mapped > 0) {
        wu /= mapped;
        wv /= mapped;
    }
    ev->nu = bucket_count(uhi - ulo, wu);
    ev->nv = bucket_count(vhi - vlo, wv);
    ev->du = (uhi - ulo) / ev->nu;
    ev->dv = (vhi - vlo) / ev->nv;

    const int64_t nb = static_cast<int64_t>(ev->nu) * ev->nv;
    ev->buckets = alloc_n<ks_tss_eval_bucket>(nb);
    if (!ev->buckets) {
        free_eval(ev);
        return nullptr;
    }
    for (int j = 0; j < ev->nv; ++j)
        for (int i = 0; i < ev->nu; ++i) {
            ks_tss_eval_bucket &b = ev->buckets[i + static_cast<int64_t>(ev->nu) * j];
            std::memset(&b, 0, sizeof b);
            b.u = ulo + i * ev->du;
            b.v = vlo + j * ev->dv;
        }

    // Extents are widened by the tolerance that extent_holds allows, so a point just outside a
    // polygon but in the next bucket still finds it. Clamping puts polygons beyond the domain into
    // border buckets, where lookups outside the domain also go.
    const double t = KS_tol_knot;
    for (int k = 0; k < n; ++k) {
        const double *m = ev->maps[k];
        if (!m)
            continue;
        const int i0 = clamp_cell(std::floor((m[9] - t - ulo) / ev->du), ev->nu);
        const int i1 = clamp_cell(std::floor((m[10] + t - ulo) / ev->du), ev->nu);
        const int j0 = clamp_cell(std::floor((m[11] - t - vlo) / ev->dv), ev->nv);
        const int j1 = clamp_cell(std::floor((m[12] + t - vlo) / ev->dv), ev->nv);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                if (!add_to_bucket(ev, &ev->buckets[i + static_cast<int64_t>(ev->nu) * j], k, m)) {
                    free_eval(ev);
                    return nullptr;
                }
    }
    return ev;
}

int ks_tss_poly_uv_eval(ks_tss_mesh_eval *ev, const double *uv, double *xyz)
{
    if (!ev || !uv || !xyz || !ev->buckets)
        return -1;
    const double u = uv[0], v = uv[1];
    if (!std::isfinite(u) || !std::isfinite(v))
        return -1;
    const int i = clamp_cell((u - ev->ulo) / ev->du, ev->nu);
    const int j = clamp_cell((v - ev->vlo) / ev->dv, ev->nv);
    ks_tss_eval_bucket *b = &ev->buckets[i + static_cast<int64_t>(ev->nu) * j];
    const double *found = nullptr;
    for (int k = 0; k < b->count && !found; ++k) {
        const int idx = *slot(b, k);
        // The map is non-null here, since only mapped polygons were put into buckets.
        const double *m = ev->maps[idx];
        if (ev->mode == 0)
            found = m;
        else if (extent_holds(m, u, v) && (ev->mode == 1 || outline_holds(ev->polys[idx], u, v)))
            found = m;
    }
    if (!found)
        return -1;
    // The raw u and v are used, not clamped ones, so in mode 0 a point away from the polygon gets
    // its map extrapolated.
    for (int c = 0; c < 3; ++c)
        xyz[c] = found[c] + found[3 + c] * u + found[6 + c] * v;
    return 0;
}

void ks_tss_dealloc_mesh_eval(ks_tss_mesh_eval **eval)
{
    if (!eval || !*eval)
        return;
    free_eval(*eval);
    *eval = nullptr;
}

} // extern "C"
