#include "sdk.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace
{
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
};

// Memory of a freed JSON text, kept for the next one on this thread. A plain
// pointer, so that values freed while the thread ends find it safely.
thread_local std::string* t_spare = nullptr;
struct SpareOwner
{
    ~SpareOwner()
    {
        delete t_spare;
        t_spare = nullptr;
    }
};
thread_local SpareOwner t_spareOwner;
constexpr size_t kSpareLimit = size_t(256) << 20;

std::string& Spare()
{
    if (!t_spare)
    {
        (void)&t_spareOwner;
        t_spare = new std::string;
    }
    return *t_spare;
}

void DeleteExtra(json_object*, void* userdata)
{
    auto* extra = static_cast<Extra*>(userdata);
    const size_t capacity = extra->json.capacity();
    if (extra->hasJson && capacity <= kSpareLimit && capacity > (t_spare ? t_spare->capacity() : 0))
        Spare().swap(extra->json);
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

int Hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
}

void AppendCodePoint(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The content of a JSON string written by kroJsonAppendString.
void Unescape(std::string_view json, std::string& out)
{
    out.clear();
    if (json.size() < 2)
        return;
    json = json.substr(1, json.size() - 2);
    out.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i)
    {
        const size_t slash = json.find('\\', i);
        out.append(json.data() + i, (slash == std::string_view::npos ? json.size() : slash) - i);
        if (slash == std::string_view::npos || slash + 1 >= json.size())
            break;
        i = slash + 1;
        switch (json[i])
        {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'f': out += '\f'; break;
        case 'u':
            if (i + 4 < json.size())
            {
                AppendCodePoint(out, static_cast<uint32_t>(Hex(json[i + 1]) << 12 | Hex(json[i + 2]) << 8 |
                                                           Hex(json[i + 3]) << 4 | Hex(json[i + 4])));
                i += 4;
            }
            break;
        default: out += json[i]; // " / and the backslash
        }
    }
}

const std::string& Content(Extra& extra)
{
    if (!extra.decoded)
    {
        Unescape(extra.json, extra.text);
        extra.decoded = true;
    }
    return extra.text;
}

// A string's bytes up to its first NUL, as the getters read them.
const char* StringContent(json_object* value)
{
    Extra* held = HeldJson(value);
    return held ? Content(*held).c_str() : json_object_get_string(value);
}

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
uint64_t ZeroBytes(uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// Whether any of the eight bytes needs an escape: below 0x20, '"', '/' or '\\'.
bool NeedsEscape(uint64_t w)
{
    return (((w - kOnes * 0x20) & ~w & kHighs) | ZeroBytes(w ^ (kOnes * '"')) | ZeroBytes(w ^ (kOnes * '/')) |
            ZeroBytes(w ^ (kOnes * '\\'))) != 0;
}

void AppendEscaped(std::string& out, const char* s, size_t len, bool quotes = true)
{
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + len + 2);
    if (quotes)
        out += '"';
    size_t run = 0; // start of the bytes copied unchanged
    size_t i = 0;
    while (i < len)
    {
        // Text runs without escapes, eight bytes at a time.
        uint64_t word;
        if (len - i >= 8 && (std::memcpy(&word, s + i, 8), !NeedsEscape(word)))
        {
            i += 8;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(s[i++]);
        if (c >= 0x20 && c != '"' && c != '/' && c != '\\')
            continue;
        out.append(s + run, i - 1 - run);
        run = i;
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
    if (quotes)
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
        if (const Extra* held = HeldJson(v))
            out += held->json;
        else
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
    case json_type_string:
        if (const Extra* held = HeldJson(value))
            return held->json.size() > 2;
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

bool kroUtf8Valid(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p != end)
    {
        // ASCII, eight bytes at a time.
        uint64_t word;
        while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & kHighs) == 0))
            p += 8;
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80)
        {
            ++p;
            continue;
        }
        int more;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            more = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        }
        else
            return false;
        if (end - p <= more || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= more; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += more + 1;
    }
    return true;
}

void kroJsonAppendString(std::string& out, std::string_view utf8) { AppendEscaped(out, utf8.data(), utf8.size()); }

void kroJsonAppendEscaped(std::string& out, std::string_view utf8)
{
    AppendEscaped(out, utf8.data(), utf8.size(), false);
}

std::string kroJsonBuffer()
{
    std::string buffer;
    if (t_spare)
        buffer.swap(*t_spare);
    buffer.clear();
    return buffer;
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
    std::string json = kroJsonBuffer();
    kroJsonAppendString(json, utf8.substr(0, utf8.find('\0')));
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
