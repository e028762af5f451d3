// Parameters as text: finding a parameter by the name a user typed, turning
// the typed value into the float the plugin expects, and listing parameters
// the way a host shows them. No GL, no plugin calls.
#pragma once

#include "PluginHost.h"

#include <string>
#include <vector>

namespace ffglhost {

// Finds the parameter by name, else by display name (exact match first, then
// ignoring case), and converts `valueText`:
//  - option: a label (exact, then ignoring case) or an element index -> that
//    element's value;
//  - boolean / event: true/false/on/off/yes/no/1/0;
//  - other numeric types: a number inside the parameter's range.
// Text, file and buffer parameters cannot be set from text.
bool ResolveParameterValue(const std::vector<ParameterInfo>& parameters, const std::string& name,
                           const std::string& valueText, uint32_t& index, float& value, std::string& error);

// One line per parameter:
//   <index>  <name>  "<display name>"  <type>  range <min>..<max>  default <d>[  options: 0=A, 1=B]
std::string FormatParameterLine(const ParameterInfo& parameter);

} // namespace ffglhost
