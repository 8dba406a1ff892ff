/*
 * Lengthens a surface across one side, or sweeps a curve into a surface, and hands the result out
 * as a new object. KSI_extendSurfaceByDistance chooses between the linear and the extrapolating
 * builder by style, and KSI_extendSurfaceToObject turns the distance between two boxes into the
 * length it passes on. Extrapolation and merging work on a copy of the surface, which is deleted
 * again when a later step fails. Inputs are checked for finite values and a rising domain before
 * anything is built.
 */
#include "task_api/surface_edit/surface_extension.h"

#include <cmath>

#include "curve/editing/end_span_extension_internal.h"
#include "curve/procedural/iso_curve.h"
#include "eval/arc_length.h"
#include "core/tolerance.h"
#include "object/model/cached_box_internal.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "surface/elementary/ruled_surface.h"
#include "surface/editing/surface_extension.h"

namespace {

// Clears the caller's pointer before deleting, so no path keeps a stale one, and accepts null, so
// cleanup can run on whatever was made.
template <class T> void drop(T *&p)
{
    ks_ob *o = p;
    p = nullptr;
    if (o)
        ks_delete(&o);
}

// A surface the extensions can read: a domain of finite, rising values.
bool domain(ks_surface *srf, double *d)
{
    if (!srf || ks_id_object(srf) != KS_SURFACE_ID || ks_domain(srf, d) != 0)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(d[i]))
            return false;
    // The values stand as umin, vmin, umax, vmax, so each minimum is paired with the entry two
    // places on; a domain of zero width is refused.
    return d[0] < d[2] && d[1] < d[3];
}

ks_surface *copy_of(ks_surface *srf)
{
    return reinterpret_cast<ks_surface *>(ks_copy(srf));
}

} // namespace

extern "C" {

int KSI_extendSurfaceLinear(ks_surface *srf, double length, int side, int merge, ks_surface **out)
{
    double d[4];
    if (!out || !domain(srf, d) || !std::isfinite(length))
        return -1;
    if (merge) {
        ks_surface *copy = copy_of(srf);
        if (!copy)
            return -1;
        if (ks_srf_lin_raise_ext_e(&copy, side, -1, length) != 0) {
            drop(copy);
            return -1;
        }
        *out = copy;
        return 0;
    }
    // The strip builder moves only the surface's cursor; it comes back.
    ks_snode *cursor = srf->node;
    ks_surface *strip = ks_srf_edge_strip(srf, side, -1, length);
    srf->node = cursor;
    if (!strip)
        return -2;
    *out = strip;
    return 0;
}

int KSI_extendSurfaceExtrapolate(ks_surface *srf, double length, int side, int merge,
                                 ks_surface **out)
{
    double d[4];
    if (!out || !domain(srf, d) || !std::isfinite(length))
        return -1;
    const double umin = d[0], vmin = d[1], umax = d[2], vmax = d[3];
    const bool along_v = side == 0 || side == 2;

    // Parameter per unit length along the extension, from the iso-curve
    // through the low corner; a curve without measurable length takes the
    // length as the parameter step, so nothing divides by zero.
    ks_spline *iso = along_v ? ks_bs_srf_u(umin, srf, nullptr) : ks_bs_srf_v(vmin, srf, nullptr);
    if (!iso)
        return -1;
    int unconverged = 0;
    const double L = ks_len_bs(iso, KS_tol_dist, &unconverged);
    drop(iso);
    const double range = along_v ? vmax - vmin : umax - umin;
    // With a length of 2, a parameter range of 1 and an iso-curve 10 long, the step is 2 * 1 / 10
    // = 0.2.
    const double e = unconverged == 0 && std::isfinite(L) && L > KS_tol_dist ? length * range / L : length;

    ks_surface *copy = copy_of(srf);
    if (!copy)
        return -1;
    int done = 0;
    switch (side) {
    case 0:
        done = ks_srf_xtd_v_down(copy, vmin - e);
        break;
    case 1:
        done = ks_srf_xtd_u_right(copy, umax + e);
        break;
    case 2:
        done = ks_srf_xtd_v_up(copy, vmax + e);
        break;
    default:
        done = ks_srf_xtd_u_left(copy, umin - e);
        break;
    }
    if (done != 1) {
        drop(copy);
        return -1;
    }
    if (merge) {
        *out = copy;
        return 0;
    }
    // The default branch above also extends for side values outside 0 to 3, so they must be
    // stopped before side indexes the array below.
    if (side < 0 || side > 3) {
        drop(copy);
        return -2;
    }
    // The cut runs along the surface's old end, listed by side number. For side 1 and a u range of
    // 0 to 1 extended to 1.2, it falls at u = 1 and the upper piece, 1 to 1.2, is the strip.
    const double at[4] = {vmin, umax, vmax, umin};
    const int dir = along_v ? 2 : 1;
    ks_surface *right = nullptr;
    if (ks_srf_div(at[side], dir, &copy, &right) != 0 || !copy || !right) {
        drop(copy);
        drop(right);
        return -2;
    }
    // The lower piece for sides 0 and 3, the upper for 1 and 2.
    const bool lower = side == 0 || side == 3;
    if (lower) {
        drop(right);
        *out = copy;
    } else {
        drop(copy);
        *out = right;
    }
    return 0;
}

int KSI_extendSurfaceByDistance(ks_surface *srf, int style, double length, int side, int merge,
                                ks_surface **out)
{
    if (!out || !srf || !std::isfinite(length) || !(length > KS_tol_knot))
        return -1;
    ks_surface *made = nullptr;
    if (style == 0)
        KSI_extendSurfaceLinear(srf, length, side, merge, &made);
    else if (style == 2)
        KSI_extendSurfaceExtrapolate(srf, length, side, merge, &made);
    // The builders' codes are not read: they write made only on success, so a null here covers a
    // failed build as well as a style that builds nothing.
    if (!made)
        return -3;
    *out = made;
    return 0;
}

int KSI_extendSurfaceToObject(ks_surface *srf, ks_ob *target, int style, int side, int merge,
                              ks_surface **out)
{
    if (!out || !srf || !target)
        return -1;
    // A target of another space (a boundary in its face's parameter plane)
    // has no distance to measure.
    const int dim = ks::box_coords(reinterpret_cast<ks_ob *>(srf));
    if (dim < 1 || dim != ks::box_coords(target))
        return -1;
    ks_mmbox *A = ks_box(srf), *B = ks_box(target);
    if (!A || !B)
        return -1;
    const double length = std::sqrt(ks_box_Xgd2(A, B, dim));
    ks_surface *ext = nullptr;
    if (KSI_extendSurfaceByDistance(srf, style, length, side, merge, &ext) != 0)
        return -2;
    // What should be handed out here is not settled; the extension goes
    // and the caller's pointer is only read.
    drop(ext);
    return *out ? 0 : -4;
}

int KSI_extrudeCurve(ks_spline *curve, double direction[3], double distance, ks_surface **out)
{
    if (!curve || !direction || !out || !std::isfinite(distance) || !ks_curve_internal::finite_spline(curve))
        return -1;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(direction[i]))
            return -1;
    if (curve->dim != 3)
        return -2;
    if (!(std::fabs(distance) > KS_tol_dist))
        return -3;
    const double n = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                               direction[2] * direction[2]);
    // n only tests the direction and does not scale it. Components near 1e200 overflow when
    // squared, and the infinite n is refused together with the zero vector.
    if (!(n > KS_tol_mach) || !std::isfinite(n))
        return -4;
    ks_surface *srf = ks_srf_extr_bs(curve, direction, distance, 0.0, 1.0);
    if (!srf)
        return -5;
    *out = srf;
    return 0;
}

} // extern "C"
