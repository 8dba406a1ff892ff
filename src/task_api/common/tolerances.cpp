/*
 * Holds the task-level tolerances in process-wide variables, which the setters check against one
 * another before storing. Without force, fitting must stay at or above object, so raising both
 * past the old fitting value means setting fitting first, and lowering both below the old object
 * value means setting object first.
 */
#include "task_api/common/tolerances.h"

#include <cmath>

#include "core/tolerance.h"

namespace {

// Process-wide, like the kernel's tolerance globals; the task-level setters
// are the only writers.  Initialised at load, never reset.
double g_fitting_tolerance = 0.01;
double g_object_tolerance = 0.001;
double g_knot_tolerance = 1e-10;
constexpr double kDistanceTolerance = 1e-6;
constexpr double kAngleTolerance = 0.5;

int get(double *out, double value)
{
    if (!out)
        return -1;
    *out = value;
    return 0;
}

} // namespace

extern "C" {

int KSI_setFittingTolerance(double tolerance, int force)
{
    if (!std::isfinite(tolerance))
        return -1;
    // With force, any positive value passes: 0.0005 is accepted under an object tolerance of
    // 0.001, but refused without force.
    if (force ? !(tolerance > 0.0) : tolerance < g_object_tolerance)
        return -1;
    g_fitting_tolerance = tolerance;
    return 0;
}

int KSI_getFittingTolerance(double *out)
{
    return get(out, g_fitting_tolerance);
}

int KSI_setObjectTolerance(double tolerance, int force)
{
    // The default 0.001 would give a = 1e-6, KS_tol_dist2 = 1e-12 and KS_tol_dist10 = 1e-5; the
    // limits on a keep tolerance between about 1.49e-5 and 100, both excluded.
    const double a = tolerance * 0.001;
    if (!std::isfinite(tolerance) || a >= 0.1)
        return -1;
    // sqrt of the machine epsilon, 2^-26, whether or not the kernel has
    // started yet.
    if (a <= 1.4901161193847656e-08)
        return -2;
    if (!force && tolerance > g_fitting_tolerance)
        return -3;
    g_object_tolerance = tolerance;
    KS_tol_dist = a;
    KS_tol_dist2 = a * a;
    KS_tol_dist10 = a * 10.0;
    return 0;
}

int KSI_getObjectTolerance(double *out)
{
    return get(out, g_object_tolerance);
}

int KSI_getDistanceTolerance(double *out)
{
    return get(out, kDistanceTolerance);
}

int KSI_setKnotTolerance(double tolerance)
{
    if (!std::isfinite(tolerance) || !(tolerance > 0.0) || tolerance >= g_object_tolerance)
        return -1;
    g_knot_tolerance = tolerance;
    return 0;
}

int KSI_getKnotTolerance(double *out)
{
    return get(out, g_knot_tolerance);
}

int KSI_getAngleTolerance(double *out)
{
    return get(out, kAngleTolerance);
}

} // extern "C"
