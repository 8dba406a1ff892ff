#include "object/model/startup.h"

#include "object/model/class_registry.h"
#include "object/model/class_registration_internal.h"
#include "object/model/layer_operations.h"
#include "core/hooks.h"
#include "core/tolerance.h"

namespace {

struct cleanup_node {
    ks_release_fn release;
    cleanup_node *next;
};

cleanup_node *g_head = nullptr;
cleanup_node *g_tail = nullptr;
int g_started = 0;

} // namespace

extern "C" {

int ks_init(void)
{
    if (g_started)
        return 0;
    g_started = 1;
    ks_init_glob();
    ks__init_object();
    ks__layer_operations();
    ks__register_concrete_classes();
    ks__install_default_io_hooks();
    return 0;
}

void *ks_ws_log(ks_release_fn release)
{
    void *mem = ks_al_mem(sizeof(cleanup_node));
    if (!mem)
        return nullptr; // the workspace simply stays until process end
    auto *node = static_cast<cleanup_node *>(mem);
    node->release = release;
    node->next = nullptr;
    if (g_tail)
        g_tail->next = node;
    else
        g_head = node;
    g_tail = node;
    return nullptr;
}

int ks_cleanup(void)
{
    // Detach the list first: a release function may log a new workspace.
    cleanup_node *node = g_head;
    g_head = nullptr;
    g_tail = nullptr;
    while (node) {
        cleanup_node *next = node->next;
        if (node->release)
            node->release();
        void *mem = node;
        ks_dal_mem(&mem, sizeof(cleanup_node));
        node = next;
    }
    return 0;
}

} // extern "C"

#ifdef PNKS_EDITION_32
namespace {

// The 32-bit edition readies the kernel while the library loads, so that a
// host may call it without ks_init first (its own ks_init then does
// nothing).
[[maybe_unused]] const int startedAtLoad = ks_init();

} // namespace
#endif
