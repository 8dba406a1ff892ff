// Capturing what the kernel prints: through its print hook, or the check
// reports on standard output.
#pragma once

#include <string>
#include <vector>

#include "object/file/file_io.h"

// While an instance lives, the print hook appends to its text; the previous
// hook comes back when it goes.  Instances nest: the innermost one captures.
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    PrintCapture(const PrintCapture &) = delete;
    PrintCapture &operator=(const PrintCapture &) = delete;

    // Everything printed so far, as printed.
    const std::string &text() const { return text_; }
    // The same with every pointer value ("0x..." or "(nil)") replaced by
    // mask, so expectations do not depend on addresses.
    std::string masked(const std::string &mask) const;
    void clear() { text_.clear(); }

private:
    static int hook(const char *text);
    std::string text_;
    ks_prstr_fn previous_hook_;
    PrintCapture *outer_;
};

// Runs ks_check_debug(ob, indent), which reports on standard output, and
// answers the message numbers it printed, in order.  With a prefix, each
// line must hold exactly that before its tab.
std::vector<int> debug_numbers(void *ob, int indent, int *answer, const char *prefix = nullptr);
