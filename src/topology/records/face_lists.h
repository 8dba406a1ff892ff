/* Face lists: the faces a shell trim has found to lie on the discarded side.
 * The trim takes each face it keeps off the list, adds the faces across the
 * trimming edges its rebuilt faces dropped, and at the end deletes the listed
 * faces together with every face connected to them through twins before it
 * frees the list.
 *
 * A list is a circular doubly linked ring of nodes named by a pointer to its
 * head, null when empty.  Nodes come from the memory hooks; the faces are
 * not owned by the list.  A face is held at most once; added faces go to the
 * end of the ring (before the head). */
#ifndef KS_TOPOLOGY_FACE_LISTS_H
#define KS_TOPOLOGY_FACE_LISTS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_tel;

typedef struct ks_fdl {
    struct ks_fdl *next, *prev;
    ks_face *face; /* the listed face (not owned) */
} ks_fdl;

/* Removes and frees the node holding face.  When it was the only node the
 * list becomes null; otherwise the list's head becomes the removed node's
 * predecessor.  Nothing for a null face, a face not in the list or an empty
 * list. */
KS_API void ks_fdl_rem(ks_face *face, ks_fdl **list);

/* Frees every node of the list, not the faces.  The caller's pointer is left
 * as it was (it names freed memory afterwards).  Nothing for a null address
 * or an empty list. */
KS_API void ks_db_fdl(ks_fdl **list);

/* For every cell of the trimming-edge list *tdl, walks the whole loop of
 * its edge (along next until back at the edge or at a null link); for
 * every edge of it with a twin whose face exists and is not the edge's own
 * face, adds the twin's face to *list and clears the twin's link back to
 * the edge.  The edge keeps its own twin link, so deleting it later still
 * hands a curve it shares over to the twin.  When a node's memory is
 * refused the face is not added and that twin keeps its link: the twin's
 * face stays a sound member of its shell.  Nothing for an empty list. */
KS_API void ks_fdl_add_tdl(struct ks_tel **tdl, ks_fdl **list);

/* Deletes the listed faces and every face connected to them through twins
 * (those are added to the list as they are found): the twin links between
 * them are cleared, each face is unlinked from its shell's face ring (a
 * shell whose first face goes passes that role to the face's predecessor,
 * or is left without faces) and deleted with its surface, loops, trimming
 * edges and their curves.  A twin in no face keeps its link, so that the
 * curve it shares is handed over to it.  Afterwards every node's face is
 * null; the nodes stay for ks_db_fdl.
 *
 * The connected faces are all listed before anything is changed: when a
 * node's memory is refused, nothing is deleted or unlinked and the nodes
 * keep their faces (the head's face still set tells the caller).  Nothing
 * for an empty list or when the head node holds no face. */
KS_API void ks_fdl_del(ks_fdl **list);

KS_END_DECLS

#endif
