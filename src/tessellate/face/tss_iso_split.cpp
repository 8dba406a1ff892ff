#include "tessellate/face/tss_iso_split.h"

int ks_tss_edge_split_at_iso(ks_tss_obp *, ks_tss_setup *, KS_TSS_MESH *, ks_tss_poly *, ks_tss_edge *, int,
                             double *, int, double ***, ks_tss_pt_cb, void *)
{
    return -1;
}
int ks_tss_poly_split_at_iso(ks_tss_obp *, ks_tss_setup *, KS_TSS_MESH *, ks_tss_poly **, int, double *, int,
                             ks_tss_poly **low, ks_tss_poly **high, double ***, ks_tss_pt_cb, void *)
{
    if (low) *low = nullptr;
    if (high) *high = nullptr;
    return -1;
}
