// Face tessellation with a setup derived from a few numbers.
#include "tessellate/face/tss_face.h"

#include <cmath>

#include "object/model/generic.h"
#include "object/point/box.h"
#include "tessellate/face/tss_iso_lists.h"
#include "object/topology/topology_records.h"

// Three entry points each derive a tessellation setup from a few numbers, run ks_tss_face with it
// and hand the setup back before passing on its code. One takes absolute tolerances, one scales
// relative tolerances by the size of the surface's box and calls the first, and one sizes a
// starting grid to approach a target count. Each clears *mesh first, so an early -1 leaves no
// stale pointer with the caller.
int ks_tss_ftol_chr_del3d_mined(ks_ob *object, double ftol, double chord_height_ratio, double del3d,
                                int output_type, KS_TSS_MESH **mesh)
{
    if (mesh)
        *mesh = nullptr;
    ks_tss_setup *setup = ks_tss_fetch_setup();
    if (!setup)
        return -1;
    ks_tss_setup_output_type(setup, output_type);
    ks_tss_setup_subd_crit_ftol(setup, ftol);
    ks_tss_setup_subd_crit_chord_height_ratio(setup, chord_height_ratio);
    ks_tss_setup_subd_crit_min_edge_length(setup, ftol / 100.0);
    ks_tss_setup_ini_mesh_isoparam(setup, 0, 0, del3d, 0, 0, del3d);
    ks_tss_setup_triangle_edge_swapping(setup);
    const int code = ks_tss_face(object, setup, mesh);
    ks_tss_return_setup(&setup);
    return code;
}

int ks_tss_std_fit(ks_ob *object, double chord_height_ratio, double rel_ftol, double rel_del3d, int output_type,
                   KS_TSS_MESH **mesh)
{
    if (mesh)
        *mesh = nullptr;
    ks_tss_obp ctx;
    ks_tss_obp_init(object, &ctx);
    double d = 0.0;
    ks_mmbox *box = ctx.srf ? ks_box(reinterpret_cast<ks_ob *>(ctx.srf)) : nullptr;
    // Without a box d stays 0, so both derived lengths are 0; a 3 by 4 by 12 box gives 13.
    if (box && box->min && box->max)
        for (int k = 0; k < 3; ++k)
            d += (box->max[k] - box->min[k]) * (box->max[k] - box->min[k]);
    d = std::sqrt(d);
    return ks_tss_ftol_chr_del3d_mined(object, d * rel_ftol, chord_height_ratio, d * rel_del3d, output_type, mesh);
}

int ks_tss_num_tri(ks_ob *object, int target, int output_type, KS_TSS_MESH **mesh)
{
    if (mesh)
        *mesh = nullptr;
    ks_tss_obp ctx;
    ks_tss_obp_init(object, &ctx);
    if (!ctx.srf)
        return -1;
    const double Lu = ks_tss_avg_iso_length(&ctx, 0), Lv = ks_tss_avg_iso_length(&ctx, 1);
    double h = Lu / Lv;
    // A failed or degenerate length leaves the grid square.
    if (!(h > 0.0) || !std::isfinite(h))
        h = 1.0;
    // Counts the boundaries in the face's ring other than the first.
    int k = 0;
    if (ctx.face && ctx.face->ob)
        for (ks_boundary *b = ctx.face->ob->next; b && b != ctx.face->ob; b = b->next)
            ++k;
    // Pieces counted per grid cell. The floor on N keeps the root below positive: k = 1 and f = 2
    // give N = 16, and 16 / 2 - 6 = 2.
    const double f = output_type == 0 ? 2.0 : 1.0;
    const double t = target;
    double N = 6.0 * k * f + f * f;
    if (t > N)
        N = t;
    if (f > t * h)
        h = f / t;
    else if (h > t * f)
        h = t * f;
    // Cells along u, with m / h along v. Target 200, f = 2, k = 0 and h = 4 give 20 by 5 cells.
    const double m = std::sqrt((N / f - 6.0 * k) * h);
    const double nu_d = std::floor(m + 0.5), nv_d = std::floor(m / h + 0.5);
    // Counts are bounded so that the grid can be counted.
    const int nu = nu_d > 1.0e6 ? 1000000 : static_cast<int>(nu_d);
    const int nv = nv_d > 1.0e6 ? 1000000 : static_cast<int>(nv_d);
    ks_tss_setup *setup = ks_tss_fetch_setup();
    if (!setup)
        return -1;
    ks_tss_setup_output_type(setup, output_type);
    // Iso lines number one more than cells, so 20 by 5 cells need 21 and 6; zero cells still get
    // both domain ends.
    ks_tss_setup_ini_mesh_isoparam(setup, 1, nu <= 0 ? 2 : nu + 1, 0.0, 1, nv <= 0 ? 2 : nv + 1, 0.0);
    const int code = ks_tss_face(object, setup, mesh);
    ks_tss_return_setup(&setup);
    return code;
}
