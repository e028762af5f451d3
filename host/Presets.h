// Preset files: parameter values by name (options by label) in a small JSON
// or INI file, chosen by the extension (.json, .ini).
//
//   {"plugin": "QH07 Qel Halostrands",
//    "parameters": {"Palette": "Neon", "Lines": 40, "Width": 1.2}}
//
//   ; a comment
//   [parameters]
//   Palette = Neon
//   Lines = 40
//
//   ; a comment
//   [preset]
//   plugin = QH07 Qel Halostrands
//   [parameters]
//   Palette = Neon
//
// A JSON file may also be a flat object of values; an INI file's keys count
// outside any section or in [parameters]. Values are text as on the command
// line (--param NAME=VALUE), so everything --param accepts works here. A
// UTF-8 byte order mark is skipped. Unknown sections and keys are errors
// (with the nearest known word), and every error names the file and line.
// A preset that names a plugin is refused for any other plugin: its values
// would mean something else there.
#pragma once

#include "PluginHost.h"

#include <string>
#include <utility>
#include <vector>

namespace ffglhost {

using PresetValues = std::vector<std::pair<std::string, std::string>>;

struct Preset {
    std::string where;  // the file, as messages name it
    std::string plugin; // "QH07 Qel Halostrands" when the preset names its plugin, else empty
    PresetValues values;
    std::vector<int> lines; // the line of each value
};

// Reads a preset file. False with one line (file, line and what is wrong).
bool LoadPreset(const std::string& path, Preset& preset, std::string& error);

// Parses preset text; `format` is "json" or "ini"; `where` names the source in messages.
bool ParsePreset(const std::string& text, const std::string& format, const std::string& where, Preset& preset,
                 std::string& error);
// The same, values only.
bool ParsePreset(const std::string& text, const std::string& format, const std::string& where,
                 PresetValues& values, std::string& error);

// "QH07 Qel Halostrands": how a preset names the plugin it was made for.
std::string PluginIdText(const PluginDescription& plugin);

// The preset's values as the plugin takes them (index, value), in file
// order. Refuses a preset made for another plugin; an unknown name or a bad
// value is reported with the preset's file and line.
bool ResolvePreset(const Preset& preset, const PluginDescription& plugin,
                   std::vector<std::pair<uint32_t, float>>& values, std::string& error);

// The preset text of `values` (one per parameter, in order) for the format
// "json" or "ini". `pluginId` describes the plugin in a comment or field.
std::string FormatPreset(const PresetValues& values, const std::string& format, const std::string& pluginId);

// The current values of every settable parameter as preset text: numbers,
// options by label, booleans true/false.
PresetValues CurrentValues(PluginHost& host);

// "json" or "ini" for a preset path; empty for anything else.
std::string PresetFormat(const std::string& path);

} // namespace ffglhost
