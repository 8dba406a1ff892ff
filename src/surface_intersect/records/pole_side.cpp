// Intersection points on a pole: the side they lie on and the meridians
// that leave it.
#include "surface_intersect/records/pole_side_internal.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"

namespace {

double norm3(const double *a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

} // namespace

bool ks::PoleSide::find(ks_surface *srf, const double *uv)
{
    double dom[4]; // umin, vmin, umax, vmax
    if (!srf || (srf->poleu == 0 && srf->polev == 0) ||
        ks_domain(reinterpret_cast<ks_ob *>(srf), dom) != 0)
        return false;
    double P[3];
    if (ks_eval_srf_0(uv[0], uv[1], srf, P) < 0)
        return false;
    int found = 0;
    // Candidates are gathered in a local, so every false return leaves this object as it was.
    PoleSide at;
    for (int k = 0; k < 4; ++k) {
        // k: 0 v-min, 1 v-max, 2 u-min, 3 u-max
        const int cross = k < 2 ? 1 : 0, code = k < 2 ? srf->polev : srf->poleu;
        const bool low = k % 2 == 0;
        // A pole code of 1 marks the low side as collapsed, 2 the high side and 3 both, so with
        // polev == 2 only k = 1 goes on.
        if (!(code == 3 || code == (low ? 1 : 2)))
            continue;
        const double value = low ? dom[cross] : dom[cross + 2];
        // Written as a negated <= so that a NaN parameter is skipped too.
        if (!(std::fabs(uv[cross] - value) <= 1e-6 * (dom[cross + 2] - dom[cross])))
            continue;
        double snapped[2] = {uv[0], uv[1]}, Q[3];
        // Only the cross parameter moves onto the side, so the distance below measures how far in
        // space the point stopped short of it.
        snapped[cross] = value;
        if (ks_eval_srf_0(snapped[0], snapped[1], srf, Q) < 0)
            return false;
        const double d[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
        if (norm3(d) > 0.1 * KS_tol_dist)
            continue;
        ++found;
        at.along = 1 - cross;
        at.side = value;
        at.into = low ? 1.0 : -1.0;
        at.lo = dom[at.along];
        at.hi = dom[at.along + 2];
    }
    // A corner shared by two collapsed sides gives found == 2 and is refused, since along and side
    // would be ambiguous.
    if (found != 1)
        return false;
    *this = at;
    return true;
}

void ks::PoleSide::off(const double *uv, double *out) const
{
    out[0] = uv[0];
    out[1] = uv[1];
    out[1 - along] = side + into * 1e-6 * (hi - lo);
}

bool ks::PoleSide::meridian(ks_surface *srf, const double *dir, double *t, double *leave) const
{
    const double nd = norm3(dir);
    if (!(nd > 0.0) || !std::isfinite(nd))
        return false;
    // The cosine of the angle between dir and the meridian leaving at s.
    auto cosine = [&](double s, double *c, double *L) {
        double uv[2], P[3], Su[3], Sv[3];
        uv[along] = s;
        uv[1 - along] = side;
        if (ks_eval_srf_1(uv[0], uv[1], srf, P, Su, Sv) < 0)
            return false;
        // The partial across the side is the tangent of the meridian. It points toward growing
        // parameter, so on a high side into = -1 turns it back into the domain.
        const double *D = along == 0 ? Sv : Su;
        const double n = norm3(D);
        if (!(n > 0.0) || !std::isfinite(n))
            return false;
        for (int i = 0; i < 3; ++i)
            L[i] = into * D[i] / n;
        *c = (L[0] * dir[0] + L[1] * dir[1] + L[2] * dir[2]) / nd;
        return true;
    };
    const int samples = 64;
    // No cosine reaches -2, so the first sample is taken as best whatever its direction.
    double best = -2.0, sb = lo, L[3];
    // Both ends are sampled, 65 values in all. One failed evaluation or vanishing partial gives up
    // the whole search.
    for (int i = 0; i <= samples; ++i) {
        const double s = lo + (hi - lo) * i / samples;
        double c;
        if (!cosine(s, &c, L))
            return false;
        if (c > best)
            best = c, sb = s;
    }
    // Golden-section search between the samples next to the best one.
    const double g = 0.5 * (std::sqrt(5.0) - 1.0), h = (hi - lo) / samples;
    // The bracket is one sample step either way, cut at the ends of the side: with the best at lo
    // it is [lo, lo + h].
    double a = std::fmax(lo, sb - h), b = std::fmin(hi, sb + h);
    double x1 = b - g * (b - a), x2 = a + g * (b - a), c1, c2;
    if (!cosine(x1, &c1, L) || !cosine(x2, &c2, L))
        return false;
    // Because g * g = 1 - g, one inner point of the old bracket serves the new one and each step
    // costs one evaluation. Sixty steps shrink the bracket by about 3e-13.
    for (int it = 0; it < 60; ++it) {
        if (c1 < c2) {
            a = x1, x1 = x2, c1 = c2, x2 = a + g * (b - a);
            if (!cosine(x2, &c2, L))
                return false;
        } else {
            b = x2, x2 = x1, c2 = c1, x1 = b - g * (b - a);
            if (!cosine(x1, &c1, L))
                return false;
        }
    }
    const double s = 0.5 * (a + b);
    double c;
    // leave is already overwritten when the angle test refuses, while t is written only on
    // success.
    if (!cosine(s, &c, leave) || c < std::cos(1e-3))
        return false;
    *t = s;
    return true;
}

bool ks::PoleSide::start(ks_surface *srf, const double *dir, double *pV, double *dpV) const
{
    double t, leave[3];
    if (!meridian(srf, dir, &t, leave))
        return false;
    // Reached only when a meridian was found, so on false pV and dpV keep their old values.
    pV[along] = t;
    pV[1 - along] = side;
    dpV[along] = 0.0;
    dpV[1 - along] = into;
    return true;
}
