/* A host program: an IGES file read, its objects listed by class, measured
 * and meshed.
 *
 * Usage: example_iges_import FILE.igs (the test passes
 * examples/data/curves_and_surfaces.igs).  That file holds a line from
 * (0, 0, 0) to (3, 4, 0), a full circle of radius 2, a quarter circle of
 * radius 1 (a rational B-spline), a plane 10 x 10 and a quarter cylinder of
 * radius 2 and height 3 (B-spline surfaces), and the plane trimmed to the
 * triangle (1, 1), (9, 1), (1, 7) (a trimmed surface): lengths 5, 4 pi and
 * pi / 2, areas 100, 3 pi and 24.  The program checks each figure against
 * these, and every surface's and face's mesh against its area.
 *
 * Ks_read_iges answers the number of objects it imported: 1 gives the
 * object itself, 2 or more a KS_LIST owning them all (entities used only
 * as parts of others, such as the trimming curves, are not among them). */
#include <ks.h>
#include <math.h>
#include <stdio.h>

/* The reader's diagnostics (each entity left out with the reason, and a
 * summary of the read: entities read, left out, faces made) go to a log
 * sink, empty by default; this one indents them under the program's own
 * lines. */
static int iges_log(const char *text)
{
    const char *c;
    printf("    | ");
    for (c = text; *c; ++c)
        if (*c != '\n')
            putchar(*c);
        else if (c[1])
            printf("\n    | ");
    putchar('\n');
    return 0;
}

/* The area of a mesh: the sum of its triangles' (or polygons' fan) areas. */
static double mesh_area(KS_TSS_MESH *mesh)
{
    int i, n = ks_tss_mesh_get_num_poly(mesh);
    ks_tss_poly *p = ks_tss_mesh_first_poly(mesh);
    double sum = 0.0;
    for (i = 0; i < n; ++i, p = ks_tss_mesh_next_poly(p)) {
        const int m = ks_tss_poly_get_num_edge(p);
        ks_tss_edge *e = ks_tss_poly_first_edge(p);
        double A[3], B[3], C[3];
        int j;
        ks_tss_vert_get_xyz(ks_tss_edge_get_vert(e, 0), A);
        for (j = 1, e = ks_tss_poly_next_edge(e); j < m - 1; ++j, e = ks_tss_poly_next_edge(e)) {
            double u[3], v[3];
            int c;
            ks_tss_vert_get_xyz(ks_tss_edge_get_vert(e, 0), B);
            ks_tss_vert_get_xyz(ks_tss_edge_get_vert(e, 1), C);
            for (c = 0; c < 3; ++c) {
                u[c] = B[c] - A[c];
                v[c] = C[c] - A[c];
            }
            sum += 0.5 * sqrt(pow(u[1] * v[2] - u[2] * v[1], 2) + pow(u[2] * v[0] - u[0] * v[2], 2) +
                              pow(u[0] * v[1] - u[1] * v[0], 2));
        }
    }
    return sum;
}

/* Meshes a surface or face at a chordal tolerance of 0.001 (ks_tss_face);
 * prints the triangle count and the mesh's area against the exact one.  0
 * when the mesh's area is within 0.1 % of it (the chords cut a little off a
 * curved surface). */
static int mesh_and_check(ks_ob *ob, double exact)
{
    ks_tss_setup *setup = ks_tss_fetch_setup();
    KS_TSS_MESH *mesh = NULL;
    int code, bad = 1;
    if (!setup)
        return 1;
    ks_tss_setup_subd_crit_ftol(setup, 0.001);
    code = ks_tss_face(ob, setup, &mesh);
    if (code == 0 && mesh) {
        const double a = mesh_area(mesh);
        printf("      mesh: %d triangles, area %.6f (%.1e off)\n", ks_tss_mesh_get_num_poly(mesh), a,
               fabs(a - exact) / exact);
        bad = !(fabs(a - exact) <= 1e-3 * exact);
    } else {
        printf("      mesh: failed (code %d)\n", code);
    }
    ks_tss_return_mesh(&mesh);
    ks_tss_return_setup(&setup);
    return bad;
}

int main(int argc, char **argv)
{
    const double pi = 4.0 * atan(1.0);
    /* the file's objects in its order: lengths of the curves, areas of the
     * surfaces and of the face */
    const double exact[6] = {5.0, 4.0 * pi, pi / 2.0, 100.0, 3.0 * pi, 24.0};
    ks_ob *result = NULL;
    ks_list_link *link;
    FILE *fp;
    int n, k = 0, status = 0;

    if (argc < 2) {
        printf("usage: %s FILE.igs\n", argv[0]);
        return 1;
    }
    ks_init();
    fp = fopen(argv[1], "r");
    if (!fp) {
        printf("cannot open %s\n", argv[1]);
        ks_cleanup();
        return 1;
    }
    ks_iges_set_log(iges_log); /* switch the reader's log on */
    n = Ks_read_iges(fp, &result);
    ks_iges_set_log(NULL); /* and off again */
    fclose(fp);
    printf("%s: %d objects\n", argv[1], n);
    if (n != 6 || ks_id_object(result) != KS_LIST_ID) {
        printf("expected 6 objects in a list\n");
        ks_delete(&result);
        ks_cleanup();
        return 2;
    }

    /* The list's members form a ring of links starting at link0. */
    link = ((ks_list *)result)->link0;
    do {
        ks_ob *ob = link->ob;
        const ks_class_id id = ks_id_object(ob);
        double value = NAN, err = 0.0;
        int count = 0, bad;
        printf("  %d: %-8s", k + 1, ks_name(id));
        if (id == KS_SPLINE_ID || id == KS_CURVE_ID) {
            /* arc length (count: spans that did not converge) */
            value = id == KS_SPLINE_ID ? ks_len_bs((ks_spline *)ob, 1e-9, &count)
                                       : ks_len_crv((ks_curve *)ob, 1e-9, &count);
            printf(" length %.9f", value);
        } else if (id == KS_SURFACE_ID) {
            /* the area of the whole surface, to an absolute 1e-9 */
            count = ks_area_srf((ks_surface *)ob, 1e-9, &value);
            printf(" area   %.9f", value);
        } else if (id == KS_FACE_ID) {
            /* the area of the trimmed region only */
            count = ks_mp_area_fac((ks_face *)ob, 1e-9, 1e-10, &value, &err);
            printf(" area   %.9f", value);
        }
        /* Lengths are measured to at least the kernel's distance
         * tolerance (1e-6 at the default object tolerance 0.001), areas to
         * the tolerance asked. */
        bad = k >= 6 || count != 0 ||
              !(fabs(value - exact[k]) <= (id == KS_SPLINE_ID || id == KS_CURVE_ID ? 1e-6 : 1e-8 * exact[k]));
        printf(" (exact %.9f)%s\n", k < 6 ? exact[k] : NAN, bad ? "  WRONG" : "");
        if (!bad && (id == KS_SURFACE_ID || id == KS_FACE_ID))
            bad = mesh_and_check(ob, exact[k]);
        if (bad)
            status = 3;
        ++k;
        link = link->next;
    } while (link && link != ((ks_list *)result)->link0);

    ks_delete(&result); /* the list owns its members: they go with it */
    ks_cleanup();
    return status;
}
