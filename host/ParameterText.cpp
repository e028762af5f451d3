/*
 * Turns what a user typed into a parameter index and a float, and formats parameter lines for
 * listing. ResolveParameterValue first finds the parameter through FindParameter and then converts
 * the text according to the parameter's FFGL type. Every failure fills `error` with one line that
 * lists the valid choices and, when NearestWord finds one, a suggestion. FormatParameterLine works
 * from the same ParameterInfo records and makes no plugin call.
 */
#include "ParameterText.h"

#include "RenderOptions.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ffglhost {

namespace {

// Compares byte by byte with tolower. The cast to unsigned char keeps bytes above 127 from
// reaching tolower as negative values, which the C library does not accept.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "%g" keeps six significant digits and drops trailing zeros: 0.5 prints "0.5", 1.0 prints "1",
// 3840 prints "3840".
std::string Number(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", double(v));
    return buffer;
}

// Three passes, strictest first, so an exact name always beats a looser match: exact name, then
// exact display name, then either name ignoring case. Within a pass the lowest index wins, so a
// duplicated name resolves to the first parameter.
const ParameterInfo* FindParameter(const std::vector<ParameterInfo>& parameters, const std::string& name) {
    for (const ParameterInfo& p : parameters)
        if (p.name == name) return &p;
    for (const ParameterInfo& p : parameters)
        if (p.displayName == name) return &p;
    for (const ParameterInfo& p : parameters)
        if (EqualNoCase(p.name, name) || EqualNoCase(p.displayName, name)) return &p;
    return nullptr;
}

// The name as the host shows it ("Mask Source" for Mask_Source).
std::string Shown(const ParameterInfo& p) {
    return p.displayName.empty() ? p.name : p.displayName;
}

} // namespace

bool ResolveParameterValue(const std::vector<ParameterInfo>& parameters, const std::string& name,
                           const std::string& text, uint32_t& index, float& value, std::string& error) {
    const ParameterInfo* p = FindParameter(parameters, name);
    if (!p) {
        // Builds the list for the error, e.g. "Mask_Source (Mask Source), Mix". A display name is
        // added only when it differs from the name.
        std::string names;
        for (const ParameterInfo& q : parameters)
            names += (names.empty() ? "" : ", ") + q.name + (q.displayName != q.name && !q.displayName.empty()
                                                                 ? " (" + q.displayName + ")"
                                                                 : std::string());
        // Both names are offered to NearestWord, so a typo of either one can be suggested.
        std::vector<std::string> known;
        for (const ParameterInfo& q : parameters) {
            known.push_back(q.name);
            if (!q.displayName.empty() && q.displayName != q.name) known.push_back(q.displayName);
        }
        const std::string near = NearestWord(name, known);
        error = "unknown parameter '" + name + "'" + (near.empty() ? "" : " (did you mean '" + near + "'?)") +
                "; the parameters are: " + (names.empty() ? "none" : names);
        return false;
    }
    index = p->index;
    switch (p->type) {
    case FF_TYPE_OPTION: {
        // The exact pass comes first so that, when two labels differ only in case, the one typed
        // exactly is chosen.
        for (size_t pass = 0; pass < 2; ++pass) {
            for (size_t e = 0; e < p->optionLabels.size(); ++e) {
                if (pass == 0 ? p->optionLabels[e] == text : EqualNoCase(p->optionLabels[e], text)) {
                    value = p->optionValues[e];
                    return true;
                }
            }
        }
        // A number is read as an element position, not as a value. With labels A, B, C, typing "2"
        // picks C's stored value whatever that value is. Negative and too-large numbers fall
        // through to the error.
        long i = -1;
        if (ParseInt(text, i) && i >= 0 && size_t(i) < p->optionValues.size()) {
            value = p->optionValues[size_t(i)];
            return true;
        }
        std::string labels;
        for (size_t e = 0; e < p->optionLabels.size(); ++e)
            labels += (e ? ", " : "") + std::to_string(e) + "=" + p->optionLabels[e];
        const std::string near = NearestWord(text, p->optionLabels);
        error = "bad value '" + text + "' for option " + Shown(*p) +
                (near.empty() ? "" : " (did you mean '" + near + "'?)") + "; choose " + labels;
        return false;
    }
    case FF_TYPE_BOOLEAN:
    case FF_TYPE_EVENT: {
        // Events share the boolean words. "1" and "0" must match exactly, so "1.0" or "2" is
        // rejected.
        static const char* const on[] = {"true", "on", "yes", "1"};
        static const char* const off[] = {"false", "off", "no", "0"};
        for (const char* t : on)
            if (EqualNoCase(text, t)) return value = 1.0f, true;
        for (const char* t : off)
            if (EqualNoCase(text, t)) return value = 0.0f, true;
        error = "bad value '" + text + "' for " + Shown(*p) + " (expected true/false, on/off or 1/0)";
        return false;
    }
    case FF_TYPE_TEXT:
    case FF_TYPE_FILE:
    case FF_TYPE_BUFFER:
        error = std::string("parameter ") + Shown(*p) + " is of type " + ParameterTypeName(p->type) +
                " and cannot be set from the command line";
        return false;
    default: {
        // Example: with a minimum of 0.1f (about 0.1000000015), the double 0.1 lies just below it
        // and would be refused, but float(0.1) equals it and passes. A NaN, if ParseDouble yields
        // one, fails inFloatRange because every comparison with NaN is false.
        double v = 0;
        if (!ParseDouble(text, v)) {
            error = "bad value '" + text + "' for " + Shown(*p) + " (expected a number)";
            return false;
        }
        // The bounds are floats and the host receives a float: compare the value as the float it becomes, so
        // that a bound typed as written (0.1) is inside. Values beyond the float range never convert.
        const bool inFloatRange = std::fabs(v) <= double(std::numeric_limits<float>::max());
        if (!inFloatRange || float(v) < p->min || float(v) > p->max) {
            error = "value " + text + " for " + Shown(*p) + " is outside its range " + Number(p->min) + ".." +
                    Number(p->max);
            return false;
        }
        value = float(v);
        return true;
    }
    }
}

// Example: "3  Mix  \"Mix\"  standard  range 0..1  default 1". For an option, the label whose
// value equals the default exactly is appended, the first such label if several match. The index
// list uses the same positions that ResolveParameterValue accepts.
std::string FormatParameterLine(const ParameterInfo& p) {
    std::string line = std::to_string(p.index) + "  " + p.name + "  \"" + p.displayName + "\"  " +
                       ParameterTypeName(p.type) + "  range " + Number(p.min) + ".." + Number(p.max) +
                       "  default " + Number(p.defaultValue);
    if (p.type == FF_TYPE_OPTION) {
        for (size_t e = 0; e < p.optionValues.size(); ++e)
            if (p.optionValues[e] == p.defaultValue) {
                line += " (" + p.optionLabels[e] + ")";
                break;
            }
        line += "  options: ";
        for (size_t e = 0; e < p.optionLabels.size(); ++e)
            line += (e ? ", " : "") + std::to_string(e) + "=" + p.optionLabels[e];
    }
    return line;
}

} // namespace ffglhost
