/* Memory hooks of the packet contexts: every block they hold comes from the
 * allocation function given at construction and goes back through the
 * release function with its size. */
#ifndef KS_BASE_IO_MEMORY_H
#define KS_BASE_IO_MEMORY_H

#include <stddef.h>

namespace zmKS {

typedef void *(*ioAllocFn)(size_t bytes);
typedef void (*ioFreeFn)(void **pointer, size_t bytes);

} // namespace zmKS

#endif
