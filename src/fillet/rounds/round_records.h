/* Records of round preparation: for a shell whose sharp edges are to be
 * rounded, the visual edges (tangent-continuous chains of sharp trimming
 * edges of one kind), the faces on their two sides and the blend definition
 * holding the cross-section profiles placed along each of them.
 *
 * Every record but the header is a member of a circular doubly linked ring
 * (first fields next and prev; a lone record points to itself).  A ring is
 * named by its head pointer; its owner keeps the count.  All records go
 * through the memory hooks.  The shell, its faces and its trimming edges are
 * never owned by these records.
 *
 * Builders answer null, having linked and kept nothing, when memory runs out
 * (or, for the oriented trimming edge, when the edge has no 3-D curve).
 * Destructors take the address of the caller's pointer and null it; they do
 * not unlink their record from a ring (the loop destructors do). */
#ifndef KS_FILLET_ROUND_RECORDS_H
#define KS_FILLET_ROUND_RECORDS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_shell;
struct ks_face;
struct ks_tedge;
struct ks_curve;
struct ks_spline;
struct ks_tedl;

/* Blend-face data: an owned object and two owned rings of new trimming
 * edges (freed with ks_db_tedl). */
typedef struct al_rnd_bl_ftd {
    ks_ob *obj;
    struct ks_tedl *tedl0;
    struct ks_tedl *tedl1;
} al_rnd_bl_ftd;

/* A corner; its blend-face data is owned. */
typedef struct al_rnd_corner {
    struct al_rnd_corner *next, *prev;
    al_rnd_bl_ftd *bl_ftd;
} al_rnd_corner;

/* One cross-section profile of a blend definition. */
typedef struct al_rnd_profil {
    struct al_rnd_profil *next, *prev;
    double t;             /* parameter on the visual edge */
    double P[3];          /* point of the visual edge at t */
    double T[3];          /* unit tangent of the visual edge at t */
    double val0, val1;    /* radii (radius profiles) or distances (distance profiles) */
    ks_ob *sect;          /* section curve from contact to contact, or null; owned */
    struct ks_face *face0; /* face of side 0 touched */
    double uv0[2];
    double duv0[2];       /* uv direction of the section at that contact */
    struct ks_face *face1; /* face of side 1 touched */
    double uv1[2];
    double duv1[2];
    double N[3];          /* normal of the section plane (equal to T) */
} al_rnd_profil;

/* The blend definition of a visual edge. */
typedef struct al_rnd_bl_def {
    int prof_kind;      /* non-zero radius profiles, 0 distance profiles */
    int varying;        /* 0 constant, 1 the profiles differ along the edge */
    double t0, t1;      /* the visual edge's range at creation */
    double spare[2];    /* zero */
    ks_ob *obj0, *obj1; /* owned slots, null as built */
    int n_prof;
    al_rnd_profil *prof; /* sorted by rising t from the head */
    int sect_type;       /* 0 straight line, 1 cubic Bezier with end directions, else none */
} al_rnd_bl_def;

/* One face beside a visual edge. */
typedef struct al_rnd_vise_f {
    struct al_rnd_vise_f *next, *prev;
    struct ks_face *face; /* not owned */
} al_rnd_vise_f;

/* One trimming edge of a visual edge, oriented along it. */
typedef struct al_rnd_ori_te {
    struct al_rnd_ori_te *next, *prev;
    struct ks_tedge *te;      /* the shell's trimming edge; not owned */
    int ori;                  /* +1 when te's revedge equals its face's flipnorm, else -1 */
    struct ks_curve *crv;     /* copy of the 3-D edge curve; owned */
    struct ks_curve *pcrv;    /* copy of te's parameter-space curve; owned */
    struct ks_curve *pcrv_tw; /* copy of the twin's, null without a twin; owned */
    double t0, t1;            /* the piece's range along the visual edge */
} al_rnd_ori_te;

/* One visual edge. */
typedef struct al_rnd_vis_ed {
    struct al_rnd_vis_ed *next, *prev;
    int kind;               /* 1 concave, 2 convex, 0 naked (no twin) */
    void *end0, *end1;      /* per-end slots, null as built */
    struct ks_spline *bs;   /* the whole edge as one spline on [t0, t1]; owned */
    double t0, t1;
    int n_ori_te;
    al_rnd_ori_te *ori_te;  /* in order along the edge */
    int n_face0;
    al_rnd_vise_f *face0;   /* faces on side 0 */
    int n_face1;
    al_rnd_vise_f *face1;   /* faces on side 1 */
    al_rnd_bl_def *bl_def;  /* null until a profile kind is set */
    al_rnd_bl_ftd *bl_ftd;  /* null as built */
} al_rnd_vis_ed;

/* The round header of one shell. */
typedef struct al_rnd_rnd_h {
    struct ks_shell *shell; /* not owned */
    int n_vis_ed;
    int n_corner;
    al_rnd_vis_ed *vis_ed;
    al_rnd_corner *corner;
    ks_ob *obj0, *obj1; /* owned slots, null as built */
    double tol;         /* the fitting tolerance given at creation */
    double tol2;        /* a second tolerance kept for the host */
} al_rnd_rnd_h;

/* ------------------------------------------------------------- builders */

/* A header for shell with both counts 0, empty rings and null slots. */
KS_API al_rnd_rnd_h *al_rnd_bld_rnd_h(struct ks_shell *shell, double tol, double tol2);

/* A visual edge of the given kind whose only oriented trimming edge is ori
 * (count 1), bs one spline copy of ori's crv and the range ori's.  Inserted
 * just before pos (at the tail when pos is the head), else a ring of its
 * own.  Null for a null ori or one without a curve. */
KS_API al_rnd_vis_ed *al_rnd_bld_vis_ed(al_rnd_vis_ed *pos, int kind, al_rnd_ori_te *ori);

/* An oriented trimming edge for te, inserted before pos or alone: copies of
 * the 3-D curve, of te's parameter-space curve (reversed on a reversed edge)
 * and of the twin's (likewise); ori as documented above, all three copies
 * reversed for -1; then all three mapped onto [0, L], L the curve's length
 * (measured to max(KS_tol_dist, 0.01 box diagonal); the domain width when
 * a span's length does not converge).  Null for a null te, one without a
 * 3-D curve, or a curve of no length. */
KS_API al_rnd_ori_te *al_rnd_bld_ori_te(al_rnd_ori_te *pos, struct ks_tedge *te);

/* Adds face to ve's side ring (0: face0, otherwise face1) at the tail and
 * raises the side's count; when the face is already there its cell is
 * answered and nothing changes. */
KS_API al_rnd_vise_f *al_rnd_bld_vise_f(al_rnd_vis_ed *ve, struct ks_face *face, int side);

/* A blend definition with ve's range, no profiles and zero or null
 * elsewhere (not stored in ve). */
KS_API al_rnd_bl_def *al_rnd_bld_bl_def(al_rnd_vis_ed *ve, int prof_kind, int varying,
                                        int sect_type);

/* A profile of def taking over sect.  With pos it is inserted just before
 * pos and n_prof rises; when pos is the head and t is below the head's t it
 * becomes the head.  Without pos it forms the ring alone (n_prof 1).  On
 * null the caller keeps sect. */
KS_API al_rnd_profil *al_rnd_bld_profil(al_rnd_profil *pos, al_rnd_bl_def *def, double t,
                                        const double *P, const double *T, double val0,
                                        double val1, ks_ob *sect, struct ks_face *face0,
                                        const double *uv0, const double *duv0,
                                        struct ks_face *face1, const double *uv1,
                                        const double *duv1, const double *N);

/* ------------------------------------------------------- ring extraction */

/* Each takes rec out of the ring named by *head.  A head alone in its ring
 * nulls *head and is answered.  Otherwise the head moves on when rec is the
 * head, rec is unlinked (its neighbours joined), self-linked, and its former
 * predecessor is answered.  Counts are not touched. */
KS_API al_rnd_vis_ed *al_rnd_vis_ed_extract_from_loop(al_rnd_vis_ed *rec, al_rnd_vis_ed **head);
KS_API al_rnd_corner *al_rnd_corner_extract_from_loop(al_rnd_corner *rec, al_rnd_corner **head);
KS_API al_rnd_ori_te *al_rnd_ori_te_extract_from_loop(al_rnd_ori_te *rec, al_rnd_ori_te **head);
KS_API al_rnd_vise_f *al_rnd_vise_f_extract_from_loop(al_rnd_vise_f *rec, al_rnd_vise_f **head);
KS_API al_rnd_profil *al_rnd_profil_extract_from_loop(al_rnd_profil *rec, al_rnd_profil **head);

/* ----------------------------------------------------------- destructors */

/* The visual-edge ring when n_vis_ed is non-zero, the corner ring when
 * n_corner is non-zero, obj0 and obj1; never the shell. */
KS_API void al_rnd_dbl_rnd_h(al_rnd_rnd_h **hdr);
/* bs, the ori_te ring when n_ori_te is non-zero, both face rings, bl_def and
 * bl_ftd; never the trimming edges or faces. */
KS_API void al_rnd_dbl_vis_ed(al_rnd_vis_ed **ve);
/* Its three curve copies; never the trimming edge. */
KS_API void al_rnd_dbl_ori_te(al_rnd_ori_te **ote);
/* The cell only. */
KS_API void al_rnd_dbl_vise_f(al_rnd_vise_f **vf);
/* obj0, obj1 and the profile ring. */
KS_API void al_rnd_dbl_bl_def(al_rnd_bl_def **def);
/* sect when set. */
KS_API void al_rnd_dbl_profil(al_rnd_profil **prof);
/* Its blend-face data when set. */
KS_API void al_rnd_dbl_corner(al_rnd_corner **corner);
/* Its object, then both trimming-edge rings. */
KS_API void al_rnd_dbl_bl_ftd(al_rnd_bl_ftd **ftd);

/* Each frees the whole ring named by *head, record by record, and nulls
 * *head. */
KS_API void al_rnd_dbl_vis_ed_loop(al_rnd_vis_ed **head);
KS_API void al_rnd_dbl_ori_te_loop(al_rnd_ori_te **head);
KS_API void al_rnd_dbl_vise_f_loop(al_rnd_vise_f **head);
KS_API void al_rnd_dbl_profil_loop(al_rnd_profil **head);
KS_API void al_rnd_dbl_corner_loop(al_rnd_corner **head);

KS_END_DECLS

#endif
