/* Round preparation and visual edges at the task level.
 *
 * A round header over a shell (which stays the caller's), its visual edges
 * (chains of tangent-continuous sharp trimming edges of one kind), their
 * blend definitions with cross-section profiles, and their fillet objects.
 * These functions make and free the header, classify the visual edges,
 * hand out their splines, profiles and fillet objects in lists whose
 * members the lists do not own, look visual edges and profiles up, remove
 * a profile and map a point of a host curve onto a visual edge.  No blend
 * surface is built here.
 *
 * Debug files: KSI_mapToVisualEdge and KSI_getSurfaces can write the
 * objects they work on as object files (shell.ks, face1N.ks, face2N.ks,
 * bs.ks; fillet*.ks) into a directory the host names with
 * KSI_setRoundDebugDirectory.  Without one (the default) nothing is
 * written; the files never change a result. */
#ifndef KS_TASK_API_TASK_ROUNDS_H
#define KS_TASK_API_TASK_ROUNDS_H

#include "fillet/rounds/round_records.h"
#include "core/api.h"
#include "object/list/object_list.h"
#include "object/spline/spline_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Names the directory for the round functions' debug files; null or ""
 * turns the files off.  0; -1 for a name too long to keep (the setting is
 * then off). */
KS_API int KSI_setRoundDebugDirectory(const char *directory);

/* A header over a new empty closed shell, with the task-level fitting
 * tolerance and the second tolerance 0.99.  0; -1 the shell or header could
 * not be made (*out null). */
KS_API int KSI_buildRound(al_rnd_rnd_h **out);
/* Frees the header with its visual edges, corners and owned objects and
 * nulls *header; the shell stays the caller's.  0. */
KS_API int KSI_debuildRound(al_rnd_rnd_h **header);
/* Classifies the shell's trimming edges into visual edges.  0; -1 failed
 * (no visual edge kept). */
KS_API int KSI_buildVisualEdges(al_rnd_rnd_h *header);
/* A new list with one entry per visual edge in ring order: its spline when
 * its kind is positive, else an empty entry.  0; -1 null header or out, or
 * the list could not be made (*out null). */
KS_API int KSI_getVisualSplines(al_rnd_rnd_h *header, ks_list **out);
/* The visual edge at position index from 0 (a negative index gives the
 * first).  0; -1 null header or out, or index not below the count. */
KS_API int KSI_findVisualEdge(al_rnd_rnd_h *header, int index, al_rnd_vis_ed **out);
/* A new list of three entries per profile: its section curve (the
 * profile's), then new lines from the section's start and from its end to
 * the edge's point at the profile's t (the caller's; an empty entry where
 * the two points lie closer than KS_tol_dist).  0; -1 no edge, no blend
 * definition, no profile, or memory refused (nothing handed out). */
KS_API int KSI_getProfiles(al_rnd_vis_ed *edge, ks_list **out);
/* The first profile whose t equals t exactly.  0; -1 no blend definition
 * or no profile; -2 none at t. */
KS_API int KSI_findProfile(al_rnd_vis_ed *edge, double t, al_rnd_profil **out);
/* Takes the profile (when it belongs to the edge) out of its ring, frees
 * it with its section and lowers the count.  0. */
KS_API int KSI_removeProfile(al_rnd_vis_ed *edge, al_rnd_profil *profile);
/* The visual edge (position from first_edge in *index) holding the shell's
 * first twinned trimming edge whose 3-D curve passes within the task-level
 * object tolerance of the spline's point at start knot + 0.5 x end knot,
 * and in *parameter the parameter on its spline nearest the spline's point
 * at t (searched from *parameter when that is finite).  0; -1 no such
 * shell edge (or a null argument); -2 no visual edge holds it; -3 the
 * closest point could not be found. */
KS_API int KSI_mapToVisualEdge(ks_shell *shell, al_rnd_vis_ed *first_edge, ks_spline *spline,
                               double t, int *index, double *parameter);
/* Does nothing.  0. */
KS_API int KSI_roundShell(void);
/* A new list of the fillet objects of the visual edges that hold one, in
 * ring order.  0; -1 null header or out, or the list could not be made. */
KS_API int KSI_getSurfaces(al_rnd_rnd_h *header, ks_list **out);

KS_END_DECLS

#endif
