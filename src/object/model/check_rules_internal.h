// The failed rules of one class check.  The plain check answers the number
// of the first rule that fails; the check with messages prints the message
// of each failed rule as it is found and answers 100 when any failed.  C++
// only, not exported.
#ifndef KS_OBJECT_CHECK_RULES_INTERNAL_H
#define KS_OBJECT_CHECK_RULES_INTERNAL_H

#include "object/model/class_registry.h"
#include "object/model/messages.h"

namespace ks {

class rule_report {
public:
    rule_report(ks_ob *ob, bool debug, int indent) : ob_(ob), debug_(debug), indent_(indent) {}

    // Records a failed rule; true when checking stops here (the plain check
    // stops at the first, the check with messages goes on).
    bool fail(int rule)
    {
        if (!first_)
            first_ = rule;
        if (!debug_)
            return true;
        ks_print_message(ob_, rule, indent_);
        return false;
    }
    bool debug() const { return debug_; }
    bool failed() const { return first_ != 0; }
    // The check's answer: the first failed rule (0 for none) for the plain
    // check; 100 when any failed (else 0) for the check with messages.
    int result() const { return debug_ ? (first_ ? 100 : 0) : first_; }

private:
    ks_ob *ob_;
    bool debug_;
    int indent_;
    int first_ = 0;
};

} // namespace ks

#endif
