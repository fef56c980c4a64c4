#include "sdk.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// The text that Stringify and GetString hand out lives with the value, as
// json-c user data, so it stays valid until the value is freed or written again.
void DeleteText(json_object*, void* userdata) { delete static_cast<std::string*>(userdata); }

std::string& TextOf(json_object* value)
{
    // json-c's parser keeps each double's source text as that double's user
    // data, so a double's user data may not be ours: it gets a fresh text,
    // which releases whatever was there (and json-c's serializer with it).
    if (json_object_is_type(value, json_type_double))
    {
        auto* text = new std::string;
        json_object_set_serializer(value, nullptr, text, DeleteText);
        return *text;
    }
    // json-c sets no user data on other kinds: any there is ours.
    auto* text = static_cast<std::string*>(json_object_get_userdata(value));
    if (!text)
    {
        text = new std::string;
        json_object_set_userdata(value, text, DeleteText);
    }
    return *text;
}

void AppendEscaped(std::string& out, const char* s, size_t len)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0; // start of the bytes copied unchanged
    for (size_t i = 0; i < len; ++i)
    {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '/' && c != '\\')
            continue;
        out.append(s + run, i - run);
        run = i + 1;
        switch (c)
        {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '/': out += "\\/"; break;
        case '\\': out += "\\\\"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(s + run, len - run);
    out += '"';
}

void Write(std::string& out, json_object* v)
{
    char buf[64];
    switch (json_object_get_type(v))
    {
    case json_type_null: out += "null"; break;
    case json_type_boolean: out += json_object_get_boolean(v) ? "true" : "false"; break;
    case json_type_int:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(json_object_get_int64(v)));
        out += buf;
        break;
    case json_type_double:
    {
        // "%lf" of a huge value needs more than a small buffer. Infinities
        // and NaN have no JSON form: null, as the movie's JSON parser reads.
        double d = json_object_get_double(v);
        if (!std::isfinite(d))
        {
            out += "null";
            break;
        }
        int n = std::snprintf(buf, sizeof buf, "%lf", d);
        if (n >= static_cast<int>(sizeof buf))
        {
            std::string big(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(big.data(), big.size(), "%lf", d);
            big.resize(static_cast<size_t>(n));
            out += big;
        }
        else
            out += buf;
        break;
    }
    case json_type_string:
        AppendEscaped(out, json_object_get_string(v), static_cast<size_t>(json_object_get_string_len(v)));
        break;
    case json_type_object:
    {
        out += '{';
        bool first = true;
        json_object_object_foreach(v, key, member)
        {
            if (!first)
                out += ',';
            first = false;
            out += ' ';
            AppendEscaped(out, key, std::strlen(key));
            out += ": ";
            Write(out, member);
        }
        out += " }";
        break;
    }
    case json_type_array:
    {
        out += '[';
        size_t n = json_object_array_length(v);
        for (size_t i = 0; i < n; ++i)
        {
            out += i == 0 ? " " : ", ";
            Write(out, json_object_array_get_idx(v, i));
        }
        out += " ]";
        break;
    }
    }
}

int32_t ClampInt(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}
} // namespace

kroVariant kroVariantNewNull() { return nullptr; }
kroVariant kroVariantNewBoolean(int value) { return json_object_new_boolean((value & 0xFF) != 0); }
kroVariant kroVariantNewInt(int32_t value) { return json_object_new_int(value); }
kroVariant kroVariantNewDouble(double value) { return json_object_new_double(value); }
kroVariant kroVariantNewString(const char* utf8) { return json_object_new_string(utf8 ? utf8 : ""); }
kroVariant kroVariantNewObject() { return json_object_new_object(); }
kroVariant kroVariantNewArray() { return json_object_new_array(); }

void kroVariantObjectAdd(kroVariant object, const char* key, kroVariant value)
{
    if (!json_object_is_type(object, json_type_object) || !key)
    {
        json_object_put(value);
        return;
    }
    // A re-added key moves to the end of the order.
    json_object_object_del(object, key);
    json_object_object_add(object, key, value);
}

void kroVariantArrayAdd(kroVariant array, kroVariant value)
{
    if (!json_object_is_type(array, json_type_array))
    {
        json_object_put(value);
        return;
    }
    json_object_array_add(array, value);
}

int kroVariantArrayLength(kroVariant array)
{
    if (!json_object_is_type(array, json_type_array))
        return 0;
    return static_cast<int>(json_object_array_length(array));
}

kroVariant kroVariantArrayGetElement(kroVariant array, int index)
{
    if (index < 0 || index >= kroVariantArrayLength(array))
        return nullptr;
    return json_object_array_get_idx(array, static_cast<size_t>(index));
}

bool kroVariantGetBoolean(kroVariant value)
{
    switch (json_object_get_type(value))
    {
    case json_type_boolean: return json_object_get_boolean(value);
    case json_type_int: return json_object_get_int64(value) != 0;
    case json_type_double: return json_object_get_double(value) != 0.0;
    case json_type_string: return json_object_get_string_len(value) > 0;
    default: return false;
    }
}

int32_t kroVariantGetInt(kroVariant value)
{
    switch (json_object_get_type(value))
    {
    case json_type_boolean: return json_object_get_boolean(value) ? 1 : 0;
    case json_type_int: return json_object_get_int(value); // clamps to 32 bits
    case json_type_double: return ClampInt(json_object_get_double(value));
    case json_type_string:
    {
        int n = 0;
        return std::sscanf(json_object_get_string(value), "%d", &n) == 1 ? n : 0;
    }
    default: return 0;
    }
}

double kroVariantGetDouble(kroVariant value)
{
    switch (json_object_get_type(value))
    {
    case json_type_boolean: return json_object_get_boolean(value) ? 1.0 : 0.0;
    case json_type_int: return static_cast<double>(json_object_get_int64(value));
    case json_type_double: return json_object_get_double(value);
    case json_type_string:
    {
        double d = 0.0;
        return std::sscanf(json_object_get_string(value), "%lf", &d) == 1 ? d : 0.0;
    }
    default: return 0.0;
    }
}

const char* kroVariantGetString(kroVariant value)
{
    if (!value)
        return nullptr;
    if (json_object_is_type(value, json_type_string))
        return json_object_get_string(value);
    return kroVariantStringify(value);
}

const char* kroVariantStringify(kroVariant value)
{
    if (!value)
        return "null";
    std::string& text = TextOf(value);
    text.clear();
    Write(text, value);
    return text.c_str();
}

void kroVariantStringifyAppend(kroVariant value, std::string& out)
{
    if (!value)
        out += "null";
    else
        Write(out, value);
}

kroVariant kroVariantDeStringify(const char* json)
{
    if (!json)
        return nullptr;
    return json_tokener_parse(json);
}

void kroVariantFree(kroVariant value) { json_object_put(value); }

bool kroVariantIsNull(kroVariant value) { return json_object_get_type(value) == json_type_null; }
bool kroVariantIsString(kroVariant value) { return json_object_is_type(value, json_type_string); }
bool kroVariantIsArray(kroVariant value) { return json_object_is_type(value, json_type_array); }
bool kroVariantIsObject(kroVariant value) { return json_object_is_type(value, json_type_object); }

kroVariant kroVariantObjectGet(kroVariant object, const char* key)
{
    json_object* member = nullptr;
    if (!json_object_is_type(object, json_type_object) || !json_object_object_get_ex(object, key, &member))
        return nullptr;
    return member;
}
