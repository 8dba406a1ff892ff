/* A host program: a closed unit sphere tessellated at chordal tolerances of
 * 0.01 and 0.001; prints the triangle count and the largest distance of the
 * triangles' centres and edge midpoints from the sphere, which must stay
 * within the tolerance, and counts the polygons that face inwards (their
 * vertices' order turning the wrong way round the outward normal), which
 * must be none.  The sphere is ks_sh_sph_wop's, whose seam's parameter
 * curves hold 1e-6: ks_sh_sph's hold only 0.002 r / sqrt 2, and the face
 * mesher turns some triangles along that loose seam inwards. */
#include <ks.h>
#include <math.h>
#include <stdio.h>

/* How far P lies off the unit sphere. */
static double off(const double *P)
{
    return fabs(sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) - 1.0);
}

int main(void)
{
    const double tolerances[2] = {0.01, 0.001};
    double centre[3] = {0.0, 0.0, 0.0};
    int k, err = 0, status = 0;
    ks_shell *sphere;

    ks_init();
    sphere = ks_sh_sph_wop(centre, 1.0, 1e-6, &err);
    if (!sphere || err != 0) {
        printf("could not make the sphere\n");
        return 1;
    }
    for (k = 0; k < 2; ++k) {
        ks_tss_setup *setup = ks_tss_fetch_setup();
        KS_TSS_MESH *mesh = NULL;
        ks_tss_poly *p;
        int i, n, tri = 0, inward = 0, res;
        double worst = 0.0;
        if (!setup) {
            status = 2;
            break;
        }
        ks_tss_setup_subd_crit_ftol(setup, tolerances[k]);
        res = ks_tss_shell(sphere, setup, &mesh);
        if (res != 0 || !mesh) {
            printf("ftol %g: tessellation failed (%d)\n", tolerances[k], res);
            ks_tss_return_mesh(&mesh);
            ks_tss_return_setup(&setup);
            status = 3;
            continue;
        }
        n = ks_tss_mesh_get_num_poly(mesh);
        p = ks_tss_mesh_first_poly(mesh);
        for (i = 0; i < n; ++i, p = ks_tss_mesh_next_poly(p)) {
            const int m = ks_tss_poly_get_num_edge(p);
            ks_tss_edge *e = ks_tss_poly_first_edge(p);
            double C[3] = {0, 0, 0}, N[3] = {0, 0, 0};
            int j, c;
            tri += m == 3;
            for (j = 0; j < m; ++j, e = ks_tss_poly_next_edge(e)) {
                double A[3], B[3], M[3];
                ks_tss_vert_get_xyz(ks_tss_edge_get_vert(e, 0), A);
                ks_tss_vert_get_xyz(ks_tss_edge_get_vert(e, 1), B);
                for (c = 0; c < 3; ++c) {
                    M[c] = 0.5 * (A[c] + B[c]);
                    C[c] += A[c] / m;
                }
                /* the polygon's normal by its vertices' order (Newell) */
                N[0] += (A[1] - B[1]) * (A[2] + B[2]);
                N[1] += (A[2] - B[2]) * (A[0] + B[0]);
                N[2] += (A[0] - B[0]) * (A[1] + B[1]);
                if (off(M) > worst)
                    worst = off(M);
            }
            if (off(C) > worst)
                worst = off(C);
            /* the centre is the origin: outward is along C */
            inward += N[0] * C[0] + N[1] * C[1] + N[2] * C[2] <= 0.0;
        }
        printf("ftol %-6g %6d polygons (%d triangles), %5d vertices, largest deviation %.2e, %d facing inwards\n",
               tolerances[k], n, tri, ks_tss_mesh_get_num_vert(mesh), worst, inward);
        if (!(worst <= tolerances[k]))
            status = 4;
        if (inward)
            status = 5;
        ks_tss_return_mesh(&mesh);
        ks_tss_return_setup(&setup);
    }
    ks_delete((ks_ob **)&sphere);
    ks_cleanup();
    return status;
}
