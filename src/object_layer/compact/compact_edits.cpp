/*
 * Maps the control points of compact splines and surfaces in place, finds a point beside a curve,
 * reports a surface's memory size and drops the weights of a spline when they are equal. The maps
 * do nothing on an object without a block, and otherwise end with modified(), which for a spline
 * discards the cached box and rationality answer. Dropping the weights moves the spline into a
 * smaller block with the same order of knots, points and box.
 */
#include "object_layer/compact/compact_edits.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "numerics/vector.h"
#include "core/hooks.h"

namespace zmKS {

namespace {

// Maps the point's first dim coordinates (padded with zeros to three);
// homogeneous: the point carries its weight in P[3], by which the
// translation is scaled.
void map_point(double *P, int dim, bool homogeneous, const zmLinear::AffineMatrix &a)
{
    // The coordinates are copied first because P is overwritten row by row while later rows still
    // need the old values.
    double x[3] = {0, 0, 0};
    for (int k = 0; k < dim && k < 3; ++k)
        x[k] = P[k];
    const double w = homogeneous ? P[3] : 1.0;
    // The translation sits in m[9] to m[11]. With w = 2 a shift of 5 adds 10 to the stored x·w,
    // which is again 5 after division by w.
    for (int i = 0; i < 3 && i < dim; ++i)
        P[i] = a.m[i] * x[0] + a.m[i + 3] * x[1] + a.m[i + 6] * x[2] + a.m[i + 9] * w;
}

} // namespace

void transform(ksCompactSurface &s, const zmLinear::AffineMatrix &matrix)
{
    if (!s.block)
        return;
    const bool homogeneous = !s.inputRat && s.dim == 4;
    for (int j = 0; j < s.vcvs; ++j)
        for (int i = 0; i < s.ucvs; ++i)
            map_point(s.CV(i, j), s.dim, homogeneous, matrix);
    s.modified();
}

void transform(ksCompactSpline &c, const zmLinear::AffineMatrix &matrix)
{
    if (!c.block)
        return;
    const bool homogeneous = !c.inputRat && c.dim == 4;
    for (int i = 0; i < c.ncvs; ++i)
        map_point(c.CV(i), c.dim, homogeneous, matrix);
    c.modified();
}

bool evalOffset(const ksCompactSpline &c, double t, double d, const zmLinear::Plane &plane, bool left,
                double *out)
{
    if (!out || (c.dim != 2 && c.dim != 3))
        return false;
    double Q[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    if (!c.eval(t, Q, D))
        return false;
    const double N[3] = {plane.normal.x, plane.normal.y, plane.normal.z};
    // For N = (0, 0, 1) and a derivative of (1, 0, 0) this gives (0, 1, 0), so left means +y for a
    // curve running along +x.
    double X[3] = {N[1] * D[2] - N[2] * D[1], N[2] * D[0] - N[0] * D[2], N[0] * D[1] - N[1] * D[0]};
    ks_V_norm(X, 3);
    const double s = left ? d : -d;
    for (int k = 0; k < 3; ++k)
        out[k] = Q[k] + s * X[k];
    return true;
}

int ksCompactSurface::getSizeInBytes() const
{
    // Summed in 64 bits and capped, so a huge block reports INT_MAX instead of wrapping round.
    const std::int64_t bytes =
        std::int64_t(sizeof(ksCompactSurface)) + std::int64_t(blockDoubles) * std::int64_t(sizeof(double));
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

void ksCompactSpline::toNonRational()
{
    if (!block || !inputRat)
        return;
    setReallyRational(1e-14);
    if (reallyRat)
        return;
    const std::int64_t nk = std::int64_t(span) + 2 * std::int64_t(degree) + 1;
    // Span 2, degree 3 and dimension 3 need 9 knots, 15 coordinates and 6 box values, 30 doubles
    // against 35 with weights.
    const std::int64_t total = nk + std::int64_t(dim) * ncvs + 2 * std::int64_t(dim);
    auto *b = static_cast<double *>(ks_al_mem(static_cast<std::size_t>(total) * sizeof(double)));
    if (!b)
        return;
    std::memcpy(b, block, static_cast<std::size_t>(nk) * sizeof(double));
    double *points = b + nk;
    for (int i = 0; i < ncvs; ++i)
        std::memcpy(points + std::int64_t(i) * dim, CV(i), static_cast<std::size_t>(dim) * sizeof(double));
    // The old block is released only after the copy, and a refused allocation above leaves the
    // spline rational and unchanged.
    void *old = block;
    ks_dal_mem(&old, blockDoubles * sizeof(double));
    block = b;
    blockDoubles = static_cast<std::size_t>(total);
    knotArray = block + degree;
    cvs = points;
    boxMin = cvs + std::int64_t(dim) * ncvs;
    boxMax = boxMin + dim;
    dimh = dim;
    inputRat = false;
    // Has to follow the change of inputRat, which modified() copies into reallyRat; it also marks
    // the box invalid, as the new block's box values are not filled in.
    modified();
}

} // namespace zmKS
