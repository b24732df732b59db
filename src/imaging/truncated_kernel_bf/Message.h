#pragma once
// Diagnostic streams of the edge-preserving filters: "warning : " (not fatal)
// and "fatal error : " (fatal), both writing to standard error. Nothing
// writes to them in normal operation; they exist for debugging the filters.
#include <iostream>
#include <string>
#include <utility>

namespace Message {

class Warning_stream {
public:
    Warning_stream(bool fatal, bool active, std::string prefix, std::ostream& target)
        : fatal_(fatal), active_(active), prefix_(std::move(prefix)), target_(&target) {}

    bool fatal() const { return fatal_; }
    bool active() const { return active_; }
    void set_active(bool active) { active_ = active; }
    const std::string& prefix() const { return prefix_; }

    // Writes one message line: prefix, text, newline.
    template <typename T>
    void write(const T& text)
    {
        if (active_)
            *target_ << prefix_ << text << '\n';
    }

private:
    bool fatal_;
    bool active_;
    std::string prefix_;
    std::ostream* target_;
};

extern Warning_stream warning;
extern Warning_stream error;

}  // namespace Message
