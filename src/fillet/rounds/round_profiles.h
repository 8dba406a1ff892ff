/* Cross-section profiles of a round along a visual edge: a ball of given
 * radii touching both sides (radius profiles) or the points at given
 * distances from the edge on both sides (distance profiles), kept in the
 * visual edge's blend definition sorted by parameter. */
#ifndef KS_FILLET_ROUND_PROFILES_H
#define KS_FILLET_ROUND_PROFILES_H

#include "fillet/rounds/round_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* The blend definition of ve with the given profile kind and section type:
 * ve's own, overwritten, or a new one (varying 0) stored in ve.  Null for a
 * null ve or when memory runs out. */
KS_API al_rnd_bl_def *al_rnd_vis_ed_set_profile_types(al_rnd_vis_ed *ve, int prof_kind, int sect_type);

/* Adds a profile at t with the side values val0, val1 at its place in the
 * sorted ring and updates the varying flag: 0 added; 1 ve has no blend
 * definition; 2 a profile lies within KS_tol_dist of t; 3 the profile
 * cannot be computed (or memory runs out); nothing is added but for 0. */
KS_API int al_rnd_add_profile(al_rnd_vis_ed *ve, double t, double val0, double val1);

/* The profile of ve at t by its blend definition's kind (radius profiles
 * for a non-zero prof_kind, distance profiles for 0): the edge point P and
 * unit tangent T, the section curve from contact to contact (owned by the
 * caller; null for a section type without a curve), the touched faces with
 * their contact uv and the uv directions of the section there (both along
 * the section from face0's contact to face1's), and N = T.  0 on success;
 * 1 on failure, the outputs then cleared. */
KS_API int al_rnd_compute_profil(al_rnd_vis_ed *ve, double t, double val0, double val1, double *P,
                                 double *T, ks_ob **sect, struct ks_face **face0, double *uv0,
                                 double *duv0, struct ks_face **face1, double *uv1, double *duv1,
                                 double *N);
/* The ball of radii val0 (side 0) and val1 (side 1) in the plane normal to
 * the edge at t, its centre found on the offsets of the side faces; the
 * contacts are where it touches them.  Outputs as above. */
KS_API int al_rnd_compute_rad_profil(al_rnd_vis_ed *ve, double t, double val0, double val1,
                                     double *P, double *T, ks_ob **sect, struct ks_face **face0,
                                     double *uv0, double *duv0, struct ks_face **face1,
                                     double *uv1, double *duv1, double *N);
/* The contacts at distances val0 and val1 from the edge point, each the
 * first crossing strictly inside a side face of the half circle of that
 * radius about the point in the plane normal to the edge.  Outputs as
 * above. */
KS_API int al_rnd_compute_dst_profil(al_rnd_vis_ed *ve, double t, double val0, double val1,
                                     double *P, double *T, ks_ob **sect, struct ks_face **face0,
                                     double *uv0, double *duv0, struct ks_face **face1,
                                     double *uv1, double *duv1, double *N);

/* Updates the blend definition's varying flag: 0 with one profile; with
 * more, 1 when some profile differs from its successor in the ring (the
 * last compared with the first) by more than KS_tol_dist in val0 or val1,
 * else unchanged; nothing without profiles. */
KS_API void al_rnd_vis_ed_set_varyingProfile(al_rnd_vis_ed *ve);

KS_END_DECLS

#endif
