/* Surface transitions along a multi-surface fillet: where the contact of a
 * side passes from one member to the next.  They are located between
 * neighbouring cross-sections, bracketed by inserted sections and recorded
 * in a 2-D point list, two points per transition: (position + 0.001,
 * 1.001) for a section inserted here, (position + 0.001, 0.001) for one
 * already there, position the index in the section list after the
 * insertions (read back by truncation).  Mode m: side 0 transitions count
 * for m = 0, 2, 3, side 1 transitions for m = 1, 2. */
#ifndef KS_MULTI_FILLET_SURFACE_TRANSITIONS_H
#define KS_MULTI_FILLET_SURFACE_TRANSITIONS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_cp_list;
struct ks_box_tr;

/* Inserts sections at the surface transitions and records them in *list
 * (always made unless memory is refused); answers the number recorded. */
KS_API int as_msf_insert_transition_xses(as_msf_header *hdr, int m, double tol,
                                         struct ks_cp_list **list);
/* Keeps the transitions of list (T of them) whose first section lies more
 * than min_len along the fillet from the last kept one and from u_end;
 * *breaks gets their points (null when none).  Answers how many. */
KS_API int as_msf_select_breaks(as_msf_header *hdr, int T, double u_start, double u_end,
                                double min_len, struct ks_cp_list *list,
                                struct ks_cp_list **breaks);
/* Removes the sections list marks as inserted. */
KS_API void as_msf_remove_inserted_xses(as_msf_header *hdr, struct ks_cp_list *list);
/* The rail parameter of the transition between xs and its successor; with
 * bracket set, *before and *after get new sections on either side of it
 * (null when one would coincide with xs or its successor). */
KS_API double as_msf_find_transition(as_msf_header *hdr, int m, int bracket, double tol,
                                     as_msf_xsection *xs, as_msf_xsection **before,
                                     as_msf_xsection **after);
/* Assigns to every section of a tube the side members its arc touches;
 * *trees holds one span tree per side-0 member, kept between calls (the
 * caller frees them).  The effective mode (0 side 0, 1 side 1, 2 both) or
 * -1. */
KS_API int as_msf_assign_tube_contacts(as_msf_header *hdr, int m, struct ks_box_tr ***trees);
/* Gives each run of side-0 free-rail pieces on the same member after the
 * first a duplicate member of its own; answers how many were made. */
KS_API int as_msf_split_shared_pieces(as_msf_header *hdr);
/* Points sections and pieces back to the members they duplicate and
 * removes the duplicates. */
KS_API void as_msf_merge_shared_pieces(as_msf_header *hdr);

KS_END_DECLS

#endif
