/* Kernel objects stored in and read from object files: plain sequences of
 * object records (class name, NUL, body) with no header.
 *
 * File names are the caller's, used as given: the writers add nothing but
 * the documented suffix and interpret no part of the name (a name without a
 * directory part puts the file into the current directory).  A file that
 * cannot be created or written completely is removed again and answers
 * -3. */
#ifndef KS_TASK_API_OBJECT_FILES_H
#define KS_TASK_API_OBJECT_FILES_H

#include "core/api.h"
#include "object/list/object_list.h"

KS_BEGIN_DECLS

/* Writes the object into base + ".ks", its box computed first (the box
 * stays cached in the object).  A face and every face of its ring go one
 * per file, base + face number from 0 + ".ks", each as a copy holding all
 * its 3-D edge curves; the faces are not changed.  0; -1 null object; -2
 * null base name; -3 a file not created or not written (the files of this
 * call are removed). */
KS_API int KSI_writeToKsFile(ks_ob *ob, const char *base);

/* Writes every member of the list, in list order, into the file path.  0;
 * -1 null list or path; -2 no members (no file made); -3 the file not
 * created or a member not written (the file is removed). */
KS_API int KSI_writeObjectsToKsFile(ks_list *list, const char *path);

/* Reads every record of the file into a new KS_LIST whose members the list
 * does not own (free both with KSI_deleteListAndObjects); reading stops at
 * the end of the file or at a record that cannot be read, keeping what was
 * read before.  0; 1 the file cannot be opened (*list null); -1 null path
 * or out pointer; -2 no list made; -3 a record read could not be kept
 * (nothing handed out). */
KS_API int KSI_readKsFile(const char *path, ks_list **list);

KS_END_DECLS

#endif
