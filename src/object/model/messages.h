/* Numbered check and compare messages of the classes. */
#ifndef KS_OBJECT_MESSAGES_H
#define KS_OBJECT_MESSAGES_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* The text of message n of the object's class: n >= 500 selects compare
 * message n - 500, smaller n check message n; 0 the no-difference text.
 * Formatted texts live in one static buffer that the next call overwrites. */
KS_API const char *ks_message(const ks_ob *ob, int n);

/* Writes the message to standard output, indented by indent steps of two
 * blanks and a tab, ending with a newline.  Returns 0. */
KS_API int ks_print_message(const ks_ob *ob, int n, int indent);

KS_END_DECLS

#endif
