#include "surface_intersect/zero_sets/zero_grid_internal.h"

namespace {
ks_zero_grid g_grid = {0, 0, nullptr, nullptr, nullptr};
ks_zero_workspace g_ws = {0, nullptr, nullptr};
} // namespace

ks_zero_grid *ks_zero_grid_get(void) { return &g_grid; }
ks_zero_workspace *ks_zero_workspace_get(void) { return &g_ws; }

int ks_zero_gather(KS_XSS_HEADER *) { return 1; }
int ks_zero_gather_bisp(ks_snode *, int, int, KS_XSS_HEADER *) { return 1; }
void ks_zero_corner_root(int, int, int, int, ks_surface *, ks_surface *, KS_XSS_HEADER *, int *err)
{
    if (err)
        *err = 1;
}
int ks_zero_ssxd_pair(double, double, ks_surface *, ks_surface *, ks_xssd **, KS_XSS_HEADER *, int *err)
{
    if (err)
        *err = 1;
    return -1;
}
ks_xssd *ks_zero_bld_ssxd(ks_snode *, double *, double *, double *, double *, int) { return nullptr; }
ks_spline *ks_bs_Bez_uxdir(int, ks_surface *, ks_spline *) { return nullptr; }
ks_spline *ks_bs_Bez_vxdir(int, ks_surface *, ks_spline *) { return nullptr; }
void ks_zero_ungather(void) {}
int ks_zero_patch_id(ks_surface *) { return 0; }
ks_surface *ks_zero_patch_of_id(int) { return nullptr; }
int ks_zero_cell_add(ks_zero_cell *, ks_xssd *) { return 1; }
void ks_zero_cell_release(ks_zero_cell *) {}
int ks_zero_edge_roots(int, ks_zero_cell *, ks_zero_cell *, ks_surface *, KS_XSS_HEADER *, int *err)
{
    if (err)
        *err = 1;
    return -1;
}
