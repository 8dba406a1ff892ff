/* A host program in C: starts the kernel, reads a tolerance, stores an
 * object in a file through the runtime's own fread and fwrite, and
 * classifies a point against a polygon of its own vertices.  It calls the C
 * maths library itself, so it links `m` as the README says a host must. */
#include <ks.h>
#include <math.h>
#include <stdio.h>

#include "host_io.h"

int main(void)
{
    int io;
    if (ks_init() != 0)
        return 1;
    if (KS_tol_dist != 1e-6 || fabs(sqrt(KS_tol_dist * 1e12) - 1e3) > 1e-9)
        return 2;
    if (ks_id("KS_POB") != KS_POB_ID)
        return 3;
    io = host_file_round_trip();
    if (io != 0)
        return io;
    {
        double v[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        double *vp[4];
        double P[3] = {0.5, 0.5, 0};
        int rc = -1, k;
        aa_pgon *g;
        for (k = 0; k < 4; ++k)
            vp[k] = v[k];
        g = aa_pgn_from_varray(vp, 4, 3, &rc);
        if (!g || rc != 0)
            return 4;
        k = aa_pgn_planar_classify_pt(g, P, NULL, NULL, 1e-6);
        aa_db_pgon(&g, 0);
        if (k != 2)
            return 5;
    }
    printf("pnKS consumer: KS_tol_dist = %g\n", KS_tol_dist);
    return 0;
}
