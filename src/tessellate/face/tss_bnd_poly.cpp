#include "tessellate/face/tss_bnd_poly.h"

int ks_tss_bnd_poly_srf_cb(ks_tss_obp *, ks_tss_setup *, KS_TSS_MESH *, ks_tss_poly *, int, int, ks_tss_pt_cb,
                           void *)
{
    return -1;
}
