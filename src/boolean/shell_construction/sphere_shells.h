/* Closed spherical shells used as primitive solids. */
#ifndef KS_BOOLEAN_SHELL_CONSTRUCTION_SPHERE_SHELLS_H
#define KS_BOOLEAN_SHELL_CONSTRUCTION_SPHERE_SHELLS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A closed sphere of two congruent faces on rational biquadratic sphere
 * surfaces, joined along one closed seam of eight quarter circles (one
 * trimming edge per face, the two twinned).  Radius 0 means sqrt(2), else
 * the radius is |radius|; a negative radius sets the normal-flip flag of
 * both faces and gives the shell the outer flag -1 (inward normals), else
 * the flag is 1.  The p-curve tolerance of the two edges is
 * 0.002 r / sqrt(2).  centre may be null (the origin).  A new shell owned
 * by the caller; null when radius or a centre coordinate is not finite or
 * memory runs out (nothing is then left over). */
KS_API ks_shell *ks_sh_sph(double *centre, double radius);

/* A closed sphere of eight spherical triangles (the octants cut out by the
 * coordinate planes through the centre), each on a quarter-turn surface of
 * revolution whose poles lie far outside it, so that no face has a singular
 * point; every trimming edge is twinned.  Radius 0 means sqrt(2); a
 * negative radius gives the sphere of radius |radius| with inward normals.
 * pe_tol chooses how many rational quadratic pieces the curved p-curves get
 * (the finer, the more) and is replaced by the tolerance those pieces are
 * known to meet, which becomes the p-curve tolerance of every edge.  The
 * new shell (outer flag 1, -1 for a negative radius), or null with *err:
 * the surface fit's code when it fails, 5 for a radius, pe_tol or centre
 * coordinate that is not finite, 6 when a point or direction cannot be
 * carried onto a patch, 7 when memory runs out (nothing is then left
 * over).  *err is 0 on success.  centre may be null (the origin); err may
 * be null. */
KS_API ks_shell *ks_sh_sph_wop(double *centre, double radius, double pe_tol, int *err);

KS_END_DECLS

#endif
