// The parameters the engine appends after an effect's own: what they are,
// in the order the host sees them. Pure data, no GL.
#pragma once

#include <string>
#include <vector>

namespace qel::engine {

struct FrameworkParam {
    std::string name;
    bool option = false;             // option: value is the selected index
    float min = 0.0f, max = 1.0f;    // range parameters
    float defaultValue = 0.0f;       // default value, or default index of an option
    std::vector<std::string> labels; // option parameters
};

// The framework parameters for an effect: the motion group only when the
// engine owns motion, `Studio_3D` only for 3D effects, and the defaults of
// `Scope` and `Mask_Source` by input mode (0 keyed person, 1 person on a plain
// backdrop, 2 whole picture; any other value behaves like 0).
std::vector<FrameworkParam> FrameworkParams(bool engineMotion, bool make3D, int inputMode);

// What the host shows for a parameter: its name with blanks for underscores.
std::string DisplayName(const std::string& name);

} // namespace qel::engine
