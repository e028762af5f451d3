#include "Presets.h"

#include "OutputFiles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ffglhost {

namespace {

std::string Trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return text.substr(a, b - a);
}

// A small JSON reader for what presets hold: objects, strings, numbers,
// true/false/null (arrays are refused).
class Json {
  public:
    Json(const std::string& text, const std::string& where) : t_(text), where_(where) {}

    bool ReadPreset(PresetValues& values, std::string& error) {
        Skip();
        if (!Expect('{', error)) return false;
        bool first = true;
        for (;;) {
            Skip();
            if (Peek() == '}') {
                ++i_;
                break;
            }
            if (!first && !Expect(',', error)) return false;
            Skip();
            first = false;
            std::string key;
            if (!String(key, error)) return false;
            Skip();
            if (!Expect(':', error)) return false;
            Skip();
            if (Peek() == '{') {
                if (key != "parameters") return Fail("only \"parameters\" may hold an object", error);
                if (!ReadPreset(values, error)) return false;
                continue;
            }
            std::string value;
            if (!Scalar(value, error)) return false;
            if (key == "plugin") continue; // a description, not a parameter
            values.emplace_back(key, value);
        }
        return true;
    }
    bool AtEnd() {
        Skip();
        return i_ >= t_.size();
    }
    bool Fail(const std::string& what, std::string& error) const {
        size_t line = 1;
        for (size_t k = 0; k < i_ && k < t_.size(); ++k)
            line += t_[k] == '\n';
        error = where_ + ":" + std::to_string(line) + ": " + what;
        return false;
    }

  private:
    char Peek() const { return i_ < t_.size() ? t_[i_] : '\0'; }
    void Skip() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_])))
            ++i_;
    }
    bool Expect(char c, std::string& error) {
        if (Peek() != c) return Fail(std::string("expected '") + c + "'", error);
        ++i_;
        return true;
    }
    bool String(std::string& out, std::string& error) {
        if (!Expect('"', error)) return false;
        out.clear();
        while (i_ < t_.size() && t_[i_] != '"') {
            char c = t_[i_++];
            if (c == '\\') {
                if (i_ >= t_.size()) break;
                const char e = t_[i_++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u': {
                    if (i_ + 4 > t_.size() || !std::all_of(t_.begin() + long(i_), t_.begin() + long(i_) + 4,
                                                            [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); }))
                        return Fail("bad \\u escape", error);
                    const unsigned code = unsigned(std::stoul(t_.substr(i_, 4), nullptr, 16));
                    i_ += 4;
                    if (code >= 0x80) return Fail("only ASCII \\u escapes are supported", error);
                    c = char(code);
                    break;
                }
                default: c = e;
                }
            }
            out += c;
        }
        return Expect('"', error);
    }
    bool Scalar(std::string& out, std::string& error) {
        if (Peek() == '"') return String(out, error);
        const size_t start = i_;
        while (i_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[i_])) || t_[i_] == '.' ||
                                  t_[i_] == '-' || t_[i_] == '+'))
            ++i_;
        out = t_.substr(start, i_ - start);
        if (out.empty()) return Fail("expected a value (a string, number, true or false)", error);
        if (out == "null") return Fail("null is not a parameter value", error);
        return true;
    }

    const std::string& t_;
    std::string where_;
    size_t i_ = 0;
};

bool ParseIni(const std::string& text, const std::string& where, PresetValues& values, std::string& error) {
    std::istringstream lines(text);
    std::string line, section;
    for (int number = 1; std::getline(lines, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') {
                error = where + ":" + std::to_string(number) + ": a section needs a closing ]";
                return false;
            }
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || Trim(line.substr(0, eq)).empty()) {
            error = where + ":" + std::to_string(number) + ": expected NAME = VALUE";
            return false;
        }
        if (!section.empty() && section != "parameters") continue;
        std::string value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        values.emplace_back(Trim(line.substr(0, eq)), value);
    }
    return true;
}

// The shortest text that reads back as the same float.
std::string Number(float v) {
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

bool LooksNumeric(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

} // namespace

std::string PresetFormat(const std::string& path) {
    const std::string ext = FileExtension(path);
    return ext == "json" || ext == "ini" ? ext : std::string();
}

bool ParsePreset(const std::string& text, const std::string& format, const std::string& where,
                 PresetValues& values, std::string& error) {
    values.clear();
    if (format == "ini") return ParseIni(text, where, values, error);
    Json json(text, where);
    if (!json.ReadPreset(values, error)) return false;
    if (!json.AtEnd()) return json.Fail("text after the end of the preset", error);
    return true;
}

bool LoadPreset(const std::string& path, PresetValues& values, std::string& error) {
    const std::string format = PresetFormat(path);
    if (format.empty()) {
        error = "preset " + path + ": give a .json or .ini file";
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
    return ParsePreset(text.str(), format, path, values, error);
}

std::string FormatPreset(const PresetValues& values, const std::string& format, const std::string& pluginId) {
    std::string out;
    if (format == "ini") {
        out = "; ffgl-render preset for " + pluginId + "\n[parameters]\n";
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
