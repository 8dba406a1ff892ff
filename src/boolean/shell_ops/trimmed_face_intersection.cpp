// Trimmed face/face intersection through the untrimmed surfaces.
#include "boolean/shell_ops/trimmed_face_intersection.h"

extern "C" int ks_ff_intersect(ks_face *fA, ks_face *fB, double tol, int type, KS_TEDL **nteA,
                               KS_TEDL **nteB)
{
    (void)fA;
    (void)fB;
    (void)tol;
    (void)type;
    if (nteA)
        *nteA = nullptr;
    if (nteB)
        *nteB = nullptr;
    return 1;
}

extern "C" KS_TEDL *ks_3cvs_to_fa_tedls(ks_face *fA, ks_face *fB, struct ks_curve *crv,
                                        struct ks_curve *pcA, struct ks_curve *pcB, double tol,
                                        KS_TEDL **inside, KS_TEDL **along, int *status)
{
    (void)fA;
    (void)fB;
    (void)crv;
    (void)pcA;
    (void)pcB;
    (void)tol;
    if (inside)
        *inside = nullptr;
    if (along)
        *along = nullptr;
    if (status)
        *status = 1;
    return nullptr;
}
