/* A host program: a boolean result meshed and written as an ASCII STL file,
 * then read back and checked.
 *
 * The solid is the box [0, 2] x [0, 3] x [0, 1] minus the cylinder of radius
 * 0.5 about the vertical line through (1, 1.5): a block with a round hole
 * (built as in solids_from_faces.c, cut as in solid_booleans.c).  It is
 * tessellated with ks_tss_shell at a chordal tolerance ftol = 0.001, written
 * to the STL file named on the command line (default box_with_hole.stl in the
 * current directory) and read back: the file must hold as many triangles as
 * the mesh, every vertex and triangle centre must lie on the solid's
 * boundary within ftol (tested on the solid's implicit form), and the
 * triangles must enclose the solid's volume 6 - pi / 4 within ftol times the
 * area, which also tells that they are oriented outwards.
 *
 * Two things a newcomer meets on the way:
 * - ks_tss_shell refuses (code 1) a shell with a face whose normal is
 *   flipped against its surface (a face's flipnorm flag), because the
 *   triangles take their orientation from the surface.  Booleans leave such
 *   faces (the difference turns the cylinder's faces over by that flag);
 *   ks_sh_no_flipnrm transposes each of them so that its surface's own
 *   normal points the face's way, and the tessellation then succeeds.
 * - The initial grid of iso-parameter lines, from which the subdivision
 *   starts, sets a floor to the triangle count.  The default (5 lines
 *   uniform in parameter each way) is wasted on ruled surfaces such as
 *   planes and cylinders, straight in one direction;
 *   ks_tss_setup_ini_mesh_isoparam(setup, 3, 1, 0, 3, 1, 0) starts from one
 *   cell per knot span instead and lets the tolerance alone refine.  Both
 *   counts are printed. */
#include <ks.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#define FTOL 0.001

/* The solid's boundary as an implicit function: the largest of the box's
 * signed distance and the negated signed distance of the (infinite)
 * cylinder; zero on the boundary, negative inside. */
static double solid_sd(const double *P)
{
    double box = -P[0], hole;
    box = fmax(box, P[0] - 2.0);
    box = fmax(box, -P[1]);
    box = fmax(box, P[1] - 3.0);
    box = fmax(box, -P[2]);
    box = fmax(box, P[2] - 1.0);
    hole = 0.5 - hypot(P[0] - 1.0, P[1] - 1.5);
    return fmax(box, hole);
}

/* ---- the solid, as in solids_from_faces.c ---- */

static ks_shell *join_faces(ks_ob **faces, int n)
{
    ks_shell *shell = NULL;
    int i = 1, code = Ks_join_face_sh(faces[1], faces[0], &shell);
    while (code == 0 && ++i < n)
        code = Ks_join_face_sh(faces[i], (ks_ob *)shell, &shell);
    if (code == 0 && shell->outer == -1)
        ks_sh_flipnrm(shell);
    if (code != 0 || shell->outer != 1)
        ks_delete((ks_ob **)&shell);
    return shell;
}

static ks_shell *make_box(double a, double b, double c)
{
    const double P[8][3] = {{0, 0, 0}, {a, 0, 0}, {a, b, 0}, {0, b, 0},
                            {0, 0, c}, {a, 0, c}, {a, b, c}, {0, b, c}};
    const int corner[6][4] = {{0, 1, 2, 3}, {0, 1, 5, 4}, {1, 2, 6, 5},
                              {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}};
    ks_ob *faces[6] = {NULL};
    ks_shell *box = NULL;
    int i, ok = 1;
    for (i = 0; i < 6; ++i) {
        ks_surface *srf = NULL;
        ok &= Ks_constr_srf_4pt(P[corner[i][0]], P[corner[i][1]], P[corner[i][2]],
                                P[corner[i][3]], &srf) == 0;
        faces[i] = srf;
    }
    if (ok)
        box = join_faces(faces, 6);
    for (i = 0; i < 6; ++i)
        ks_delete(&faces[i]);
    return box;
}

/* The discs' circles start where the lateral surface's seam does. */
static ks_shell *make_cylinder(double x, double y, double z0, double r, double h)
{
    const double pi = 4.0 * atan(1.0);
    const double N[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    ks_ob *faces[3] = {NULL};
    ks_shell *cyl = NULL;
    int k, ok = 1;
    for (k = 0; k < 2; ++k) {
        const double Z[3] = {x, y, z0 + k * h}, Pref[3] = {x + 1.0, y, z0 + k * h};
        ks_curve *circle = ks_crv_carc_ang(Z, N, r, Pref, 0.0, 2.0 * pi, 3);
        ok &= circle != NULL;
        if (circle && k == 0)
            ok &= Ks_constr_srf_tabcyl(circle, N, h, &faces[0]) == 0;
        faces[1 + k] = circle ? ks_face_planar_crv(&circle, Z, N, X, Y) : NULL;
        ok &= faces[1 + k] != NULL;
        ks_delete((ks_ob **)&circle);
    }
    if (ok)
        cyl = join_faces(faces, 3);
    for (k = 0; k < 3; ++k)
        ks_delete(&faces[k]);
    return cyl;
}

/* The box minus the cylinder (the kernel's boolean consumes its operands;
 * their empty shells are deleted here). */
static ks_shell *make_solid(void)
{
    ks_shell *box = make_box(2.0, 3.0, 1.0), *cyl = make_cylinder(1.0, 1.5, -0.5, 0.5, 2.0);
    ks_shell *r = NULL;
    int err = 0;
    if (box && cyl)
        r = ks_sh_diff(box, cyl, 1e-6, &err);
    ks_delete((ks_ob **)&box);
    ks_delete((ks_ob **)&cyl);
    return r;
}

/* ---- meshing ---- */

/* Tessellates the shell at FTOL; iso_per_span set starts from one cell per
 * knot span instead of the default grid.  The mesh, or null. */
static KS_TSS_MESH *mesh_shell(ks_shell *s, int iso_per_span, int *code)
{
    /* a setup holds every parameter of a tessellation, with defaults */
    ks_tss_setup *setup = ks_tss_fetch_setup();
    KS_TSS_MESH *mesh = NULL;
    if (!setup) {
        *code = -1;
        return NULL;
    }
    /* the largest distance between the triangles and the surfaces */
    ks_tss_setup_subd_crit_ftol(setup, FTOL);
    /* (u type, u count, u spacing, v type, v count, v spacing): type 3 =
     * a count (here 1) of cells per knot span */
    if (iso_per_span)
        ks_tss_setup_ini_mesh_isoparam(setup, 3, 1, 0.0, 3, 1, 0.0);
    /* every face meshed, the face meshes stitched along shared edges */
    *code = ks_tss_shell(s, setup, &mesh);
    ks_tss_return_setup(&setup);
    if (*code != 0 && mesh)
        ks_tss_return_mesh(&mesh);
    return mesh;
}

/* The number of the mesh's polygons that are triangles. */
static int triangles(KS_TSS_MESH *mesh)
{
    int i, n = ks_tss_mesh_get_num_poly(mesh), count = 0;
    ks_tss_poly *p = ks_tss_mesh_first_poly(mesh);
    for (i = 0; i < n; ++i, p = ks_tss_mesh_next_poly(p))
        count += ks_tss_poly_get_num_edge(p) == 3;
    return count;
}

/* ---- STL out and back ---- */

/* Writes the mesh's triangles as ASCII STL from the mesh arrays
 * (ks_tss_vlist: the vertices, and per polygon its first entry and edge
 * count in the list of edge start vertices).  The triangles' vertex order,
 * counter-clockwise seen from outside, gives the facet normal.  The number
 * of triangles written, -1 on failure. */
static int write_stl(const char *path, ks_shell *s, KS_TSS_MESH *mesh)
{
    int nv = 0, np = 0, ne = 0, *start = NULL, *count = NULL, *ev = NULL, i, k, written = 0;
    ks_tss_vert **verts = NULL;
    double *u = NULL, *v = NULL;
    FILE *fp;
    if (ks_tss_vlist((ks_ob *)s, mesh, &nv, &verts, &np, &start, &count, &ne, &ev, &u, &v, 0) != 0)
        return -1;
    fp = fopen(path, "w");
    if (fp) {
        fprintf(fp, "solid box_with_hole\n");
        for (i = 0; i < np; ++i) {
            double P[3][3], n[3], len;
            if (count[i] != 3) /* output type 0 refines every polygon to triangles */
                continue;
            for (k = 0; k < 3; ++k)
                ks_tss_vert_get_xyz(verts[ev[start[i] + k]], P[k]);
            n[0] = (P[1][1] - P[0][1]) * (P[2][2] - P[0][2]) - (P[1][2] - P[0][2]) * (P[2][1] - P[0][1]);
            n[1] = (P[1][2] - P[0][2]) * (P[2][0] - P[0][0]) - (P[1][0] - P[0][0]) * (P[2][2] - P[0][2]);
            n[2] = (P[1][0] - P[0][0]) * (P[2][1] - P[0][1]) - (P[1][1] - P[0][1]) * (P[2][0] - P[0][0]);
            len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len > 0.0)
                for (k = 0; k < 3; ++k)
                    n[k] /= len;
            fprintf(fp, "  facet normal %.9g %.9g %.9g\n    outer loop\n", n[0], n[1], n[2]);
            for (k = 0; k < 3; ++k)
                fprintf(fp, "      vertex %.12g %.12g %.12g\n", P[k][0], P[k][1], P[k][2]);
            fprintf(fp, "    endloop\n  endfacet\n");
            ++written;
        }
        fprintf(fp, "endsolid box_with_hole\n");
        if (fclose(fp) != 0)
            written = -1;
    } else {
        written = -1;
    }
    ks_tss_vlist_dealloc(nv, &verts, np, &start, &count, ne, &ev, &u, &v);
    return written;
}

/* Reads the STL file back: the triangle count, the largest |implicit
 * value| over the vertices and triangle centres, and the volume the
 * triangles enclose (sum of the signed tetrahedra from the origin).  0 when
 * the file reads as well-formed triangles. */
static int read_stl(const char *path, int *triangles, double *worst, double *volume)
{
    char line[256];
    double P[3][3];
    int k = 0, bad = 0;
    FILE *fp = fopen(path, "r");
    if (!fp)
        return -1;
    *triangles = 0;
    *worst = 0.0;
    *volume = 0.0;
    while (fgets(line, sizeof line, fp)) {
        double x, y, z;
        if (sscanf(line, " vertex %lf %lf %lf", &x, &y, &z) == 3) {
            if (k == 3) {
                bad = 1;
                break;
            }
            P[k][0] = x;
            P[k][1] = y;
            P[k][2] = z;
            *worst = fmax(*worst, fabs(solid_sd(P[k])));
            ++k;
        } else if (strstr(line, "endloop")) {
            double C[3];
            int c;
            if (k != 3) {
                bad = 1;
                break;
            }
            for (c = 0; c < 3; ++c)
                C[c] = (P[0][c] + P[1][c] + P[2][c]) / 3.0;
            *worst = fmax(*worst, fabs(solid_sd(C)));
            *volume += (P[0][0] * (P[1][1] * P[2][2] - P[1][2] * P[2][1]) -
                        P[0][1] * (P[1][0] * P[2][2] - P[1][2] * P[2][0]) +
                        P[0][2] * (P[1][0] * P[2][1] - P[1][1] * P[2][0])) / 6.0;
            ++*triangles;
            k = 0;
        }
    }
    fclose(fp);
    return bad;
}

int main(int argc, char **argv)
{
    const double pi = 4.0 * atan(1.0);
    /* volume and surface area of the block with the hole */
    const double volume = 6.0 - pi / 4.0;
    const double area = 2.0 * (6.0 - pi * 0.25) + 2.0 * (2.0 + 3.0) + 2.0 * pi * 0.5;
    const char *path = argc > 1 ? argv[1] : "box_with_hole.stl";
    int status = 0, code, k, tri[2] = {0, 0};
    KS_TSS_MESH *mesh = NULL;
    ks_shell *solid;

    ks_init();
    solid = make_solid();
    if (!solid) {
        printf("could not make the solid\n");
        ks_cleanup();
        return 1;
    }

    mesh = mesh_shell(solid, 0, &code);
    if (code == 1) {
        printf("ks_tss_shell: a face has flipped normals (code 1); ks_sh_no_flipnrm mends it\n");
        ks_sh_no_flipnrm(solid);
        mesh = mesh_shell(solid, 0, &code);
    }
    for (k = 0; k < 2 && status == 0; ++k) {
        if (k == 1)
            mesh = mesh_shell(solid, 1, &code);
        if (!mesh) {
            printf("tessellation failed (code %d)\n", code);
            status = 2;
            break;
        }
        tri[k] = ks_tss_mesh_get_num_poly(mesh);
        printf("%-30s %5d polygons (%d triangles), %5d vertices\n",
               k ? "initial grid: 1 cell per span" : "initial grid: default 5 x 5", tri[k],
               triangles(mesh), ks_tss_mesh_get_num_vert(mesh));
        if (k == 1) {
            /* The stitched mesh is closed: every edge is held by two
             * triangles (the mesh counts each side as one edge record), and
             * a closed surface around one hole has Euler characteristic
             * V - E + F = 0. */
            const int euler = ks_tss_mesh_get_num_vert(mesh) - ks_tss_mesh_get_num_edge(mesh) / 2 + tri[k];
            /* write the coarser mesh, read it back and check it */
            int n = write_stl(path, solid, mesh), back = 0;
            printf("Euler characteristic %d (exact 0)\n", euler);
            if (euler != 0)
                status = 6;
            double worst = 0.0, v = 0.0;
            if (n != tri[k] || read_stl(path, &back, &worst, &v) != 0 || back != n) {
                printf("%s: wrote %d triangles of %d, read back %d\n", path, n, tri[k], back);
                status = 3;
            } else {
                printf("%s: %d triangles read back; largest distance off the solid %.2e (ftol %g)\n",
                       path, back, worst, FTOL);
                printf("volume enclosed by the triangles %.6f (exact %.6f, allowed deviation %.3f)\n", v,
                       volume, FTOL * area);
                if (!(worst <= FTOL) || !(fabs(v - volume) <= FTOL * area))
                    status = 4;
            }
        }
        ks_tss_return_mesh(&mesh);
    }
    if (status == 0 && !(tri[1] < tri[0]))
        status = 5; /* the per-span grid should need fewer triangles */
    ks_delete((ks_ob **)&solid);
    ks_cleanup();
    return status;
}
