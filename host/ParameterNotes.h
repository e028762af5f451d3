// One-line descriptions of the parameters of the plugins this repository
// builds, for --list-params. FFGL 2.x has no call for a parameter's
// description, so the host keeps them, keyed by the plugin's four-character
// ID and the parameter's name.
#pragma once

#include <string>

namespace ffglhost {

// Empty when the plugin or the parameter is not known.
std::string ParameterDescription(const std::string& pluginId, const std::string& name);

} // namespace ffglhost
