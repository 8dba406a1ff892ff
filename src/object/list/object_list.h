/* Class KS_LIST: the general container of the kernel, a ring of links each
 * holding one object of any class and a flag telling whether the list owns
 * it; and the generic allocation and release of cells of any circular doubly
 * linked ring.
 *
 * The ring is circular: the last link's next is link0 and link0->prev is the
 * last link.  The cursor `link` is null or one of the links; hosts set it to
 * link0 before a walk and may clear `owned` of a link before they delete its
 * member themselves.  Deleting a list deletes the members it owns.
 *
 * The list's cached box is left as it is by ks_add_link, ks_del_link and the
 * transformations: a caller who changes the members and wants a current box
 * calls ks_boxdel first.
 *
 * Object-file body: int count (>= 0), then count complete nested object
 * records, in ring order from link0.  A list read back owns every member. */
#ifndef KS_OBJECT_OBJECT_LIST_H
#define KS_OBJECT_OBJECT_LIST_H

#include <stddef.h>

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_mmbox;

/* A link of a list. */
typedef struct ks_list_link {
    struct ks_list_link *next; /* following link (the last one's is link0) */
    struct ks_list_link *prev; /* preceding link (link0's is the last) */
    ks_ob *ob;                 /* the member; may be null */
    int owned;                 /* 1 when the list owns the member, else 0 */
} ks_list_link;

/* A list of objects. */
typedef struct ks_list {
    ks_class_id id;        /* 6 */
    int dim;               /* largest ks_dim of any member added; never lowered */
    struct ks_mmbox *box;  /* cached box of the members, or null */
    ks_list_link *link0;   /* first link, null when empty */
    ks_list_link *link;    /* the cursor: null or one of the links */
    int length;            /* number of links */
} ks_list;

/* Adds a link holding ob, owned when `owned` is odd: in an empty list it
 * becomes a ring of one and link0, otherwise it goes after the cursor, or
 * after the last link when the cursor is null.  The new link becomes the
 * cursor, so successive calls append in call order; dim is raised to
 * ks_dim(ob) when that is larger.  No effect for a null list.  When memory
 * runs out nothing changes (length tells the caller) and ob stays with the
 * caller. */
KS_API void ks_add_link(ks_list *list, ks_ob *ob, int owned);
/* Removes the link under the cursor, deleting its member first when the
 * link owns one; the cursor (and link0 when it was removed) moves to the
 * next link; an emptied list has null link0 and link.  0 when a link was
 * removed and for an empty list with a null cursor; -1 for a null list, a
 * list with links but a null cursor, or an empty list with a cursor. */
KS_API int ks_del_link(ks_list *list);
/* The member under the cursor, moving the cursor to the next link; the ring
 * makes repeated calls cycle for ever, so callers count with length.  Null
 * for a null list, a list with length <= 0 or a null cursor (left as is). */
KS_API ks_ob *ks_ob_list(ks_list *list);

/* A record of `size` bytes (at least two pointers: next then prev) linked
 * into a ring: between prev and next when both are given, before next or
 * after prev when one is, else as a ring of one.  Only the two link fields
 * are set.  Null, linking nothing, when memory runs out or size is too small
 * for the two links. */
KS_API void *ks_al_loop(void *next, void *prev, size_t size);

/* Release function for ks_db_loop: unhooks the record *record from its
 * neighbours, frees it and nulls the pointer. */
typedef void (*ks_loop_release_fn)(void **record);

/* Frees every record of the ring or line holding *record through release and
 * nulls *record; nothing for a null address or pointer.  Predecessors of the
 * given record go first, one at a time, until it is alone or first; then the
 * records from it forward, each successor read before its predecessor is
 * released. */
KS_API void ks_db_loop(void **record, ks_loop_release_fn release);

/* Registers the class under KS_LIST_ID with parent KS_GOB; returns the class
 * record. */
KS_API ks_class_record *ks__register_LIST_ID(ks_class_record **registry);

KS_END_DECLS

#endif
