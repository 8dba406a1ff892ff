#include "topology/face_splitting.h"

// Splitting faces along curves is not part of this build; the documented
// failure answer keeps callers on their failure paths.
int ks_f_split(ks_face *face, struct ks_curve *crv, struct ks_curve *pcrv, double tol, int mode,
               int *nnew, int *nslot, int *err) {
    (void)face;
    (void)crv;
    (void)pcrv;
    (void)tol;
    (void)mode;
    if (nnew)
        *nnew = 0;
    if (nslot)
        *nslot = 0;
    if (err)
        *err = 1;
    return -2;
}
