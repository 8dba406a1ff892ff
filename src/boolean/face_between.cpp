// Placeholder while the face-between tests are being written.
#include "boolean/face_between.h"

extern "C" {
int ks_f_betw_fe_ft(int, const double *, const double *, const double *, ks_face *, ks_face *, ks_face *,
                    const double *, const double *, const double *, int *err)
{
    // The 0 returned with *err = 1 is a failure, not an answer, so callers must test err first.
    if (err)
        *err = 1;
    return 0;
}
int ks_f_betw_fe_ft_ovl(int, const double *, const double *, ks_face *, ks_face *, ks_face *, const double *,
                        const double *, const double *, int *err)
{
    // A null err is accepted; the caller then gets only the 0.
    if (err)
        *err = 1;
    return 0;
}
int ks_f_betw_fe_ft_tan(int, const double *, const double *, const double *, ks_face *, ks_face *, ks_face *,
                        struct ks_spoint *, struct ks_spoint *, const double *, int *err)
{
    // Neither spoint array is read or written before the failure is reported.
    if (err)
        *err = 1;
    return 0;
}
}
