/*
 * Leaves surfaces and faces untouched: the knot adjusters hand x back as given, 2.5 as 2.5 for
 * either dir, and the face functions that return a value answer 0.
 */
#include "topology/face_domain.h"

extern "C" double ks_adjust_trim_srf_knot_down(struct ks_surface *srf, double x, int dir)
{
    (void)srf, (void)dir;
    return x;
}

extern "C" double ks_adjust_trim_srf_knot_up(struct ks_surface *srf, double x, int dir)
{
    (void)srf, (void)dir;
    return x;
}

extern "C" void ks_face_sub_trim_natural(ks_face *face, int extend_u, int extend_v)
{
    (void)face, (void)extend_u, (void)extend_v;
}

extern "C" int ks_face_sub_trim(ks_face *face)
{
    (void)face;
    return 0;
}

extern "C" int ks_face_chv_ln(ks_face *face, double a, double b, int dir)
{
    (void)face, (void)a, (void)b, (void)dir;
    return 0;
}
