// Parameter automation: value changes at given host times, the way a host
// plays an automation lane with step points. `--param-at T:NAME=VALUE`
// sets NAME to VALUE from time T on.
#pragma once

#include "PluginHost.h"

#include <string>
#include <vector>

namespace ffglhost {

struct ParamChangeText {
    double time = 0;
    std::string name, value;
};

// "T:NAME=VALUE" (T in seconds of host time). False with one line otherwise.
bool ParseParamChange(const std::string& text, ParamChangeText& change, std::string& error);

struct ParamChange {
    double time = 0;
    uint32_t index = 0;
    float value = 0;
};

class Automation {
  public:
    Automation() = default;
    // Resolves names and values against the plugin's parameters (errors as
    // ResolveParameterValue gives them, prefixed with the change's time).
    bool Resolve(const std::vector<ParamChangeText>& changes, const std::vector<ParameterInfo>& parameters,
                 std::string& error);
    // Changes due at or before `seconds` that have not been returned yet, in
    // time order (changes at equal times in command-line order).
    std::vector<ParamChange> Due(double seconds);
    size_t Size() const { return changes_.size(); }

  private:
    std::vector<ParamChange> changes_;
    size_t next_ = 0;
};

} // namespace ffglhost
