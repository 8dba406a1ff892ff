/* Pieces of bispans during the resolution of a bispan pair, and the queries
 * on the points a span pair holds that the resolution and its split choice
 * ask of a pair of pieces.
 *
 * A piece is one side of a pair of bispan pieces: a whole leaf bispan at the
 * top level, a half of a piece after a split below it.  Its domain is that of
 * its Bezier patch bez, [u0, u1] x [v0, v1] from the patch's first and last
 * knot node (corners 0 and 2 of ks_get_corner_uv on bez->node0).  A piece
 * without bez has no domain, and nothing lies in it. */
#ifndef KS_SURFACE_INTERSECT_RESOLUTION_PIECES_H
#define KS_SURFACE_INTERSECT_RESOLUTION_PIECES_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_snode;
struct ks_cake;

/* One side of a pair of bispan pieces. */
typedef struct ks_xss_piece {
    int nsplit;                /* 1 when the piece is the lower half of a split, else 0 */
    int split_dir;             /* direction of that split, 0 u, 1 v; -1 none */
    struct ks_surface *srf;    /* the whole surface (borrowed) */
    struct ks_snode *snode;    /* corner node of the leaf bispan the piece lies in
                                  (halves keep their parent's) */
    struct ks_surface *bez;    /* the piece's Bezier patch: borrowed from the leaf at
                                  the top level, from the patch pool in halves */
    struct ks_surface *bez_hom; /* the patch in homogeneous form (rational surfaces),
                                   made on demand; owned */
    struct ks_surface *work0;  /* two work surfaces, owned */
    struct ks_surface *work1;
    struct ks_cake *cake;      /* bounding cake of the patch, owned */
} ks_xss_piece;

/* A new piece with every pointer null, nsplit 0 and split_dir -1; null when
 * the allocation is refused. */
KS_API ks_xss_piece *ks_bld_xss_piece(void);

/* Frees *piece with what it owns: bez and bez_hom go back to the pool of
 * temporary Bezier patches (ks_ret_bi_Bez; once when they are one patch),
 * work0 and work1 are deleted (ks_db_srf) and so is the cake (ks_db_cake);
 * srf and snode stay.  A piece whose bez is borrowed (a top-level piece,
 * whose bez is its leaf bispan's own patch) must have bez set to null by its
 * owner before it is freed, or the leaf's patch would be given away.  *piece
 * becomes null; nothing for a null address or piece. */
KS_API void ks_db_xss_piece(ks_xss_piece **piece);

/* 1 when the inactive point inact lies in both pieces, else 0 (also for a
 * null argument).  On each side its uv box is the point itself (pVa on A, pVb
 * on B) or, when the point is singular on that side (singA, singB) and
 * names an edge of its bispan (edgeA, edgeB, 0 .. 3), that whole edge: the
 * bispan being the one of its span pair (inact->owner; nodeA through the
 * pair's span-A record, nodeB), or the piece's leaf bispan (snode) when the
 * point has no span pair.  The point lies in a piece when its box meets the
 * piece's domain within KS_tol_knot in u and in v. */
KS_API int ks_q_inact_in_spsp(const ks_xss_inact *inact, const ks_xss_piece *srfA_piece,
                              const ks_xss_piece *srfB_piece);

/* Counts, for the pair of pieces pieceA (of srfA) and pieceB (of srfB):
 * *n_xssd, the points of the ring *xssds (0 for a null address or ring);
 * *n_cnorm, the common normals of spAspB with |dist| < KS_tol_dist that lie
 * in both pieces (ks_q_cnorm_nodes_overlap on the pieces' patches answers 3
 * or 4); *n_inact, the inactive points of spAspB for which
 * ks_q_inact_in_spsp holds.  A null spAspB or piece counts no common
 * normals and no inactive points; a null count address is skipped.  Counts
 * stop at INT_MAX. */
KS_API void ks_num_xssd_cnorm_inact(const ks_xss_piece *pieceA, const ks_xss_piece *pieceB,
                                    ks_xssd **xssds, const ks_xss_spAspB *spAspB, int *n_xssd,
                                    int *n_cnorm, int *n_inact);

/* Moves every point of the ring *from that belongs to no span pair (spAspB
 * null) to the end of the ring *to, in ring order; the others stay in *from
 * in their order.  *from becomes null when nothing is left.  Nothing for a
 * null address or an empty *from. */
KS_API void ks_transfer_orphan_xssds(ks_xssd **from, ks_xssd **to);

KS_END_DECLS

#endif
