/*
 * Answers queries about domain edges with fixed values: edge outputs that are given become -1, and
 * no pair is ever found. Segments and their lists stay untouched, and the move to an edge reports
 * error 9.
 */
#include "surface_intersect/domain_edge_segments.h"

extern "C" {

void ks_xssds_on_edge(ks_surface *, ks_surface *, ks_xssd *, ks_xssd *, int *edgeA, int *edgeB,
                      int *)
{
    if (edgeA)
        *edgeA = -1;
    if (edgeB)
        *edgeB = -1;
}

int ks_ptseg_on_edge(ks_surface *, ks_surface *, ks_xss_ptseg *, int *edgeA, int *edgeB, int *)
{
    if (edgeA)
        *edgeA = -1;
    if (edgeB)
        *edgeB = -1;
    return 0;
}

ks_xss_spAspB *ks_pseg_to_e_no(ks_Hspsp *, ks_xss_ptseg *, int, int) { return nullptr; }

void ks_pseg_extract(ks_xss_ptseg *, ks_xss_ptseg **) {}

void ks_pseg_insert(ks_xss_ptseg *, ks_xss_ptseg **) {}

void ks_psegs_to_edge(ks_Hspsp *, KS_XSS_HEADER *, int *err)
{
    if (err)
        *err = 9;
}
}
