#include <algorithm>
#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"
#include "eval/compact/compact_surface.h"

namespace zmKS {

void periodicWrap(double &t, double start, double end)
{
    const double L = end - start;
    // A period that cannot move t (empty, inverted or not finite) or a t
    // that no whole number of periods brings back leaves t as it is: every
    // loop below then ends.
    if (!(L > 0.0) || !std::isfinite(L) || !std::isfinite(t))
        return;
    // Whole periods at once, then single periods for what rounding left.
    // Far from the domain, rounding can leave more than a few periods; those
    // values are brought in by the remainder instead, so the loops end.
    if (t < start) {
        const double shift = std::floor((start - t) / L) * L;
        if (std::isfinite(shift))
            t = t + shift;
        for (int k = 0; k < 4 && t < start; ++k)
            t = t + L;
    } else if (t > end) {
        const double shift = std::floor((t - end) / L) * L;
        if (std::isfinite(shift))
            t = t - shift;
        for (int k = 0; k < 4 && t > end; ++k)
            t = t - L;
    } else {
        return;
    }
    if (t < start || t > end) {
        double r = std::fmod(t - start, L);
        if (r < 0.0)
            r += L;
        t = start + r;
        if (t > end)
            t = end;
    }
}

int ksCompactSurface::edgeMultiKnots(int edge) const
{
    const double *k;
    int at, step, m;
    switch (edge) {
    case 0: k = vknots, at = 0, step = -1, m = mv; break;
    case 2: k = vknots, at = nv, step = 1, m = mv; break;
    case 1: k = uknots, at = nu, step = 1, m = mu; break;
    default: k = uknots, at = 0, step = -1, m = mu; break;
    }
    int count = 1;
    for (int i = 1; i < m; ++i) {
        if (k[at + i * step] != k[at])
            break;
        ++count;
    }
    return count;
}

// Point k along the edge in its first dim coordinates, a plain four-
// coordinate point divided by its fourth.
void ksCompactSurface::edgePoint(int edge, int k, double *P) const
{
    const double *Q;
    switch (edge) {
    case 0: Q = CV(k, 0); break;
    case 2: Q = CV(k, vcvs - 1); break;
    case 1: Q = CV(ucvs - 1, k); break;
    default: Q = CV(0, k); break;
    }
    const double w = (!inputRat && dim == 4 && Q[3] != 0.0) ? Q[3] : 1.0;
    for (int e = 0; e < dim; ++e)
        P[e] = Q[e] / w;
}

bool ksCompactSurface::edgeIsSingular(int edge) const
{
    if (singularKnown) {
        switch (edge) {
        case 0: return vMinSingular;
        case 2: return vMaxSingular;
        case 1: return uMaxSingular;
        default: return uMinSingular;
        }
    }
    if (!block)
        return false;
    const int m = (edge == 0 || edge == 2) ? mv : mu;
    if (edgeMultiKnots(edge) < m)
        return false;
    const int count = (edge == 0 || edge == 2) ? ucvs : vcvs;
    double lo[4], hi[4];
    getBoundingBox(lo, hi);
    const double D = ks_v_dist2(hi, lo, dim);
    double first[4], P[4];
    edgePoint(edge, 0, first);
    for (int k = 1; k < count; ++k) {
        edgePoint(edge, k, P);
        if (ks_v_dist2(P, first, dim) > D * KS_tol_mach)
            return false;
    }
    return true;
}

void ksCompactSurface::determineSingularities() const
{
    singularKnown = false;
    vMinSingular = edgeIsSingular(0);
    vMaxSingular = edgeIsSingular(2);
    uMinSingular = edgeIsSingular(3);
    uMaxSingular = edgeIsSingular(1);
    poleu = (uMinSingular ? 1 : 0) + (uMaxSingular ? 2 : 0);
    polev = (vMinSingular ? 1 : 0) + (vMaxSingular ? 2 : 0);
    singularKnown = true;
}

bool ksCompactSurface::atPole(double u, double v) const
{
    if (!singularKnown)
        determineSingularities();
    if (!(uMinSingular || uMaxSingular || vMinSingular || vMaxSingular))
        return false;
    return (uMinSingular && std::fabs(u - uknots[0]) < KS_tol_knot) ||
           (uMaxSingular && std::fabs(u - uknots[nu]) < KS_tol_knot) ||
           (vMinSingular && std::fabs(v - vknots[0]) < KS_tol_knot) ||
           (vMaxSingular && std::fabs(v - vknots[nv]) < KS_tol_knot);
}

bool ksCompactSurface::onUSeam(double u) const
{
    if (formu == 0 || !block)
        return false;
    return std::fabs(u - uknots[0]) < KS_tol_knot || std::fabs(u - uknots[nu]) < KS_tol_knot;
}

bool ksCompactSurface::onVSeam(double v) const
{
    if (formv == 0 || !block)
        return false;
    return std::fabs(v - vknots[0]) < KS_tol_knot || std::fabs(v - vknots[nv]) < KS_tol_knot;
}

namespace {

// Length of the control polygon of column i (along v) or row j (along u),
// first three coordinates.
double column_length(const ksCompactSurface &s, int i)
{
    double L = 0.0;
    for (int j = 1; j < s.vcvs; ++j)
        L += std::sqrt(ks_v_dist2(s.CV(i, j - 1), s.CV(i, j), 3));
    return L;
}

double row_length(const ksCompactSurface &s, int j)
{
    double L = 0.0;
    for (int i = 1; i < s.ucvs; ++i)
        L += std::sqrt(ks_v_dist2(s.CV(i - 1, j), s.CV(i, j), 3));
    return L;
}

// Every point of the column (row) moved to the centroid of its first three
// coordinates; weights stay.
void collapse_column(ksCompactSurface &s, int i)
{
    double c[3] = {0, 0, 0};
    for (int j = 0; j < s.vcvs; ++j)
        for (int e = 0; e < 3; ++e)
            c[e] += s.CV(i, j)[e];
    for (int e = 0; e < 3; ++e)
        c[e] /= s.vcvs;
    for (int j = 0; j < s.vcvs; ++j)
        for (int e = 0; e < 3; ++e)
            s.CV(i, j)[e] = c[e];
}

void collapse_row(ksCompactSurface &s, int j)
{
    double c[3] = {0, 0, 0};
    for (int i = 0; i < s.ucvs; ++i)
        for (int e = 0; e < 3; ++e)
            c[e] += s.CV(i, j)[e];
    for (int e = 0; e < 3; ++e)
        c[e] /= s.ucvs;
    for (int i = 0; i < s.ucvs; ++i)
        for (int e = 0; e < 3; ++e)
            s.CV(i, j)[e] = c[e];
}

} // namespace

void isSrfEdgeAlmostPole(const ksCompactSurface &s, double tol, bool useRatio, int &poleu,
                         int &polev)
{
    poleu = s.poleu;
    polev = s.polev;
    if (!s.block)
        return;
    const double Lu0 = column_length(s, 0), Lu1 = column_length(s, s.ucvs - 1);
    const double Lv0 = row_length(s, 0), Lv1 = row_length(s, s.vcvs - 1);
    if (s.formu == 0) {
        if (tol > Lu0)
            poleu |= 1;
        if (tol > Lu1)
            poleu |= 2;
    }
    if (s.formv == 0) {
        if (tol > Lv0)
            polev |= 1;
        if (tol > Lv1)
            polev |= 2;
    }
    if (!useRatio)
        return;
    const double M = std::max(std::max(Lu0, Lu1), std::max(Lv0, Lv1));
    // A zero-length edge gives an infinite ratio: marked once its
    // neighbour has any length.
    if (M / Lu0 > 1000.0 && s.ucvs > 1 && column_length(s, 1) > 100.0 * Lu0)
        poleu |= 1;
    if (M / Lu1 > 1000.0 && s.ucvs > 1 && column_length(s, s.ucvs - 2) > 100.0 * Lu1)
        poleu |= 2;
    if (M / Lv0 > 1000.0 && s.vcvs > 1 && row_length(s, 1) > 100.0 * Lv0)
        polev |= 1;
    if (M / Lv1 > 1000.0 && s.vcvs > 1 && row_length(s, s.vcvs - 2) > 100.0 * Lv1)
        polev |= 2;
}

bool adjustSrfEdgeAlmostPoles(ksCompactSurface &s, double tol)
{
    if (!s.block)
        return false;
    s.determineSingularities();
    int pu = 0, pv = 0;
    isSrfEdgeAlmostPole(s, tol, true, pu, pv);
    if (pu == s.poleu && pv == s.polev)
        return false;
    if (pu != s.poleu) {
        if (pu & 1)
            collapse_column(s, 0);
        if (pu & 2)
            collapse_column(s, s.ucvs - 1);
        s.poleu = pu;
    }
    if (pv != s.polev) {
        if (pv & 1)
            collapse_row(s, 0);
        if (pv & 2)
            collapse_row(s, s.vcvs - 1);
        s.polev = pv;
    }
    return true;
}

} // namespace zmKS
