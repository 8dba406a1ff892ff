// Classification of analytic surface pairs.
#include "surface_intersect/analytic_pair_types.h"

extern "C" {

// The result is -1 for every input: the parameters are unnamed and never read, so the output
// doubles and the int keep whatever the caller put there.
int ks_xss_plpl_typ(ks_surface *, ks_surface *, double, double *, double *, double *, int *)
{
    return -1;
}

int ks_xss_plcy_typ(const ks_pro_pln *, const ks_pro_cyl *, double, double *, double *,
                    double *, double *, double *, double *, double *)
{
    return -1;
}

int ks_xss_plcn_typ(const ks_pro_pln *, const ks_pro_cne *, double, double *, double *,
                    double *, double *, double *, double *, double *)
{
    return -1;
}

// Gives 1 for any cylinder and sphere, null included, and writes nothing through the three double
// pointers, so their contents after the call say nothing about the pair.
int ks_xss_cysp_typ(const ks_pro_cyl *, const ks_pro_sph *, double, double *, double *,
                    double *)
{
    return 1;
}

int ks_xss_spsp_typ(const ks_pro_sph *, const ks_pro_sph *, double, double *, double *,
                    double *, double *, int *, int *)
{
    return 0;
}

int ks_xss_plsp_typ(const ks_pro_pln *, const ks_pro_sph *, double, double *, double *)
{
    return 0;
}

int ks_circ_sph_typ(const ks_pro_sph *, const double *, const double *, double, double)
{
    return 1;
}

// Always 0, with the last array left as it was.
int ks_x_circ_ipl(const double *, const double *, double, const double *, const double *,
                  double, double, double *)
{
    return 0;
}

} // extern "C"
