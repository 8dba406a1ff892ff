/*
 * Supplies the quadratic-piece calls with fixed answers: no input is read, and the calls returning
 * int give 0.
 */
#include "boolean/face_face/quadratic_piece_data.h"

void ks_fqd_init(double *, double *, double *, double *, double *, double *, double *, double *, double *, ks_fqd *) {}
void ks_fqd_Qm_add(double *, double *, double *, double *, double *, double *, double *, ks_fqd *) {}
void ks_fqd_upd(ks_xssd *, ks_xssd *, ks_fqd *) {}
void ks_fqd_split(ks_fqd *, ks_fqd *, ks_fqd *) {}
void ks_fqd_intv_pl(ks_fqd *) {}
int ks_fqd_qtype(int, int, ks_fqd *fqd, double)
{
    // Keeps the stored type equal to the returned 0; a null record is accepted.
    if (fqd)
        fqd->qtype = 0;
    return 0;
}
int ks_fqd_pqtype(int, ks_fqd *, int *err)
{
    // Only *err signals the failure, since the returned 0 matches ks_fqd_qtype's ordinary result.
    if (err)
        *err = 1;
    return 0;
}
int ks_fqd_Qm_set(double *, double *, ks_srfd *, ks_srfd *, ks_fqd *, int *) { return 0; }
int ks_fqd_Qm_set_pl(int, ks_srfd *, ks_srfd *, ks_surface *, ks_surface *, double, ks_fqd *, int *) { return 0; }
