/* Lists of results handed out by the task-level functions: KS_LIST records
 * whose members the list does not own. */
#ifndef KS_TASK_API_RESULT_LISTS_H
#define KS_TASK_API_RESULT_LISTS_H

#include "core/api.h"
#include "object/list/object_list.h"

KS_BEGIN_DECLS

/* Deletes every member of *list (each distinct object once, however often
 * the list holds it), then the list, and nulls *list; 0.  -1 when list or
 * *list is null. */
KS_API int KSI_deleteListAndObjects(ks_list **list);

KS_END_DECLS

#endif
