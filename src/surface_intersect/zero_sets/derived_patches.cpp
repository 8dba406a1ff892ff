#include "surface_intersect/zero_sets/derived_patches.h"
#include "surface_intersect/zero_sets/zero_grid_internal.h"

namespace {
int g_failed = 0;
} // namespace

int ks_bez_take_failure(void)
{
    const int f = g_failed;
    g_failed = 0;
    return f;
}

void ks_srf_const(ks_surface *, const double *) {}

ks_surface *ks_bez_dot(ks_surface *, double *) { g_failed = 1; return nullptr; }
ks_surface *ks_bez_dot_fast(ks_surface *, double *) { g_failed = 1; return nullptr; }
ks_surface *ks_bez_u_der(ks_surface *) { g_failed = 1; return nullptr; }
ks_surface *ks_bez_v_der(ks_surface *) { g_failed = 1; return nullptr; }
int ks_bez_product(ks_surface *, int, ks_surface *, int, double, ks_surface *, int) { g_failed = 1; return 0; }
ks_surface *ks_normal_surface(ks_surface *) { g_failed = 1; return nullptr; }
ks_surface *ks_bez_normal(ks_surface *, double *) { g_failed = 1; return nullptr; }
ks_surface *ks_bez_draft(ks_surface *, double *) { g_failed = 1; return nullptr; }
