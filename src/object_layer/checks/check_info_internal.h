// Attaching a check-information collector to the kernel's check hooks for
// the duration of one lenient check.
#ifndef KS_OBJECT_LAYER_CHECK_INFO_INTERNAL_H
#define KS_OBJECT_LAYER_CHECK_INFO_INTERNAL_H

#include "object/model/check_hooks.h"
#include "object_layer/checks/check_info.h"

namespace zmKS {

// Attaches info when it is not null and no collector is attached yet: it
// then receives every check report, and the host's hooks are kept aside
// until the same scope ends, which puts them back.  A scope that attached
// nothing (null info, or a collector already attached by an outer check)
// changes nothing, so a nested check reports into the outer collector.
class CheckInfoScope {
public:
    explicit CheckInfoScope(ksCheckInfo *info);
    ~CheckInfoScope();
    CheckInfoScope(const CheckInfoScope &) = delete;
    CheckInfoScope &operator=(const CheckInfoScope &) = delete;

private:
    bool attached_ = false;
    ks_check_pre_fn host_pre_ = nullptr;
    ks_check_post_fn host_post_ = nullptr;
};

} // namespace zmKS

#endif
