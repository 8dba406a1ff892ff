#include "tessellate/face/tss_subd_crit.h"

int ks_tss_edge_check_subd_crit_srf_cb(ks_tss_obp *, ks_tss_edge *, ks_tss_setup *, double *split, ks_tss_pt_cb,
                                       ks_tss_pt_norm_cb, void *)
{
    if (split) *split = 0.0;
    return 0;
}
int ks_tss_edge_check_subd_crit(ks_tss_obp *c, ks_tss_edge *e, ks_tss_setup *s, double *split)
{
    return ks_tss_edge_check_subd_crit_srf_cb(c, e, s, split, nullptr, nullptr, nullptr);
}
int ks_tss_poly_check_subd_crit_srf_cb(ks_tss_obp *, ks_tss_poly *, ks_tss_setup *, double umin, double umax,
                                       double vmin, double vmax, double *uc, double *vc, ks_tss_pt_norm_cb, void *)
{
    *uc = 0.5 * (umin + umax);
    *vc = 0.5 * (vmin + vmax);
    return 0;
}
int ks_tss_poly_check_subd_crit(ks_tss_obp *c, ks_tss_poly *p, ks_tss_setup *s, double umin, double umax,
                                double vmin, double vmax, double *uc, double *vc)
{
    return ks_tss_poly_check_subd_crit_srf_cb(c, p, s, umin, umax, vmin, vmax, uc, vc, nullptr, nullptr);
}
int ks_tss_poly_check_int_bnd(ks_ob *, ks_tss_poly *, double, double, double, double, double *u, double *v)
{
    *u = 0.0;
    *v = 0.0;
    return 0;
}
