/* Intersection pieces collected by the closed-form builders before they
 * become new trimming edges: a singly linked list of pieces, merging of
 * pieces that continue one another, and conversion into KS_TEDL pairs. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_PIECE_LIST_H
#define KS_BOOLEAN_CLOSED_FORMS_PIECE_LIST_H

#include "object/intersection/face_intersection_records.h"
#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* One piece; it owns its three splines until it is converted. */
typedef struct ks_xff_piece {
    struct ks_xff_piece *next;
    ks_spline *crv;          /* 3-D spline */
    ks_spline *pcrvA, *pcrvB; /* uv splines on surface A and B */
    int V_id0, V_id1;        /* vertex ids of start and end */
    int ff_tan0, ff_tan1;    /* tangency codes at start and end */
    int lhs, rhs;            /* side codes for A; B gets their negatives */
    int gcon;                /* 1 when the surfaces are tangent along it */
    double e_tol, pe_tolA, pe_tolB;
} ks_xff_piece;

/* A new piece holding these values (taking the three splines) put in front
 * of *list; answers the former first piece.  When its memory is refused
 * nothing is made: *list stays as it was (equal to the answer) and the
 * splines stay the caller's.  Nothing but that answer for a null list
 * address. */
KS_API ks_xff_piece *ks_ffxdl_add_bs(ks_spline *crv, ks_spline *pcrvA, ks_spline *pcrvB,
                                     int V_id0, int V_id1, int ff_tan0, int ff_tan1, int lhs,
                                     int rhs, int gcon, double e_tol, double pe_tolA,
                                     double pe_tolB, ks_xff_piece **list);

/* Merges pieces that continue one another (X's end vertex is Y's start
 * vertex, no tangency code there, 3-D splines and both uv splines meeting
 * within 1e-10 with equal degree and rational flag), processing the list
 * from its back; a piece that joins none ends behind the pieces it does
 * not join.  A joined piece keeps its own other fields.  Answers the new
 * list. */
KS_API ks_xff_piece *ks_ffxdl_reorder(ks_xff_piece *list);

/* Converts every piece of list, in list order, into a pair of twin
 * trimming edges (A's holding the 3-D curve) and a KS_TEDL record on each
 * ring, linked in front so that it becomes the ring's first record (B's
 * record with the negated side codes), and frees the pieces.  0; 1 when
 * memory is refused: every piece is then freed with its splines and the
 * records this call added are taken out of the rings again.  Every piece is
 * freed in any case (also for null ring addresses, answer 1). */
KS_API int ks_ffxdl_to_tedl(ks_xff_piece *list, KS_TEDL **ringA, KS_TEDL **ringB);

/* Frees every piece of list with its splines; nothing for null. */
KS_API void ks_db_xff_pieces(ks_xff_piece *list);

KS_END_DECLS

#endif
