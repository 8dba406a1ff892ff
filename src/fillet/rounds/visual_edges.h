/* The visual edges of a round header's shell: its sharp trimming edges
 * classified as concave (kind 1), convex (kind 2) or naked (kind 0, no
 * twin), chained where one continues another tangentially with the same
 * kind, each with the faces on its two sides. */
#ifndef KS_FILLET_VISUAL_EDGES_H
#define KS_FILLET_VISUAL_EDGES_H

#include "fillet/rounds/round_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Builds the visual edges of hdr's shell, merges the chains and lists the
 * faces of both sides; trimming edges already on a visual edge (or whose
 * twin is) are skipped, so a second call adds nothing.  For a shell whose
 * normals point out of the solid and whose loops run counter-clockwise
 * about them, kind 1 marks a concave edge and kind 2 a convex one; a
 * tangent-continuous edge is none.  0 on success; 1 when an edge cannot be
 * classified or memory runs out: every visual edge of the header is then
 * freed and n_vis_ed is 0.  1 for a null header. */
KS_API int al_rnd_vis_ed_init(al_rnd_rnd_h *hdr);

KS_END_DECLS

#endif
