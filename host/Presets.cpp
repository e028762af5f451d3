/*
 * Reads preset files of parameter values in JSON or INI form, matches them to a loaded plugin's
 * parameters, and writes current values back out as preset text. LoadPreset picks the format from
 * the extension, reads at most 1 MiB and passes the text to ParsePreset, which drops a leading
 * byte order mark and hands off to ParseJson or ParseIni. Both parsers keep each value as text
 * together with its 1-based source line, so ResolvePreset can put the file and line in front of
 * any error from ResolveParameterValue. CurrentValues and FormatPreset go the other way, turning
 * the host's current parameter values into name/text pairs and then into file text.
 */
#include "Presets.h"

#include "OutputFiles.h"
#include "ParameterText.h"
#include "RenderOptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ffglhost {

namespace {

// Strips leading and trailing whitespace, including the '\r' a Windows line ending leaves after
// getline; an all-blank string becomes empty.
std::string Trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return text.substr(a, b - a);
}

// One plus the number of newlines before the offset, with the offset clamped to the text's length.
// For "a\nb\nc" and offset 4 (the 'c'), two newlines come before it, so the line is 3.
int LineAt(const std::string& text, size_t offset) {
    return 1 + int(std::count(text.begin(), text.begin() + long(std::min(offset, text.size())), '\n'));
}

// Message prefix of the form "where:line: ", e.g. "p.json:3: ".
std::string At(const std::string& where, int line) {
    return where + ":" + std::to_string(line) + ": ";
}

// nlohmann's reader keeps no positions: each key is found again in the text,
// in document order, so messages can name its line.
class KeyLines {
  public:
    // Keeps a reference to the text, so the text must outlive this object; searching starts at the
    // beginning.
    explicit KeyLines(const std::string& text) : text_(text) {}
    // Looks for the key as nlohmann dumps it (quoted and escaped) and accepts a match only when
    // optional whitespace and a colon follow, so the same text used as a string value is skipped.
    // The cursor moves to that colon, so keys must be asked for in document order, and a name that
    // appears again later resolves to its later occurrence.
    int Next(const std::string& key) {
        const std::string quoted = nlohmann::json(key).dump();
        for (size_t at = text_.find(quoted, cursor_); at != std::string::npos;
             at = text_.find(quoted, at + 1)) {
            size_t after = at + quoted.size();
            while (after < text_.size() && std::isspace(static_cast<unsigned char>(text_[after])))
                ++after;
            if (after < text_.size() && text_[after] == ':') {
                cursor_ = after;
                return LineAt(text_, at);
            }
        }
        return LineAt(text_, cursor_); // written with other escapes: the line of the key before
    }

  private:
    const std::string& text_;
    // Offset of the last matched key's colon; searches never go back before it.
    size_t cursor_ = 0;
};

// Turns a JSON string, boolean or number into the text form --param takes: strings without quotes,
// booleans as true or false, numbers as nlohmann dumps them. Null, arrays and objects return false
// and leave out unchanged.
bool JsonScalar(const nlohmann::ordered_json& v, std::string& out) {
    if (v.is_string())
        out = v.get<std::string>();
    else if (v.is_boolean())
        out = v.get<bool>() ? "true" : "false";
    else if (v.is_number())
        out = v.dump();
    else
        return false;
    return true;
}

bool ParseJson(const std::string& text, const std::string& where, Preset& preset, std::string& error) {
    nlohmann::ordered_json doc;
    try {
        doc = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // e.byte is one past the offending character.
        std::string what = e.what();
        // Keeps only the library's text after its last ": ", because the position is already given
        // by the where:line prefix.
        const size_t colon = what.rfind(": ");
        error = At(where, LineAt(text, e.byte > 0 ? e.byte - 1 : 0)) + "not valid JSON" +
                (colon == std::string::npos ? std::string() : ": " + what.substr(colon + 2));
        return false;
    }
    if (!doc.is_object()) {
        error = At(where, 1) + "a preset is an object: {\"parameters\": {\"NAME\": VALUE, ...}}";
        return false;
    }
    KeyLines lines(text);
    // Records one value as text with its line; for a value that is not a scalar it sets error,
    // naming the key and the kind of value, and returns false.
    auto add = [&](const std::string& key, const nlohmann::ordered_json& value, int line) {
        std::string scalar;
        if (!JsonScalar(value, scalar)) {
            error = At(where, line) + "the value of \"" + key + "\" is " +
                    (value.is_null()    ? "null"
                     : value.is_array() ? "a list"
                                        : "an object") +
                    "; give a string, a number, true or false";
            return false;
        }
        preset.values.emplace_back(key, scalar);
        preset.lines.push_back(line);
        return true;
    };
    // Top-level keys are walked in file order (ordered_json), which matches KeyLines' forward
    // search. "plugin" must be text, an object must be "parameters", and any other key is a value
    // of the flat form, so "parameters" with a scalar value is taken as a parameter of that name.
    for (const auto& [key, value] : doc.items()) {
        const int line = lines.Next(key);
        if (key == "plugin") {
            if (!value.is_string()) {
                error =
                    At(where, line) + "\"plugin\" names the plugin as text, e.g. \"QH07 Qel Halostrands\"";
                return false;
            }
            preset.plugin = value.get<std::string>();
            continue;
        }
        if (value.is_object()) {
            if (key != "parameters") {
                error = At(where, line) + "unknown section \"" + key + "\"" +
                        DidYouMean(key, {"parameters"}) + "; only \"parameters\" holds values";
                return false;
            }
            // Each inner name is searched for after its section's key, which keeps the line search
            // moving forward.
            for (const auto& [name, v] : value.items())
                if (!add(name, v, lines.Next(name))) return false;
            continue;
        }
        if (!add(key, value, line)) return false;
    }
    return true;
}

// Reads line by line, counting from 1 for messages. Only whole-line comments exist, so a ';' after
// a value stays part of it. Keys before any section (section still empty) and keys in [parameters]
// become values; [preset] takes only plugin.
bool ParseIni(const std::string& text, const std::string& where, Preset& preset, std::string& error) {
    static const std::vector<std::string> kSections = {"preset", "parameters"};
    std::istringstream lines(text);
    std::string line, section;
    for (int number = 1; std::getline(lines, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') {
                error = At(where, number) + "a section needs a closing ]";
                return false;
            }
            // Whitespace inside the brackets is trimmed, so "[ parameters ]" is accepted; "["
            // alone fails the check above because its last character is '['.
            section = Trim(line.substr(1, line.size() - 2));
            if (std::find(kSections.begin(), kSections.end(), section) == kSections.end()) {
                error = At(where, number) + "unknown section [" + section + "]" +
                        DidYouMean(section, kSections) + "; the sections are [preset] and [parameters]";
                return false;
            }
            continue;
        }
        const size_t eq = line.find('=');
        // A line without '=' or with nothing before it is refused; an empty value after '=' is
        // kept as empty text.
        if (eq == std::string::npos || Trim(line.substr(0, eq)).empty()) {
            error = At(where, number) + "expected NAME = VALUE";
            return false;
        }
        const std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        // One pair of surrounding double quotes is removed, so Palette = "Neon" gives Neon; a lone
        // '"' is left as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (section == "preset") {
            if (key != "plugin") {
                error = At(where, number) + "unknown key '" + key + "' in [preset]" +
                        DidYouMean(key, {"plugin"}) + "; parameters go in [parameters]";
                return false;
            }
            preset.plugin = value;
            continue;
        }
        preset.values.emplace_back(key, value);
        preset.lines.push_back(number);
    }
    return true;
}

// The shortest text that reads back as the same float.
std::string Number(float v) {
    // Tries 6 to 9 significant digits and stops at the first that strtof reads back to exactly v;
    // 9 digits always round-trip a float, so the last attempt needs no check. For 0.1f, "%.6g"
    // already gives "0.1".
    char buffer[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, double(v));
        if (std::strtof(buffer, nullptr) == v) break;
    }
    return buffer;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
            out += buffer;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// True when strtod consumes the whole text: "40" and "-1.5e3" pass, "Neon", "40px" and "" do not.
// FormatPreset writes such values without quotes.
bool LooksNumeric(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

} // namespace

// Callers use the empty result to refuse a name before anything is read.
std::string PresetFormat(const std::string& path) {
    const std::string ext = FileExtension(path);
    return ext == "json" || ext == "ini" ? ext : std::string();
}

bool ParsePreset(const std::string& text, const std::string& format, const std::string& where, Preset& preset,
                 std::string& error) {
    // Reset first, so values from an earlier parse never mix in; on failure the preset holds
    // whatever was read before the error.
    preset = Preset();
    preset.where = where;
    // Editors on Windows often start UTF-8 files with a byte order mark.
    const std::string body = text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text;
    return format == "ini" ? ParseIni(body, where, preset, error) : ParseJson(body, where, preset, error);
}

bool ParsePreset(const std::string& text, const std::string& format, const std::string& where,
                 PresetValues& values, std::string& error) {
    Preset preset;
    if (!ParsePreset(text, format, where, preset, error)) return false;
    values = preset.values;
    return true;
}

// The extension is checked first, and a folder gets its own message before anything is opened; the
// whole file is read, then anything over 1 MiB (1048576 bytes) is refused. These errors name only
// the file; parse errors add the line.
bool LoadPreset(const std::string& path, Preset& preset, std::string& error) {
    const std::string format = PresetFormat(path);
    if (format.empty()) {
        error = "preset " + path + ": give a .json or .ini file";
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "preset " + path + " is a folder, not a file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read preset " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (text.str().size() > (1u << 20)) {
        error = "preset " + path + " is larger than 1 MiB";
        return false;
    }
    return ParsePreset(text.str(), format, path, preset, error);
}

std::string PluginIdText(const PluginDescription& plugin) {
    return plugin.uniqueId + " " + plugin.name;
}

// Only the text before the first space of preset.plugin is compared with the unique ID; without a
// space, find gives npos and the whole text is compared. A preset that names no plugin is accepted
// for any plugin.
bool ResolvePreset(const Preset& preset, const PluginDescription& plugin,
                   std::vector<std::pair<uint32_t, float>>& values, std::string& error) {
    // The four ID characters decide; the name after them is for people.
    if (!preset.plugin.empty() && preset.plugin.substr(0, preset.plugin.find(' ')) != plugin.uniqueId) {
        error = "preset " + preset.where + " was made for the plugin " + preset.plugin + ", not for " +
                PluginIdText(plugin) + "; its values would mean something else here";
        return false;
    }
    // Values are appended to `values` rather than replacing them, so several presets and --param
    // entries can collect into one list in order.
    for (size_t i = 0; i < preset.values.size(); ++i) {
        uint32_t index = 0;
        float value = 0;
        if (!ResolveParameterValue(plugin.parameters, preset.values[i].first, preset.values[i].second, index,
                                   value, error)) {
            error = At(preset.where, i < preset.lines.size() ? preset.lines[i] : 1) + error;
            return false;
        }
        values.emplace_back(index, value);
    }
    return true;
}

// INI output writes each value as it is after "name = "; JSON output quotes the names and the
// plugin id, and quotes a value unless it looks numeric or is true or false, so "40" is written as
// 40 and "Neon" as "Neon".
std::string FormatPreset(const PresetValues& values, const std::string& format, const std::string& pluginId) {
    std::string out;
    if (format == "ini") {
        out = "; ffgl-render preset\n[preset]\nplugin = " + pluginId + "\n\n[parameters]\n";
        for (const auto& [name, value] : values)
            out += name + " = " + value + "\n";
        return out;
    }
    out = "{\n  \"plugin\": " + JsonString(pluginId) + ",\n  \"parameters\": {";
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string& v = values[i].second;
        out += std::string(i ? "," : "") + "\n    " + JsonString(values[i].first) + ": " +
               (LooksNumeric(v) || v == "true" || v == "false" ? v : JsonString(v));
    }
    return out + "\n  }\n}\n";
}

// Text, file and buffer parameters are skipped, as are parameters whose GET_PARAMETER fails (NaN).
// Options become the label whose value equals the current one exactly, else the number stays;
// booleans and events are true above 0.5. Entries are keyed by the parameter's name, in the
// plugin's order.
PresetValues CurrentValues(PluginHost& host) {
    PresetValues values;
    for (const ParameterInfo& p : host.Description().parameters) {
        if (p.type == FF_TYPE_TEXT || p.type == FF_TYPE_FILE || p.type == FF_TYPE_BUFFER) continue;
        const float v = host.GetParameter(p.index);
        if (std::isnan(v)) continue;
        std::string text = Number(v);
        if (p.type == FF_TYPE_OPTION) {
            for (size_t e = 0; e < p.optionValues.size(); ++e)
                if (p.optionValues[e] == v) {
                    text = p.optionLabels[e];
                    break;
                }
        } else if (p.type == FF_TYPE_BOOLEAN || p.type == FF_TYPE_EVENT) {
            text = v > 0.5f ? "true" : "false";
        }
        values.emplace_back(p.name, text);
    }
    return values;
}

} // namespace ffglhost
