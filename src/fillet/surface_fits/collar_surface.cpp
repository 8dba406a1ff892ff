// The collar surface: sample rows across the curve built from the normals
// and outward directions, a start patch between the first and the last row,
// and the fit of its side along the curve.
#include "fillet/surface_fits/collar_surface.h"

#include <cmath>
#include <cstring>

#include "fillet/surface_fits/black_box_fit.h"
#include "fillet/surface_fits/black_box_fit_internal.h"
#include "core/hooks.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "surface/knots/knot_insertion.h"
#include "surface/knots/surface_degree_elevation.h"

namespace {

using ks_bbf::finite_n;
using ks_bbf::node_at;

// Plain Euclidean length without scaling, so huge coordinates can overflow to infinity.
double length3(const double *a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Unit a, or zero when shorter than the tolerance.
void unit3(const double *a, double *out)
{
    // A vector at or below KS_tol_mach10 has no usable direction. Zero lets later products drop
    // out instead of dividing by almost nothing.
    const double l = length3(a);
    for (int k = 0; k < 3; ++k)
        out[k] = l > KS_tol_mach10 ? a[k] / l : 0.0;
}

} // namespace

extern "C" int as_collar_srf(int vdeg, int udeg, double tol, double ang, double extra,
                             int spans_u, int max_spans, int iterations, double width, int n,
                             double **points, double **normals, double **dirs, const double *curv,
                             ks_surface **srf, double *dev, double *angdev, double *extra_out)
{
    // The outputs are set before any argument check, so even a return of -1 leaves them defined.
    if (srf)
        *srf = nullptr;
    if (dev)
        *dev = -1.0;
    if (angdev)
        *angdev = -1.0;
    if (extra_out)
        *extra_out = -1.0;
    if (max_spans < 0)
        return -1;
    if (!srf || n < 2 || !points || !normals || !dirs || (vdeg != 1 && vdeg != 2) ||
        (vdeg == 2 && !curv) || udeg < 1 || udeg > 31 || spans_u < 1 || !std::isfinite(tol) ||
        !std::isfinite(ang) || !std::isfinite(width) || !std::isfinite(extra))
        return -1;
    for (int i = 0; i < n; ++i)
        if (!points[i] || !normals[i] || !dirs[i] || !finite_n(points[i], 3) ||
            !finite_n(normals[i], 3) || !finite_n(dirs[i], 3) ||
            (vdeg == 2 && !std::isfinite(curv[i])))
            return -1;
    // Chord-length parameters; a curve without length has none.
    double h = 0.0;
    // Repeated neighbouring points are allowed and merely share a parameter. Only the total h must
    // not vanish, since it divides the parameters and scales the width.
    for (int i = 1; i < n; ++i) {
        const double d[3] = {points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1],
                             points[i][2] - points[i - 1][2]};
        h += length3(d);
    }
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(h >= KS_tol_dist) || !std::isfinite(h))
        return -1;

    // Started before the first allocation, so a refusal in any later step shows up in refused().
    ks_mem::RefusalWatch watch;
    const int width_row = 3 * (vdeg + 1);
    const size_t nn = static_cast<size_t>(n);
    // One block holds the n parameters, then for each sample its row of vdeg + 1 points followed
    // by its unit normal. With vdeg 2 that is 1 + 9 + 3 = 13 doubles per sample.
    const size_t block_size = nn * (1 + width_row + 3);
    double *block = static_cast<double *>(ks_al_mem(block_size * sizeof(double)));
    // The first n pointers address the rows and the next n the normals, both inside block, so
    // neither is freed singly.
    double **rows = static_cast<double **>(ks_al_mem(2 * nn * sizeof(double *)));
    int result = 0;
    ks_surface *s = nullptr;
    if (block && rows) {
        double *t = block;
        double **nrm = rows + n;
        double *p = block + n;
        for (int i = 0; i < n; ++i, p += width_row + 3) {
            rows[i] = p;
            nrm[i] = p + width_row;
        }
        double run = 0.0;
        t[0] = 0.0;
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                const double d[3] = {points[i][0] - points[i - 1][0],
                                     points[i][1] - points[i - 1][1],
                                     points[i][2] - points[i - 1][2]};
                run += length3(d);
                t[i] = run / h;
            }
            double *N = nrm[i];
            unit3(normals[i], N);
            const double *D = dirs[i];
            // Taking out the part along N leaves a direction in the tangent plane: D = (1, 0, 1)
            // with N = (0, 0, 1) gives (1, 0, 0). A D parallel to N leaves zero, and the row then
            // collapses onto P.
            const double a = D[0] * N[0] + D[1] * N[1] + D[2] * N[2];
            const double Wr[3] = {D[0] - a * N[0], D[1] - a * N[1], D[2] - a * N[2]};
            double W[3];
            unit3(Wr, W);
            const double *P = points[i];
            double F[3];
            // The reach is relative to the curve: chord length 10 and width 0.2 put F at distance
            // 2.
            for (int k = 0; k < 3; ++k)
                F[k] = P[k] + h * width * W[k];
            double *r = rows[i];
            std::memcpy(r, P, 3 * sizeof(double));
            if (vdeg == 1) {
                std::memcpy(r + 3, F, 3 * sizeof(double));
            } else {
                double M[3], PM[3];
                for (int k = 0; k < 3; ++k) {
                    M[k] = 0.5 * (P[k] + F[k]);
                    PM[k] = P[k] - M[k];
                }
                const double d = length3(PM);
                std::memcpy(r + 3, M, 3 * sizeof(double));
                // A quadratic Bezier whose first leg is d, with its last point at height H over
                // the start tangent, has start curvature H / (2 d d). The height 2 curv d d
                // therefore gives exactly curv: for curv 0.5 and d 1 the height is 1 and the
                // curvature 0.5. M stays on the tangent, which keeps the collar tangential at P.
                for (int k = 0; k < 3; ++k)
                    r[6 + k] = F[k] + 2.0 * curv[i] * d * d * N[k];
            }
        }
        t[n - 1] = 1.0;

        // The start patch: degree 1 along the curve from the first row to
        // the last, raised and split into spans_u spans.
        s = ks_bld_srf_Bez(3, 0, 1, vdeg, 0, 0, 0, 0);
        bool ok = s != nullptr;
        if (ok) {
            for (int k = 0; k <= vdeg; ++k) {
                std::memcpy(node_at(s, 0, k)->Pw, rows[0] + 3 * k, 3 * sizeof(double));
                std::memcpy(node_at(s, 1, k)->Pw, rows[n - 1] + 3 * k, 3 * sizeof(double));
            }
            ks_bbf::mark_changed(s);
            // The degree is raised before the knots go in. Knots inserted afterwards are simple
            // and keep the patch smooth to order udeg - 1, whereas raising a patch already split
            // would also raise their multiplicity.
            while (ok && s->mu < udeg)
                ok = ks_srf_deg_up(s, 0) == 0;
            // Four spans get knots at 0.25, 0.5 and 0.75.
            for (int i = 1; ok && i < spans_u; ++i)
                ks_srf_add_knu(static_cast<double>(i) / spans_u, 1, s, KS_tol_knot);
            // The insertion result is not looked at above, so the span count and the watch decide
            // whether every knot arrived.
            ok = ok && s->nu == spans_u && !watch.refused();
        }
        if (ok) {
            double dv = -1.0, av = -1.0, xo = -1.0;
            // A fit that misses tol or ang leaves ok true, so its surface is still handed over
            // with result 0. The deviations go to locals first and reach the caller only if no
            // allocation was refused.
            result = as_bbf_fit_side(0, s, iterations, max_spans, vdeg, 0, tol, ang, extra, n, t,
                                     rows, nrm, &dv, &av, &xo);
            if (watch.refused()) {
                ok = false;
            } else {
                if (dev)
                    *dev = dv;
                if (angdev)
                    *angdev = av;
                if (extra_out)
                    *extra_out = xo;
            }
        }
        // Any failed step discards the surface and answers 0, with the deviations left at -1.0.
        if (!ok) {
            ks_db_srf(&s);
            result = 0;
        }
    }
    if (block) {
        void *m = block;
        ks_dal_mem(&m, block_size * sizeof(double));
    }
    if (rows) {
        void *m = rows;
        ks_dal_mem(&m, 2 * nn * sizeof(double *));
    }
    *srf = s;
    return result;
}
