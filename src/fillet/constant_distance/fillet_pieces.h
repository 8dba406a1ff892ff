/* Records shared by the fillet rail fits: the cross-section record of the
 * circular fit, the piece record of both fits, and the middle-section
 * solver that finds the fillet's cross-section in a cutting plane between
 * the two ends of a piece.  Internal to the fillet fits. */
#ifndef KS_FILLET_FILLET_PIECES_H
#define KS_FILLET_FILLET_PIECES_H

#include "fillet/constant_distance/fillet_header.h"
#include "fillet/rolling_ball/offset_segments.h"

struct ks_surface;

/* One cross-section of the fillet.  Derivatives are taken with respect to
 * a parameter running over [0, 1] along the piece it ends (or unit, in a
 * piece record handed to the middle-section solver). */
struct ks_fil_section {
    double t;         /* parameter label */
    double ref1[2];   /* reference uv on the first surface: the span used */
    double ref2[2];   /* the same on the second */
    double O[3];      /* ball centre */
    double P1[3];     /* contact point on the first surface */
    double P2[3];     /* contact point on the second */
    double uv1[2];    /* parameters of P1 */
    double uv2[2];    /* parameters of P2 */
    double Tc[3];     /* derivative of the centre path */
    double T1[3];     /* derivative of the contact curve on the first surface */
    double T2[3];     /* the same on the second */
    double duv1[2];   /* derivative of uv1 */
    double duv2[2];   /* derivative of uv2 */
};

/* A piece between two cross-sections: index 0 the start values, 1 the
 * middle (the piece's own storage, mid), 2 the end values.  Start and end
 * refer to segment points, section records or a parent piece's middle. */
struct ks_fil_piece {
    int kind[5];      /* centre, rail1, rail2, pcrv1, pcrv2: 1 straight */
    double t0, tm, t1;
    double *O[3], *Tc[3];
    double *P1[3], *P2[3];
    double *T1[3], *T2[3];
    double *uv1[3], *uv2[3];
    double *duv1[3], *duv2[3];
    ks_fil_section mid;
};

/* Points slot `which` (0 start, 2 end) of the piece at a segment point. */
void ks_fil_piece_at_xood(ks_fil_piece *pc, int which, ks_xood *od);
/* Points slot `which` of the piece at a section record's values. */
void ks_fil_piece_at_section(ks_fil_piece *pc, int which, ks_fil_section *s);
/* Points the middle slot at the piece's own storage; kinds 0. */
void ks_fil_piece_init(ks_fil_piece *pc);

/* The cross-section of the fillet in the plane through M with unit normal
 * D, between the piece's start and end: the middle values of pc and its tm.
 * Newton steps that lead further from the solution are retreated (halved)
 * along themselves; an attempt that does not converge or breaks down is
 * tried again from the start estimates at 1/4, 1/8 and 1/16 of the piece.
 * 1 when an attempt converged; -1 when none did but one ran without
 * breaking down (error 3132 at location 1 reported as a warning, *err
 * cleared) and a fallback section was made from that attempt's start
 * estimates; 0 when no section can be found (error 3132 at location 2,
 * *err set). */
int ks_fil_mid_section(ks_fil_header *hdr, ks_fil_piece *pc, const double *M, const double *D,
                       int *err);

/* Point and first partials of a surface at uv; false when it cannot be
 * evaluated or gives values that are not finite. */
bool ks_fil_eval1(struct ks_surface *srf, const double *uv, double *P, double *Su, double *Sv);

#endif
