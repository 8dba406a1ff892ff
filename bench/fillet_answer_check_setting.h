// The fillet calls' answer check on or off for one bench case, as it was
// again when the case ends: every fillet case runs with the check (its
// argument "check" 1) and without it (0), so that the pair of figures gives
// the check's own cost beside the call it checks.
#pragma once

#include "fillet/common/fillet_answer_check_internal.h"

namespace fillet_bench {

class AnswerCheckSetting {
  public:
    explicit AnswerCheckSetting(bool on) : was_(ks::fillet_answer_check_on())
    {
        ks::set_fillet_answer_check_for_bench(on);
    }
    ~AnswerCheckSetting() { ks::set_fillet_answer_check_for_bench(was_); }
    AnswerCheckSetting(const AnswerCheckSetting &) = delete;
    AnswerCheckSetting &operator=(const AnswerCheckSetting &) = delete;

  private:
    bool was_;
};

} // namespace fillet_bench
