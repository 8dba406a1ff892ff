/* New trimming edges of a face pair on a cone and a cone, or on a cylinder
 * (face A) and a cone (face B), where the intersection holds straight
 * rulings or circles: cones sharing their apex or each with its apex on the
 * other (rulings), coaxial cones (circles), and a cone whose axis meets the
 * cylinder's, whose apex lies on the cylinder and one of whose rulings runs
 * parallel to the cylinder's axis (rulings).
 *
 * The crossings of the pair are ordered by their angle about the measured
 * cone's axis (cone A, resp. cone B) and by their height along it;
 * consecutive crossings whose middle lies on both surfaces inside both faces
 * give a piece, and the pieces become KS_TEDL pairs appended to *ringA and
 * *ringB (records and edges are the caller's, freed with ks_db_tedl).
 *
 * Both builders answer 1 when they handled the pair (possibly with no
 * edge), and 0 when they decline it (the general route takes it) or after a
 * failure; *err is then set (1 for refused memory or non-finite data, else
 * the failing callee's flag) and the rings are left as they were.  A pair
 * with more than 10000 crossings is declined.
 *
 * Not re-entrant: the angle key is read through the shared sort context of
 * the face/face helpers. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_CONE_PAIRS_H
#define KS_BOOLEAN_CLOSED_FORMS_CONE_PAIRS_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Cone A against cone B: rulings through a common apex or through apexes
 * lying on each other's cone (case 1, merged pieces), or circles of
 * coaxial cones (case 2); every other configuration is declined. */
KS_API int ks_te_cne_cne(ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB, int *err);

/* Cylinder A against cone B: only the ruling case described above is
 * handled; declined as well when cone B has a collapsed side on which a
 * crossing's uv point lies. */
KS_API int ks_te_cyl_cne(ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB, int *err);

KS_END_DECLS

#endif
