// Straight intersection pieces.
#include "boolean/closed_forms/intersection_lines.h"

extern "C" {
int ks_tedls_linear(ks_fAfBxd *, const double *, const double *, double, double, int, int, int, int, int, KS_TEDL **,
                    KS_TEDL **)
{
    return 1;
}
int ks_tedl_ffxd_lin(ks_ffxd *, ks_ffxd *, int, int, int, int, int, ks_fAfBxd *, KS_TEDL **, KS_TEDL **)
{
    return 1;
}
}
