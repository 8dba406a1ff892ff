/* Class KS_CPL_LIST: a list of point lists (KS_CP_LIST), chained through the
 * point lists' own next and prev fields, null at both ends.  The list of
 * lists owns its members: deleting it deletes them.
 *
 * A list of lists is sound when n >= 0, an empty one has null ends, and
 * otherwise cpl1->prev is null, n members follow each other along next, the
 * n-th is cpln and has a null next, and every member passes ks_check.
 *
 * The cached box always has 3 coordinates; it is made on first request,
 * marked stale by boxdel, mirror, transform and the append and remove
 * functions, and moved along by scale and translate.
 *
 * Object-file body: for each member along next, int 1 then the member as a
 * complete nested object record; int 0; then the box record with 3
 * coordinates (dimension 0 when there is no box). */
#ifndef KS_OBJECT_POINT_LIST_LIST_H
#define KS_OBJECT_POINT_LIST_LIST_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/point/point_list.h"

KS_BEGIN_DECLS

struct ks_mmbox;

/* A list of point lists. */
typedef struct ks_cpl_list {
    ks_class_id id;        /* 9 */
    int n;                 /* number of member point lists */
    ks_cp_list *cpl1;      /* first member, null when empty */
    ks_cp_list *cpln;      /* last member, null when empty */
    struct ks_mmbox *box;  /* cached box (3 coordinates), or null */
} ks_cpl_list;

/* Appends one point list: after cpln when n > 0 (its next becomes null, its
 * prev the old cpln), otherwise it becomes cpl1 and cpln with its links left
 * as they are.  n grows by one and the box is marked stale.  Nothing when
 * either is null. */
KS_API void ks_cpll_app_cpl(ks_cpl_list *list, ks_cp_list *cpl);
/* A new list of lists with the given count and ends, whose members are
 * already chained through next and prev; no box.  Null when memory runs
 * out. */
KS_API ks_cpl_list *ks_bld_cpl_l(int n, ks_cp_list *cpl1, ks_cp_list *cpln);
/* ks_delete of the list of lists and its members. */
KS_API void ks_db_cpl_l(ks_cpl_list **list);
/* Appends the point list and every list chained after it through next: after
 * cpln, or as cpl1 when there is none; n grows by their number, cpln becomes
 * the last of them and the box is marked stale.  Nothing when either is
 * null. */
KS_API void ks_cpl_l_app_cpl(ks_cpl_list *list, ks_cp_list *cpl);
/* Removes the point list from the members, joining its neighbours (moving
 * cpl1 or cpln when it was at an end), clears its links, deletes it, lowers n
 * and marks the box stale: 0.  2 when it is not a member; 1 when either is
 * null. */
KS_API int ks_cpl_l_rem_cpl(ks_cpl_list *list, ks_cp_list *cpl);

/* Registers the class under KS_CPL_LIST_ID with parent KS_GOB; returns the
 * class record. */
KS_API ks_class_record *ks__register_CPL_LIST_ID(ks_class_record **registry);

KS_END_DECLS

#endif
