/*
 * Edits and measures a compact surface through its knot arrays and its grid of control points.
 * Reparametrisation and span extraction work on the stored values directly; only degree raising
 * passes through a temporary kernel surface. The parameter scales build on the control-polygon
 * lengths, divided by the size of each domain. A surface without a block is left alone, and the
 * measurements then give zero lengths or counts and scales of 1.
 */
#include "object_layer/compact_surface/compact_surface_utilities.h"

#include <cmath>
#include <cstring>

#include "linear_values.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "surface/knots/surface_degree_elevation.h"

namespace zmKS {

namespace {

// k points at knot 0, so first may be negative. The blend sends start and end exactly to a and b
// and extrapolates the knots outside them, so start and end must be read before the array is
// overwritten.
void rescale(double *k, int first, int last, double start, double end, double a, double b)
{
    const double len = end - start;
    for (int i = first; i <= last; ++i) {
        const double q = (k[i] - start) / len;
        k[i] = (1 - q) * a + q * b;
    }
}

int distinctSpans(const double *k, int n)
{
    int count = 0;
    for (int i = 1; i <= n; ++i)
        if (k[i] != k[i - 1])
            ++count;
    return count;
}

// Only the first three stored doubles count, so a weight in fourth place does not enter the
// length.
double length3(const double *p, const double *q)
{
    const double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Counts the two low flag bits: 0 gives 0, 1 or 2 gives 1, and 3 gives 2.
int bits(int flags) { return (flags & 1) + ((flags >> 1) & 1); }

void deleteSurface(ks_surface *&srf)
{
    if (srf) {
        ks_ob *ob = srf;
        ks_delete(&ob);
        srf = nullptr;
    }
}

} // namespace

void reparameterise(ksCompactSurface &s, double uStart, double uEnd, double vStart, double vEnd)
{
    // Empty, reversed or non-finite intervals would leave knots that no
    // longer rise: nothing then.
    if (!s.block || !std::isfinite(uStart) || !std::isfinite(uEnd) || !std::isfinite(vStart) ||
        !std::isfinite(vEnd) || !(uStart < uEnd) || !(vStart < vEnd))
        return;
    double a, b, c, d;
    s.getUDomain(a, b);
    s.getVDomain(c, d);
    if (a == uStart && b == uEnd && c == vStart && d == vEnd)
        return;
    rescale(s.uknots, s.uknotFirst, s.uknotLast, a, b, uStart, uEnd);
    rescale(s.vknots, s.vknotFirst, s.vknotLast, c, d, vStart, vEnd);
}

int numNonTrivialUSpans(const ksCompactSurface &s)
{
    return s.block ? distinctSpans(s.uknots, s.nu) : 0;
}

int numNonTrivialVSpans(const ksCompactSurface &s)
{
    return s.block ? distinctSpans(s.vknots, s.nv) : 0;
}

void extractSpan(const ksCompactSurface &s, int i, int j, ksCompactSurface &out)
{
    // Extracting a surface into itself is refused, since setting up out would destroy the points
    // and knots still to be copied.
    if (!s.block || &s == &out || i < 0 || i >= s.nu || j < 0 || j >= s.nv)
        return;
    if (!(out.block && out.nu == 1 && out.nv == 1 && out.mu == s.mu && out.mv == s.mv &&
          out.dimh == s.dimh && out.dim == s.dim && out.inputRat == s.inputRat)) {
        if (!out.initialize(1, 1, s.mu, s.mv, 0, 0, s.dim, s.inputRat))
            return;
    }
    // Reused storage may still carry a closed form from its earlier contents.
    out.formu = out.formv = 0;
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(s.dimh);
    for (int c = 0; c <= s.mv; ++c)
        for (int r = 0; r <= s.mu; ++r)
            std::memcpy(out.CV(r, c), s.CV(i + r, j + c), bytes);
    // A single span of degree mu needs 2 * mu + 2 knots. For mu = 3 and i = 2, knots -3 to 4 of
    // out take knots -1 to 6 of s, so out's domain runs between knots 2 and 3 of s.
    for (int k = -s.mu; k <= s.mu + 1; ++k)
        out.knotU(k) = s.knotU(i + k);
    for (int k = -s.mv; k <= s.mv + 1; ++k)
        out.knotV(k) = s.knotV(j + k);
    out.modified();
    // Bit 1 marks the first edge and bit 2 the last. With nu = 4 and poleu = 3, span 0 keeps 1,
    // span 3 keeps 2 and the spans between get 0; with nu = 1 the only span keeps both.
    out.poleu = ((s.poleu & 1) && i == 0 ? 1 : 0) | ((s.poleu & 2) && i == s.nu - 1 ? 2 : 0);
    out.polev = ((s.polev & 1) && j == 0 ? 1 : 0) | ((s.polev & 2) && j == s.nv - 1 ? 2 : 0);
}

void extractSpanBBox(const ksCompactSurface &s, int i, int j, double *min, double *max)
{
    if (!s.block || !min || !max || i < 0 || i >= s.nu || j < 0 || j >= s.nv)
        return;
    zmLinear::Range3d box;
    // Starting from a real control point means that no artificial initial bounds can end up in the
    // box.
    box.set(s.CV(i, j));
    for (int c = 0; c <= s.mv; ++c)
        for (int r = 0; r <= s.mu; ++r)
            box.extend(s.CV(i + r, j + c));
    for (int k = 0; k < 3; ++k) {
        min[k] = box.min[k];
        max[k] = box.max[k];
    }
}

void raiseDegree(ksCompactSurface &s, int mu, int mv)
{
    if (!s.block || (s.mu >= mu && s.mv >= mv))
        return;
    ks_surface *k = s.toKS();
    if (!k)
        return;
    // Each raise makes a new surface and the previous one is deleted. A failed raise leaves k
    // null, which ends both loops and returns before s is touched.
    while (k && k->mu < mu) {
        ks_surface *up = ks_srf_deg_up_u(k);
        deleteSurface(k);
        k = up;
    }
    while (k && k->mv < mv) {
        ks_surface *up = ks_srf_deg_up_v(k);
        deleteSurface(k);
        k = up;
    }
    if (!k)
        return;
    s.fromKS(k);
    deleteSurface(k);
}

void findApproximateSurfaceUVLength(const ksCompactSurface &s, double &ulen, double &vlen)
{
    ulen = vlen = 0;
    if (!s.block)
        return;
    for (int j = 0; j < s.vcvs; ++j)
        for (int i = 1; i < s.ucvs; ++i)
            ulen += length3(s.CV(i - 1, j), s.CV(i, j));
    for (int i = 0; i < s.ucvs; ++i)
        for (int j = 1; j < s.vcvs; ++j)
            vlen += length3(s.CV(i, j - 1), s.CV(i, j));
    const int rows = s.vcvs - bits(s.poleu);
    const int cols = s.ucvs - bits(s.polev);
    // A count of zero would make the division invalid, so the sum then stays undivided.
    if (rows > 0)
        ulen /= rows;
    if (cols > 0)
        vlen /= cols;
}

void findGoodSurfaceUVParamScale(const ksCompactSurface &s, double &uscale, double &vscale)
{
    uscale = vscale = 1;
    double ulen, vlen;
    findApproximateSurfaceUVLength(s, ulen, vlen);
    // A surface that is degenerate in either direction, or has no block, keeps both scales at 1;
    // this also keeps the ratios below from dividing by zero.
    if (std::fabs(ulen) < zmLinear::epsilonTol || std::fabs(vlen) < zmLinear::epsilonTol)
        return;
    double a0, a1, b0, b1;
    s.getUDomain(a0, a1);
    s.getVDomain(b0, b1);
    double du = a1 - a0, dv = b1 - b0;
    if (std::fabs(du) < 1e-10)
        du = 1e-10;
    if (std::fabs(dv) < 1e-10)
        dv = 1e-10;
    // These are average speeds, length per unit of parameter. With ulen 20 over du 2 and vlen 5
    // over dv 1 they are 10 and 5, so uscale becomes 2: stretching the u domain twofold brings its
    // speed down to 5.
    const double a = ulen / du, b = vlen / dv;
    if (std::fabs(a - b) < zmLinear::epsilonTol)
        return;
    if (a > b)
        uscale = a / b;
    else
        vscale = b / a;
}

} // namespace zmKS
