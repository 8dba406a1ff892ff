/* A host program: two closed solids built face by face and measured.
 *
 * A box is made of six planar patches, a cylinder of its lateral surface and
 * two planar discs.  The faces are joined one at a time into a shell with
 * Ks_join_face_sh, which twins the edges a new face shares with the shell;
 * once every edge has its twin the shell is closed and encloses a volume.
 * The volume is measured through the face integrals (the divergence
 * theorem: the flux of P - O through the closed surface is three times the
 * volume) and compared with the exact one: 2 x 3 x 1 = 6 for the box and
 * pi r^2 h for the cylinder of radius 0.5 and height 2.  Both are exact in
 * the geometry (planes, and circles as rational quadratic splines), so the
 * figures must agree to the integration tolerance: 1e-8 relative. */
#include <ks.h>
#include <math.h>
#include <stdio.h>

/* The volume of a closed shell: the flux of (P - O) through its faces over
 * three.  ks_integ_face integrates a function of the surface parameters
 * over the trimmed region of one face; ks_vol_srf_fn is the integrand
 * (S - P0) . (Su x Sv), and orient = 1 makes a face whose normal is flipped
 * against its surface count with the face's own normal.  Each face answers
 * 0 when its error estimate meets the tolerances, 1 when it does not (the
 * value and the estimate are written all the same) and 2 when the host's
 * progress hook stopped it: a 1 is not a failure in itself, so the
 * estimates are summed and judged against what the figure is for, here
 * 1e-8 of the volume (NAN when they exceed it, or a face was stopped).  O
 * is the centre of the shell's box: about a point far from the solid the
 * faces' fluxes are large and cancel one another, and every face must be
 * integrated that much more finely for the same volume. */
static double shell_volume(ks_shell *s)
{
    ks_face *f = s->face0;
    ks_mmbox *box = ks_box((ks_ob *)s);
    double sum = 0.0, err = 0.0;
    int k;
    if (!f || !box)
        return NAN;
    do {
        ks_vol_srf_data d;
        double v = 0.0, e = 0.0;
        d.srf = f->srf;
        for (k = 0; k < 3; ++k)
            d.P0[k] = 0.5 * (box->min[k] + box->max[k]);
        if (ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, 1e-9, 1e-9, 1, &v, &e) == 2)
            return NAN;
        sum += v;
        err += e;
        f = f->next;
    } while (f && f != s->face0);
    return err <= 1e-8 * fabs(sum) ? sum / 3.0 : NAN;
}

/* A closed shell from n faces (anything Ks_join_face_sh accepts: surfaces
 * or faces).  The first face is joined to the second, which becomes a shell;
 * every further face is joined into that shell in place (the result pointer
 * already holds the shell, which Ks_join_face_sh then replaces by the new
 * one).  Each face must share at least one edge with the faces before it.
 * The join copies the faces: the caller keeps and frees them.  The joins
 * turn a face over where it only fits the other way round, so the faces'
 * normals agree, but they may all point inwards: the shell's outer flag
 * says which (1 outwards, -1 inwards), and ks_sh_flipnrm turns an inward
 * shell over.  Null when a join fails or the shell is not closed. */
static ks_shell *join_faces(ks_ob **faces, int n)
{
    ks_shell *shell = NULL;
    int i = 1, code = Ks_join_face_sh(faces[1], faces[0], &shell);
    while (code == 0 && ++i < n)
        code = Ks_join_face_sh(faces[i], (ks_ob *)shell, &shell);
    if (code != 0) {
        printf("  join of face %d failed (code %d)\n", i, code);
        ks_delete((ks_ob **)&shell);
        return NULL;
    }
    if (shell->outer == -1)
        ks_sh_flipnrm(shell);
    if (shell->outer != 1) {
        printf("  the faces do not close (outer flag %d)\n", shell->outer);
        ks_delete((ks_ob **)&shell);
        return NULL;
    }
    return shell;
}

/* The box [0, a] x [0, b] x [0, c] from six planar patches.  Ks_constr_srf_4pt
 * takes four corners in order around the patch; the order (and so the
 * patch's normal) does not matter here, since the join orients the faces. */
static ks_shell *make_box(double a, double b, double c)
{
    const double P[8][3] = {{0, 0, 0}, {a, 0, 0}, {a, b, 0}, {0, b, 0},
                            {0, 0, c}, {a, 0, c}, {a, b, c}, {0, b, c}};
    /* bottom, front, right, back, left, top: each meets those before it */
    const int corner[6][4] = {{0, 1, 2, 3}, {0, 1, 5, 4}, {1, 2, 6, 5},
                              {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}};
    ks_ob *faces[6] = {NULL};
    ks_shell *box = NULL;
    int i, ok = 1;
    for (i = 0; i < 6; ++i) {
        ks_surface *srf = NULL;
        if (Ks_constr_srf_4pt(P[corner[i][0]], P[corner[i][1]], P[corner[i][2]], P[corner[i][3]],
                              &srf) != 0)
            ok = 0;
        faces[i] = srf;
    }
    if (ok)
        box = join_faces(faces, 6);
    for (i = 0; i < 6; ++i)
        ks_delete(&faces[i]);
    return box;
}

/* The cylinder of radius r about the z axis through (x, y), from z = 0 to
 * z = h: the circle at the bottom swept up by h (Ks_constr_srf_tabcyl) makes
 * the lateral surface, and the circle at each end bounds a planar disc
 * (ks_face_planar_crv).
 *
 * The lateral surface's bottom and top edges are the circle from the point
 * where its seam lies (where the circle starts) once round.  A disc's circle
 * may start anywhere: where it starts elsewhere, the join cuts it at the
 * seam's end so that the pieces twin the lateral surface's whole edge.  Here
 * all three circles are made by ks_crv_carc_ang with the same start
 * direction Pref - Z and the same angles 0 to 2 pi. */
static ks_shell *make_cylinder(double x, double y, double r, double h)
{
    const double pi = 4.0 * atan(1.0);
    const double N[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, up[3] = {0, 0, 1};
    ks_ob *faces[3] = {NULL};
    ks_shell *cyl = NULL;
    int k, ok = 1;
    for (k = 0; k < 2; ++k) {
        /* Z the centre, Pref the point the circle starts towards */
        const double Z[3] = {x, y, k * h}, Pref[3] = {x + 1.0, y, k * h};
        ks_curve *circle = ks_crv_carc_ang(Z, N, r, Pref, 0.0, 2.0 * pi, 3);
        ks_face *disc;
        if (!circle) {
            ok = 0;
            continue;
        }
        if (k == 0) {
            /* the lateral surface: the bottom circle moved along the unit
             * direction up by the length h; the circle is not changed */
            if (Ks_constr_srf_tabcyl(circle, up, h, &faces[0]) != 0)
                ok = 0;
        }
        /* the disc on the plane Z + u X + v Y with normal N; the face takes
         * the circle over (and nulls the pointer) when it succeeds */
        disc = ks_face_planar_crv(&circle, Z, N, X, Y);
        if (!disc)
            ok = 0;
        faces[1 + k] = disc;
        ks_delete((ks_ob **)&circle);
    }
    if (ok)
        cyl = join_faces(faces, 3);
    for (k = 0; k < 3; ++k)
        ks_delete(&faces[k]);
    return cyl;
}

/* Prints the solid's figures; 0 when its volume is the exact one. */
static int report(const char *what, ks_shell *s, double exact)
{
    int faces = 0, check;
    ks_face *f;
    double v;
    if (!s) {
        printf("%-8s could not be made\n", what);
        return 1;
    }
    f = s->face0;
    do {
        ++faces;
        f = f->next;
    } while (f && f != s->face0);
    check = ks_check(s); /* 0: a sound object */
    v = shell_volume(s);
    printf("%-8s %d faces, check %d, volume %.10f (exact %.10f, relative error %.1e)\n", what,
           faces, check, v, exact, fabs(v - exact) / exact);
    return check != 0 || !(fabs(v - exact) <= 1e-8 * exact);
}

int main(void)
{
    const double pi = 4.0 * atan(1.0);
    int status = 0;
    ks_shell *box, *cyl;

    ks_init();
    box = make_box(2.0, 3.0, 1.0);
    cyl = make_cylinder(1.0, 1.5, 0.5, 2.0);
    status |= report("box", box, 6.0);
    status |= report("cylinder", cyl, pi * 0.25 * 2.0) << 1;
    ks_delete((ks_ob **)&box);
    ks_delete((ks_ob **)&cyl);
    ks_cleanup();
    return status;
}
