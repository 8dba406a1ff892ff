/*
 * Answers requests to build, attach or remove face boundaries with fixed results and touches no
 * geometry. Functions returning a pointer give null and those returning int give 1, while the
 * named status arguments are set to 1 or 2 when they are not null.
 */
#include "topology/boundary_replacement.h"

extern "C" ks_boundary *ks_bnd_bseg_cof(ks_curve *, ks_face *, double, double, int *err)
{
    if (err)
        *err = 1;
    return nullptr;
}

extern "C" ks_boundary *ks_bnd_crv_pcrv(ks_face *, ks_curve *, ks_curve *, double, double, int *failed)
{
    if (failed)
        *failed = 1;
    return nullptr;
}

extern "C" int ks_face_ob_new_cof(ks_curve *, ks_face *, double, double, int *) { return 1; }
extern "C" int ks_face_ib_new_cof(ks_curve *, ks_face *, double, double, int *) { return 1; }
extern "C" int ks_face_ob_bseg(ks_face *, ks_boundary *) { return 1; }
extern "C" int ks_face_ib_bseg(ks_face *, ks_boundary *) { return 1; }
extern "C" void ks_face_ob_del(ks_face *, int *flag)
{
    if (flag)
        *flag = 1;
}
extern "C" ks_face *ks_face_crv_uv_arr_t(ks_surface *, int, ks_curve **, double, double, int, int *status)
{
    if (status)
        *status = 2;
    return nullptr;
}
