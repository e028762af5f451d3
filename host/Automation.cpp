/*
 * Parses "TIME:NAME=VALUE" texts and resolves each one to a parameter index and value. It then
 * plays them back in time order: Resolve fills and sorts the list and resets the cursor, and each
 * Due call returns the changes whose time has been reached since the last call.
 */
#include "Automation.h"

#include "ParameterText.h"
#include "RenderOptions.h"

#include <algorithm>

namespace ffglhost {

bool ParseParamChange(const std::string& text, ParamChangeText& change, std::string& error) {
    const size_t colon = text.find(':');
    const size_t eq = colon == std::string::npos ? std::string::npos : text.find('=', colon + 1);
    double t = 0;
    // The name must be non-empty but the value may be empty. For example, "2.5:Palette=Neon" gives
    // colon 3, eq 11, time 2.5, name "Palette" and value "Neon".
    if (colon == std::string::npos || !ParseDouble(text.substr(0, colon), t) || eq == std::string::npos ||
        eq == colon + 1) {
        error = "bad --param-at '" + text + "': expected TIME:NAME=VALUE (e.g. 2.5:Palette=Neon)";
        return false;
    }
    change.time = t;
    change.name = text.substr(colon + 1, eq - colon - 1);
    change.value = text.substr(eq + 1);
    return true;
}

bool Automation::Resolve(const std::vector<ParamChangeText>& changes, const std::vector<ParameterInfo>& parameters,
                         std::string& error) {
    changes_.clear();
    next_ = 0;
    for (const ParamChangeText& c : changes) {
        ParamChange resolved;
        resolved.time = c.time;
        // Resolve stops at the first change that fails, and error then holds that change's
        // message.
        if (!ResolveParameterValue(parameters, c.name, c.value, resolved.index, resolved.value, error)) {
            error = "--param-at " + c.name + ": " + error;
            return false;
        }
        changes_.push_back(resolved);
    }
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const ParamChange& a, const ParamChange& b) { return a.time < b.time; });
    return true;
}

std::vector<ParamChange> Automation::Due(double seconds) {
    std::vector<ParamChange> due;
    // The cursor only moves forward, so asking for an earlier time than before returns nothing.
    while (next_ < changes_.size() && changes_[next_].time <= seconds)
        due.push_back(changes_[next_++]);
    return due;
}

} // namespace ffglhost
