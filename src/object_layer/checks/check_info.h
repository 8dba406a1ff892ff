/* Where a check failed: a collector of the objects the kernel's check
 * enters and leaves, kept as a trail from the outermost object down to the
 * one whose own rule failed, and printed as an indented list.
 *
 * C++ only.  The kernel reports through its check hooks (ks_check of the
 * 32-bit edition calls them); the lenient checks attach a collector to
 * those hooks for the duration of one call.  Once a failure is recorded the
 * trail is frozen: later reports append nothing, also in later checks. */
#ifndef KS_OBJECT_LAYER_CHECK_INFO_H
#define KS_OBJECT_LAYER_CHECK_INFO_H

#ifndef __cplusplus
#error "check_info.h is a C++ header"
#endif

#include "growable_vector.h"
#include "core/api.h"
#include "object/model/class_registry.h"

namespace zmKS {

class KS_API ksCheckInfo {
public:
    // One object under validation.  The message is a constant text the
    // entry does not own; null while error is 0.
    struct Entry {
        ks_ob *object;
        int error;
        const char *message;
    };

    zm::vector<Entry> trail; // outermost first
    int depth = -1;          // nesting level of the check in progress
    bool failed = false;     // a failure is recorded; the trail is frozen

    ksCheckInfo() = default;
    // Copies the trail, depth and failed flag.  When the trail's storage is
    // refused the copy's trail stays empty.
    ksCheckInfo(const ksCheckInfo &other);
    ksCheckInfo &operator=(const ksCheckInfo &other);
    ~ksCheckInfo();

    // An object is entered: one level deeper, and appended unless frozen.
    void preCheck(ks_ob *object);
    // The object's check answered error: a non-zero error is recorded on
    // the entry of this level (unless it holds one already) and freezes the
    // trail; an object that passed leaves the trail while nothing failed.
    // One level up.
    void postCheck(ks_ob *object, int error);
    // The trail on standard output, entry i indented by i + 1 blanks.
    void print() const;

private:
    void copyTrail(const ksCheckInfo &other);
};

} // namespace zmKS

#endif
