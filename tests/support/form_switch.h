// The forms a test runs on through a switch of a 256-bit form (one of the
// kernel's test switches that answer the setting before): the 128-bit form,
// and the 256-bit one where the processor has it.  The switch is set back
// when the guard goes, also when an assertion ends the test early, so that
// a failing test leaves the form as it found it for the tests after it.
#ifndef KS_TEST_FORM_SWITCH_H
#define KS_TEST_FORM_SWITCH_H

class FormSwitch {
public:
    explicit FormSwitch(int (*flip)(int)) : flip_(flip), before_(flip(1)), forms_(flip(1) ? 2 : 1)
    {
    }
    ~FormSwitch() { flip_(before_); }
    FormSwitch(const FormSwitch &) = delete;
    FormSwitch &operator=(const FormSwitch &) = delete;

    // 2 where the 256-bit form exists, else 1.
    int forms() const { return forms_; }
    // Form 0 is the 128-bit one, form 1 the 256-bit one.
    void use(int form) const { flip_(form == 0 ? 0 : 1); }

private:
    int (*flip_)(int);
    int before_;
    int forms_;
};

#endif
