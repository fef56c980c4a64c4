#include "sdk.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
using kroText::BigString;
using kroText::DecodeString;
using kroText::FindBigStrings;
using kroText::Keep;

// What a value keeps beside json-c's data, as json-c user data: the text that
// Stringify and GetString hand out (valid until the value is freed or written
// again), and for a string made from its JSON text that text, whose content
// is decoded into `text` on the first read.
struct Extra
{
    std::string text;
    std::string json;
    bool hasJson = false;
    bool decoded = false;
    // A big string read from a command's text keeps its bytes here, not in json-c.
    std::string bytes;
    bool hasBytes = false;
};

void DeleteExtra(json_object*, void* userdata)
{
    auto* extra = static_cast<Extra*>(userdata);
    if (extra->hasJson)
        Keep(extra->json);
    if (extra->hasBytes)
        Keep(extra->bytes);
    delete extra;
}

Extra& ExtraOf(json_object* value)
{
    // json-c's parser keeps each double's source text as that double's user
    // data, so a double's user data may not be ours: it gets a fresh record,
    // which releases whatever was there (and json-c's serializer with it).
    if (json_object_is_type(value, json_type_double))
    {
        auto* extra = new Extra;
        json_object_set_serializer(value, nullptr, extra, DeleteExtra);
        return *extra;
    }
    // json-c sets no user data on other kinds: any there is ours.
    auto* extra = static_cast<Extra*>(json_object_get_userdata(value));
    if (!extra)
    {
        extra = new Extra;
        json_object_set_userdata(value, extra, DeleteExtra);
    }
    return *extra;
}

std::string& TextOf(json_object* value) { return ExtraOf(value).text; }

// The record of a string made from its JSON text, else none.
Extra* HeldJson(json_object* value)
{
    if (!json_object_is_type(value, json_type_string))
        return nullptr;
    auto* extra = static_cast<Extra*>(json_object_get_userdata(value));
    return extra && extra->hasJson ? extra : nullptr;
}

// The record of a big string read from a command's text, else none.
Extra* HeldBytes(json_object* value)
{
    if (!json_object_is_type(value, json_type_string))
        return nullptr;
    auto* extra = static_cast<Extra*>(json_object_get_userdata(value));
    return extra && extra->hasBytes ? extra : nullptr;
}

// Strings of this many bytes of JSON or more, as elements of a command's
// array, are read without json-c's copies (its growing buffer and its string).
constexpr size_t kBigString = size_t(64) << 10;

const std::string& Content(Extra& extra)
{
    if (!extra.decoded)
    {
        kroJsonUnescape(extra.json, extra.text);
        extra.decoded = true;
    }
    return extra.text;
}

// A string's bytes up to its first NUL, as the getters read them.
const char* StringContent(json_object* value)
{
    if (Extra* held = HeldJson(value))
        return Content(*held).c_str();
    if (const Extra* held = HeldBytes(value))
        return held->bytes.c_str();
    return json_object_get_string(value);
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
        if (const Extra* held = HeldJson(v))
            out += held->json;
        else if (const Extra* held = HeldBytes(v))
            kroJsonAppendString(out, held->bytes);
        else
            kroJsonAppendString(out, std::string_view(json_object_get_string(v),
                                                      static_cast<size_t>(json_object_get_string_len(v))));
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
            kroJsonAppendString(out, key);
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
kroVariant kroVariantNewString(const char* utf8)
{
    if (!utf8)
        return json_object_new_string("");
    const size_t size = std::strlen(utf8);
    // A big text is written as its JSON at once, into kept memory: json-c's
    // copy would be fresh memory each time, and the reply's JSON a second copy.
    if (size >= kBigString)
        return kroVariantNewStringBytes(std::string_view(utf8, size));
    return json_object_new_string_len(utf8, static_cast<int>(size));
}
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
    case json_type_string:
        if (const Extra* held = HeldJson(value))
            return held->json.size() > 2;
        if (const Extra* held = HeldBytes(value))
            return !held->bytes.empty();
        return json_object_get_string_len(value) > 0;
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
        return std::sscanf(StringContent(value), "%d", &n) == 1 ? n : 0;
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
        return std::sscanf(StringContent(value), "%lf", &d) == 1 ? d : 0.0;
    }
    default: return 0.0;
    }
}

const char* kroVariantGetString(kroVariant value)
{
    if (!value)
        return nullptr;
    if (json_object_is_type(value, json_type_string))
        return StringContent(value);
    return kroVariantStringify(value);
}

std::string_view kroVariantGetStringView(kroVariant value)
{
    // A big string read from a command's text holds no NUL (its reader leaves \u0000 to json-c).
    if (const Extra* held = HeldBytes(value))
        return held->bytes;
    const char* text = kroVariantGetString(value);
    return text ? std::string_view(text) : std::string_view();
}

const char* kroVariantStringify(kroVariant value)
{
    if (!value)
        return "null";
    if (const Extra* held = HeldJson(value))
        return held->json.c_str();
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

namespace
{
// As json_tokener_parse reads a text, but with room for values nested as deep
// as movies send them (its tokener stops at 32 levels). The tokener keeps its
// levels on the heap, so deeper texts are refused, never a stack overflow.
constexpr int kJsonDepth = 512;

json_object* ParseJson(const char* json)
{
    json_tokener* tokener = json_tokener_new_ex(kJsonDepth);
    if (!tokener)
        return nullptr;
    json_object* value = json_tokener_parse_ex(tokener, json, -1);
    if (json_tokener_get_error(tokener) != json_tokener_success)
    {
        json_object_put(value);
        value = nullptr;
    }
    json_tokener_free(tokener);
    return value;
}
} // namespace

kroVariant kroVariantDeStringify(const char* json)
{
    if (!json)
        return nullptr;
    return kroVariantDeStringifyLifting(json, kBigString);
}

kroVariant kroVariantDeStringifyLifting(const char* json, size_t bigString)
{
    if (!json)
        return nullptr;
    const std::string_view text(json);
    std::vector<BigString> big;
    if (text.size() < bigString || !FindBigStrings(text, bigString, big))
        return ParseJson(json);
    // The rest of the text, each big string replaced by the empty one, is
    // json-c's; the big ones go into their places unless anything differs
    // from what the scan saw, when json-c reads the whole text after all.
    std::vector<std::string> contents(big.size());
    std::string rest;
    size_t from = 0;
    for (size_t i = 0; i < big.size(); ++i)
    {
        if (!DecodeString(text.substr(big[i].start, big[i].end - big[i].start), contents[i]))
        {
            for (std::string& c : contents)
                Keep(c);
            return ParseJson(json);
        }
        rest.append(text, from, big[i].start - from).append("\"\"");
        from = big[i].end;
    }
    rest.append(text, from);
    json_object* root = ParseJson(rest.c_str());
    bool placed = json_object_is_type(root, json_type_array);
    for (size_t i = 0; placed && i < big.size(); ++i)
    {
        json_object* there = json_object_array_get_idx(root, big[i].index);
        placed = json_object_is_type(there, json_type_string) && json_object_get_string_len(there) == 0 &&
                 !json_object_get_userdata(there);
    }
    if (!placed)
    {
        json_object_put(root);
        for (std::string& c : contents)
            Keep(c);
        return ParseJson(json);
    }
    for (size_t i = 0; i < big.size(); ++i)
    {
        json_object* value = json_object_new_string("");
        Extra& extra = ExtraOf(value);
        extra.bytes = std::move(contents[i]);
        extra.hasBytes = true;
        json_object_array_put_idx(root, big[i].index, value);
    }
    return root;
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

kroVariant kroVariantNewStringJson(std::string json)
{
    json_object* value = json_object_new_string("");
    Extra& extra = ExtraOf(value);
    extra.json = std::move(json);
    extra.hasJson = true;
    return value;
}

kroVariant kroVariantNewStringBytes(std::string_view utf8)
{
    utf8 = utf8.substr(0, utf8.find('\0'));
    std::string json = kroJsonBuffer(utf8.size() + 2);
    kroJsonAppendString(json, utf8);
    return kroVariantNewStringJson(std::move(json));
}

void kroVariantStringifyInto(kroVariant value, std::string& out)
{
    if (Extra* held = HeldJson(value))
        out.swap(held->json); // out's memory goes back to the spare with the value
    else
    {
        out.clear();
        kroVariantStringifyAppend(value, out);
    }
    kroVariantFree(value);
}
