/*
 * Picks the points of a cloud that lie inside or outside a simple shape and fits a bicubic surface
 * to them. The point test decides for one point, with the size of mode choosing the shape and its
 * sign the side; the selection runs the chain of cells through that test into a growing array, and
 * the fit uses the array and then releases it. The array's entries are the cells' own coordinates,
 * so the cloud must outlive it. Whoever receives the array must keep its capacity too, as that is
 * the size needed to free it.
 */
#include "fit/point_sets/point_set_regions.h"

#include <cmath>
#include <cstdint>

#include "fit/point_set_surfaces.h"
#include "core/hooks.h"
#include "core/tolerance.h"

namespace {

const int kBlock = 100; // places added each time a selection grows

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Distance of Q from the line through A along the unit vector U, and the
// signed position s of its foot along U.
double axis_distance(const double *Q, const double *A, const double *U, double *s_out)
{
    const double d[3] = {Q[0] - A[0], Q[1] - A[1], Q[2] - A[2]};
    // U must have unit length, or s is no true distance and the remainder e is not perpendicular
    // to the line.
    const double s = dot3(d, U);
    const double e[3] = {d[0] - s * U[0], d[1] - s * U[1], d[2] - s * U[2]};
    if (s_out)
        *s_out = s;
    return std::sqrt(dot3(e, e));
}

// capacity is the number of places allocated, not the number in use, because the allocator is told
// the size of the block it gets back.
void release(double **array, int capacity)
{
    void *p = array;
    if (p)
        ks_dal_mem(&p, sizeof(double *) * static_cast<size_t>(capacity));
}

} // namespace

// Mode 0 accepts any point without reading the region. On an error *inside is set to 1 as well, so
// the return code must be checked before the answer is used.
int pset_pt_in_region(const double *Q, int mode, const pset_region *region, int *inside)
{
    int in = 1;
    int rc = 0;
    // The margin widens both sides of a boundary, so a point exactly on the plane of shape 1 is
    // accepted by mode 1 and by mode -1.
    const double eps = KS_tol_mach;
    if (mode == 0) {
        in = 1;
    } else if (!region || !Q || mode > 6 || mode < -6) {
        in = 1;
        rc = 1;
    } else {
        const double *A = region->A, *B = region->B;
        const double r = region->r;
        const bool pos = mode > 0;
        const int shape = pos ? mode : -mode;
        // The fields the shape reads must be finite: a NaN would silently
        // make every comparison false.
        bool finite = true;
        for (int i = 0; i < 3; ++i) {
            const bool b_read = shape != 4 || i == 0; // the ball reads B[0] only
            finite = finite && std::isfinite(A[i]) && (!b_read || std::isfinite(B[i]));
        }
        // r is read by the slab and the two cylinders alone, so for the other shapes it may hold
        // anything.
        if (shape == 2 || shape == 5 || shape == 6)
            finite = finite && std::isfinite(r);
        if (!finite) {
            if (inside)
                *inside = 1;
            return 1;
        }
        switch (shape) {
        case 1: {
            const double d[3] = {Q[0] - A[0], Q[1] - A[1], Q[2] - A[2]};
            // A is a point of the plane and B its normal. With A at the origin and B = (0, 0, 1),
            // mode 1 keeps the points below, such as (0, 0, -1), and mode -1 those above.
            const double h = dot3(d, B);
            in = pos ? (h < eps) : (h > -eps);
            break;
        }
        case 2: {
            const double d[3] = {Q[0] - A[0], Q[1] - A[1], Q[2] - A[2]};
            // r is half the slab's thickness, measured to either side of the plane through A,
            // provided B has unit length.
            const double h = std::fabs(dot3(d, B));
            in = pos ? (h < r + eps) : (h > r - eps);
            break;
        }
        case 3: {
            in = 1;
            for (int i = 0; i < 3; ++i) {
                const bool ok = pos ? (A[i] - eps < Q[i] && Q[i] < B[i] + eps)
                                    : (Q[i] < A[i] + eps || Q[i] > B[i] - eps);
                if (!ok)
                    in = 0;
            }
            break;
        }
        case 4: {
            // The ball takes its radius from B[0], not from r.
            const double d[3] = {Q[0] - A[0], Q[1] - A[1], Q[2] - A[2]};
            const double h = std::sqrt(dot3(d, d));
            in = pos ? (h < B[0] + eps) : (h > B[0] - eps);
            break;
        }
        case 5: {
            // A cylinder without ends: the position along the axis is ignored, and B must be a
            // unit direction.
            const double h = axis_distance(Q, A, B, nullptr);
            in = pos ? (h < r + eps) : (h > r - eps);
            break;
        }
        default: { // 6
            const double w[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
            const double len = std::sqrt(dot3(w, w));
            // With A and B practically coincident there is no axis to divide by, so the call
            // fails. Otherwise s below runs from 0 at A to len at B: for A = (0, 0, 0), B = (0, 0,
            // 10), r = 2 and Q = (1, 0, 4), s is 4 and h is 1, which mode 6 accepts.
            if (!(len >= KS_tol_dist)) {
                in = 1;
                rc = 1;
                break;
            }
            const double U[3] = {w[0] / len, w[1] / len, w[2] / len};
            double s = 0.0;
            const double h = axis_distance(Q, A, U, &s);
            in = pos ? (-eps < s && s < len + eps && h < r + eps)
                     : ((s < eps || s > len - eps) && h > r - eps);
            break;
        }
        }
    }
    if (inside)
        *inside = in;
    return rc;
}

int pset_select_region(const ks_cp_list *pset, int mode, const pset_region *region, int *count,
                       int *capacity, double ***array)
{
    if (count)
        *count = 0;
    if (capacity)
        *capacity = 0;
    if (array)
        *array = nullptr;
    if (!pset || !count || !capacity || !array || pset->n < 0)
        return 1;
    const int n = pset->n;
    // A null region selects the whole set whatever the mode, although the point test itself would
    // report an error for it.
    if (mode == 0 || !region) {
        // Every point: the array holds exactly the set's count.
        if (n == 0)
            return 0;
        auto **all = static_cast<double **>(ks_al_mem(sizeof(double *) * static_cast<size_t>(n)));
        if (!all)
            return 1;
        const ks_cpoint *c = pset->cp1;
        for (int i = 0; i < n; ++i, c = c->next) {
            // A chain shorter than the count fails the call instead of yielding a shorter array.
            if (!c) {
                release(all, n);
                return 1;
            }
            all[i] = c->P;
        }
        *count = n;
        *capacity = n;
        *array = all;
        return 0;
    }
    double **sel = nullptr;
    int m = 0, cap = 0;
    const ks_cpoint *c = pset->cp1;
    for (int i = 0; i < n; ++i, c = c->next) {
        int in = 1;
        // One point that cannot be tested, such as a cell without coordinates, gives up the whole
        // selection.
        if (!c || pset_pt_in_region(c->P, mode, region, &in) != 0) {
            release(sel, cap);
            return 1;
        }
        if (!in)
            continue;
        // Places are added by the block, so 250 selected points end with a capacity of 300. The
        // new size is computed in 64 bits so that it can be compared with the int limit before it
        // is stored.
        if (m == cap) {
            const int64_t grown = static_cast<int64_t>(cap) + kBlock;
            double **next = nullptr;
            if (grown <= INT32_MAX)
                next = static_cast<double **>(ks_al_mem(sizeof(double *) * static_cast<size_t>(grown)));
            if (!next) {
                release(sel, cap);
                return 1;
            }
            for (int j = 0; j < m; ++j)
                next[j] = sel[j];
            // The old block must go back with the old capacity, so cap is updated afterwards. If
            // nothing is ever selected, the result is a success with a null array and capacity 0.
            release(sel, cap);
            sel = next;
            cap = static_cast<int>(grown);
        }
        sel[m++] = c->P;
    }
    *count = m;
    *capacity = cap;
    *array = sel;
    return 0;
}

int pset_srf_cub_from_sub_set(const ks_cp_list *pset, int mode, const pset_region *region,
                              double tol, double fraction, double smoothing, ks_surface *psrf,
                              ks_surface **out)
{
    if (out)
        *out = nullptr;
    if (!pset || !out)
        return 1;
    int m = 0, cap = 0;
    double **sel = nullptr;
    if (pset_select_region(pset, mode, region, &m, &cap, &sel) != 0)
        return 1;
    ks_surface *srf = nullptr;
    const int rc = ks_srf_cub_from_pt_set(m, sel, tol, fraction, smoothing, psrf, &srf);
    // Released before the result is examined, so a failed fit does not leak the array.
    release(sel, cap);
    if (rc != 0 || !srf)
        return 2;
    *out = srf;
    return 0;
}
