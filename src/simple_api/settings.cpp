#include "simple_api/settings.h"

#include <cmath>

#include "core/tolerance.h"

namespace {

// Initialised at load, not by ks_init.
double g_fitting = 0.01;
double g_object = 0.001;
double g_angle = 0.5;
int g_check = 1;

int get(double *out, double value)
{
    if (!out)
        return -1;
    *out = value;
    return 0;
}

} // namespace

extern "C" {

int Ks_set_fitting_tolerance(double tol)
{
    if (!std::isfinite(tol) || tol < g_object)
        return -1;
    g_fitting = tol;
    return 0;
}

int Ks_get_fitting_tolerance(double *tol)
{
    return get(tol, g_fitting);
}

int Ks_set_object_tolerance(double tol)
{
    const double a = 0.001 * tol;
    if (!std::isfinite(tol) || a >= 0.1)
        return -1;
    // sqrt of the machine epsilon, 2^-26, whether or not the kernel has
    // started yet.
    if (a <= 1.4901161193847656e-08)
        return -2;
    if (tol > g_fitting)
        return -3;
    KS_tol_dist = a;
    KS_tol_dist2 = a * a;
    KS_tol_dist10 = 10.0 * a;
    g_object = tol;
    return 0;
}

int Ks_get_object_tolerance(double *tol)
{
    return get(tol, g_object);
}

int Ks_set_angle_tolerance(double degrees)
{
    // The machine epsilon, 2^-52, as a fixed figure for the same reason.
    const double mach = 2.220446049250313e-16;
    if (!std::isfinite(degrees) || degrees > 5.0 + mach)
        return -1;
    if (degrees < 0.001 - mach)
        return -2;
    g_angle = degrees;
    const double r = degrees * 0.017453292519943295;
    const double s = std::sin(r);
    KS_tol_parall = std::cos(r);
    KS_tol_ortho = s;
    KS_tol_ortho2 = s * s;
    return 0;
}

int Ks_get_angle_tolerance(double *degrees)
{
    return get(degrees, g_angle);
}

void Ks_disable_check(void)
{
    g_check = 0;
}

int Ks_get_check_status(void)
{
    return g_check != 0 ? 1 : 0;
}

} // extern "C"
