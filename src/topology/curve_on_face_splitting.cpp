/*
 * Entry points that answer fixed values without reading their geometry; three of them also set
 * *err, which may be null.
 */
#include "topology/curve_on_face_splitting.h"

extern "C" ks_cvxbnd *ks_crv_on_face(ks_face *, ks_curve *, double, double, int, int *err)
{
    if (err)
        *err = 6189;
    return nullptr;
}
extern "C" int ks_refit_e_endpt(ks_tedge *, int) { return 1; }
extern "C" int ks_f_spl_bsegs(ks_face *, ks_cvxbnd *, int *, int *, int *, int *err)
{
    // The three int outputs before err stay unwritten.
    if (err)
        *err = 1;
    return 0;
}
extern "C" int ks_f_spl_jn_bnds(ks_face *, ks_curve *, double, double, int *err)
{
    if (err)
        *err = 1;
    return 0;
}
