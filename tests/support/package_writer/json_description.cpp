// The JSON description of a package.
#include "package_writer.h"

#include <json-c/json.h>
#include <openssl/evp.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace kroPackageWriter
{
namespace
{
// Raised by Reader's checks, with a message that starts with the path of the offending value, such
// as "forms[0].swf.hex: expected a string". It derives from std::runtime_error, so the
// std::exception handler in FromJson turns it into the caller's error text.
struct Bad : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Walks a parsed JSON tree and builds a Package from it. The helpers take a value together with
// its path and throw Bad at the first mismatch, so no partly read result comes back. The
// json_object pointers are borrowed: FromJson owns the tree and has to keep it alive during the
// walk. A JSON null arrives as a null pointer, which fails the type checks and is refused like a
// wrong type.
class Reader
{
public:
    explicit Reader(std::string baseDir) : m_baseDir(std::move(baseDir)) {}

    // Booleans become 1 or 0. Integers may be written signed or unsigned, from -2147483648 to
    // 4294967295, so a colour with its top bit set can be given as a positive number.
    int32_t Int(json_object* o, const std::string& what)
    {
        if (json_object_is_type(o, json_type_boolean))
            return json_object_get_boolean(o) ? 1 : 0;
        if (!json_object_is_type(o, json_type_int))
            throw Bad(what + ": expected an integer or a boolean");
        const int64_t v = json_object_get_int64(o);
        if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX))
            throw Bad(what + ": out of 32-bit range");
        // The detour through uint32_t keeps the low 32 bits: 4294967295 is stored as -1 and -1
        // stays -1, both with the bits 0xFFFFFFFF. ReadForm casts back to uint32_t for the colour.
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    }

    std::string Text(json_object* o, const std::string& what)
    {
        if (!json_object_is_type(o, json_type_string))
            throw Bad(what + ": expected a string");
        // The explicit length keeps NUL characters inside the text, where construction from the
        // bare pointer would stop at the first one.
        return std::string(json_object_get_string(o), json_object_get_string_len(o));
    }

    // A text, or {"text"|"hex"|"base64"|"file": ...}.
    std::string Data(json_object* o, const std::string& what)
    {
        if (json_object_is_type(o, json_type_string))
            return Text(o, what);
        // Exactly one key is accepted, so an object that names two sources, such as text and file
        // together, is refused instead of one of them winning silently.
        if (!json_object_is_type(o, json_type_object) || json_object_object_length(o) != 1)
            throw Bad(what + ": expected a string or an object with one of text, hex, base64, file");
        // With a single key the body runs once and either returns or throws. The return after the
        // loop is there for the compiler.
        json_object_object_foreach(o, key, val)
        {
            // The value is checked before the kind, so a number under an unknown key is reported
            // as a value that is not a string, not as an unknown kind.
            const std::string k = key, s = Text(val, what + "." + k);
            if (k == "text")
                return s;
            if (k == "hex")
                return FromHex(s, what);
            if (k == "base64")
                return FromBase64(s, what);
            if (k == "file")
                return ReadFile(s, what);
            throw Bad(what + ": unknown data kind " + k);
        }
        return std::string();
    }

    // Checks the type and hands back the same borrowed pointer. Callers use it as a guard before
    // indexing and may ignore the result.
    json_object* Array(json_object* o, const std::string& what)
    {
        if (!json_object_is_type(o, json_type_array))
            throw Bad(what + ": expected an array");
        return o;
    }

    // Calls the handler of each key; an unknown key is an error (it is a typo).
    void Fields(json_object* o, const std::string& what,
                const std::map<std::string, std::function<void(json_object*, const std::string&)>>& handlers)
    {
        if (!json_object_is_type(o, json_type_object))
            throw Bad(what + ": expected an object");
        json_object_object_foreach(o, key, val)
        {
            auto it = handlers.find(key);
            if (it == handlers.end())
                throw Bad(what + ": unknown field " + key);
            // Handlers run in the order of the keys in the JSON object, not in map order, so they
            // must not depend on one another. A key that is absent calls nothing and leaves the
            // target at its default. The path grows here: "version" at the top level, where what
            // is empty, and "forms[0].name" further down.
            it->second(val, what.empty() ? std::string(key) : what + "." + key);
        }
    }

    // A plain string sets the text alone and leaves type and cipher at their defaults. The object
    // form can set all three independently, even to a cipher that does not match the text;
    // Out::Encrypted decides by type which of them gets written.
    EncryptedString Encrypted(json_object* o, const std::string& what)
    {
        EncryptedString s;
        if (json_object_is_type(o, json_type_string))
        {
            s.text = Text(o, what);
            return s;
        }
        Fields(o, what,
               {{"value", [&](json_object* v, const std::string& w) { s.text = Text(v, w); }},
                {"type", [&](json_object* v, const std::string& w) { s.type = Int(v, w); }},
                {"cipher", [&](json_object* v, const std::string& w) { s.cipher = Data(v, w); }}});
        return s;
    }

    // [{"name": ..., "value": ... | "type"/"cipher"}] or {"name": "value"}.
    std::vector<NamedString> Named(json_object* o, const std::string& what)
    {
        std::vector<NamedString> out;
        // The map form keeps the object's key order but cannot hold the same name twice. The array
        // form below can, since its names are ordinary values.
        if (json_object_is_type(o, json_type_object))
        {
            json_object_object_foreach(o, key, val)
                out.push_back({key, Encrypted(val, what + "." + key)});
            return out;
        }
        Array(o, what);
        for (size_t i = 0; i < json_object_array_length(o); ++i)
        {
            json_object* e = json_object_array_get_idx(o, i);
            const std::string at = what + "[" + std::to_string(i) + "]";
            json_object* name = nullptr;
            // The type test comes first because the key lookup needs an object. The name found is
            // borrowed from e and is not released here.
            if (!json_object_is_type(e, json_type_object) || !json_object_object_get_ex(e, "name", &name))
                throw Bad(at + ": expected an object with a name");
            NamedString n{Text(name, at + ".name"), {}};
            // Encrypted passes its keys to Fields, which would refuse "name" as unknown. So the
            // other keys are gathered in a temporary object, and an entry with nothing but a name
            // gets a default value.
            json_object* rest = json_object_new_object();
            // Adding to rest hands over one reference, so json_object_get takes an extra one
            // first. Without it, releasing rest would free values that the main tree still holds.
            json_object_object_foreach(e, key, val)
                if (std::string(key) != "name")
                    json_object_object_add(rest, key, json_object_get(val));
            // Encrypted can throw on a bad field, and rest is a plain counted pointer with no
            // destructor, so it is released here before the exception goes on.
            try
            {
                n.value = Encrypted(rest, at);
            }
            catch (...)
            {
                json_object_put(rest);
                throw;
            }
            json_object_put(rest);
            out.push_back(std::move(n));
        }
        return out;
    }

    // Starts from a default Form and overwrites just the fields present in the JSON. The handlers
    // hold references into the local f and are valid only during this call. Values are stored as
    // given: no check is made that a field exists in the form's version, and WriteForm leaves out
    // the ones that do not.
    Form ReadForm(json_object* o, const std::string& what)
    {
        Form f;
        auto integer = [&](int32_t& field)
        { return [&](json_object* v, const std::string& w) { field = Int(v, w); }; };
        std::map<std::string, std::function<void(json_object*, const std::string&)>> h = {
            {"version", integer(f.version)},
            {"name", [&](json_object* v, const std::string& w) { f.name = Text(v, w); }},
            {"centre", integer(f.centre)},
            {"x", integer(f.x)},
            {"y", integer(f.y)},
            {"sizeUnit", integer(f.sizeUnit)},
            {"width", integer(f.width)},
            {"height", integer(f.height)},
            {"kind", integer(f.kind)},
            {"border", integer(f.border)},
            {"maximizeBox", integer(f.maximizeBox)},
            {"minimizeBox", integer(f.minimizeBox)},
            {"closeBox", integer(f.closeBox)},
            {"state", integer(f.state)},
            {"scaleContent", integer(f.scaleContent)},
            {"keepAspect", integer(f.keepAspect)},
            {"visible", integer(f.visible)},
            {"onTop", integer(f.onTop)},
            {"alpha", integer(f.alpha)},
            {"fadeInterval", integer(f.fadeInterval)},
            {"fadeOut", integer(f.fadeOut)},
            {"swf", [&](json_object* v, const std::string& w) { f.swf = Data(v, w); }},
            {"mask", [&](json_object* v, const std::string& w) { f.mask = Data(v, w); }},
            {"colour", [&](json_object* v, const std::string& w)
             { f.colour = static_cast<uint32_t>(Int(v, w)); }},
            {"hideCaption", integer(f.hideCaption)},
            {"leftMouseMode", integer(f.leftMouseMode)},
            {"middleMouseMode", integer(f.middleMouseMode)},
            {"rightMouseMode", integer(f.rightMouseMode)},
            {"title", [&](json_object* v, const std::string& w) { f.title = Text(v, w); }},
            {"positionUnit", integer(f.positionUnit)},
            {"wmodeDirect", integer(f.wmodeDirect)},
            {"protect", [&](json_object* v, const std::string& w) { f.protect = Int(v, w) != 0; }},
            {"keyPem", [&](json_object* v, const std::string& w) { f.keyPem = Data(v, w); }},
            {"swfVersion", [&](json_object* v, const std::string& w) { f.swfVersion = Int(v, w); }},
            {"protectBlowfishAt", [&](json_object* v, const std::string& w)
             {
                 // The numbers are piece indexes counted from 0, which ProtectMovie compares with
                 // its own counter. They are appended in order, and a repeated index has no
                 // further effect.
                 Array(v, w);
                 for (size_t i = 0; i < json_object_array_length(v); ++i)
                     f.protectOptions.blowfishAt.push_back(Int(json_object_array_get_idx(v, i), w));
             }},
            {"filler", [&](json_object* v, const std::string& w)
             {
                 const std::string s = Text(v, w);
                 // The size is in bytes, so a non-ASCII character is refused too: é takes two
                 // bytes in UTF-8. The filler has to be one byte because it pads a block to an
                 // exact length.
                 if (s.size() != 1)
                     throw Bad(w + ": expected one character");
                 f.protectOptions.filler = s[0];
             }},
            {"storedSwf", [&](json_object* v, const std::string& w) { f.storedSwf = Data(v, w); }},
            {"keyText", [&](json_object* v, const std::string& w) { f.keyText = Data(v, w); }},
            {"maskStored", [&](json_object* v, const std::string& w) { f.maskStored = Data(v, w); }},
            {"maskRawLength", [&](json_object* v, const std::string& w) { f.maskRawLength = Int(v, w); }},
        };
        Fields(o, what, h);
        return f;
    }

    // The top-level path is empty, so messages name fields without a leading dot. As with forms,
    // absent keys keep the defaults of Package, and the arrays keep their JSON order, which is
    // also the order in which Write emits them.
    Package ReadPackage(json_object* o)
    {
        Package p;
        auto integer = [&](int32_t& field)
        { return [&](json_object* v, const std::string& w) { field = Int(v, w); }; };
        Fields(o, "",
               {{"version", integer(p.version)},
                {"outputMode", integer(p.outputMode)},
                {"showSplash", integer(p.showSplash)},
                {"splashTimeout", integer(p.splashTimeout)},
                {"forms", [&](json_object* v, const std::string& w)
                 {
                     Array(v, w);
                     for (size_t i = 0; i < json_object_array_length(v); ++i)
                         p.forms.push_back(ReadForm(json_object_array_get_idx(v, i),
                                                    w + "[" + std::to_string(i) + "]"));
                 }},
                {"binaries", [&](json_object* v, const std::string& w)
                 {
                     Array(v, w);
                     for (size_t i = 0; i < json_object_array_length(v); ++i)
                         p.binaries.push_back(Data(json_object_array_get_idx(v, i), w));
                 }},
                {"secureVars", [&](json_object* v, const std::string& w) { p.secureVars = Named(v, w); }},
                {"globalVars", [&](json_object* v, const std::string& w) { p.globalVars = Named(v, w); }},
                {"files", [&](json_object* v, const std::string& w)
                 {
                     Array(v, w);
                     for (size_t i = 0; i < json_object_array_length(v); ++i)
                     {
                         // Both keys are optional; a missing one leaves an empty name or empty
                         // data. The entry is stored after Fields returns, so the order of its
                         // keys does not matter.
                         NamedFile file;
                         const std::string at = w + "[" + std::to_string(i) + "]";
                         Fields(json_object_array_get_idx(v, i), at,
                                {{"name", [&](json_object* x, const std::string& y) { file.name = Text(x, y); }},
                                 {"data", [&](json_object* x, const std::string& y) { file.data = Data(x, y); }}});
                         p.files.push_back(std::move(file));
                     }
                 }},
                {"unusedStrings", [&](json_object* v, const std::string& w)
                 {
                     Array(v, w);
                     for (size_t i = 0; i < json_object_array_length(v); ++i)
                         p.unusedStrings.push_back(Encrypted(json_object_array_get_idx(v, i), w));
                 }},
                {"askPassword", integer(p.askPassword)},
                {"splash", [&](json_object* v, const std::string& w) { p.splash = Data(v, w); }},
                {"splashStored", [&](json_object* v, const std::string& w) { p.splashStored = Data(v, w); }},
                {"splashRawLength", [&](json_object* v, const std::string& w) { p.splashRawLength = Int(v, w); }},
                {"password", [&](json_object* v, const std::string& w) { p.password = Text(v, w); }},
                {"disableSystemProxy", integer(p.disableSystemProxy)},
                {"trailing", [&](json_object* v, const std::string& w) { p.trailing = Data(v, w); }},
                {"patch", [&](json_object* v, const std::string& w)
                 {
                     Array(v, w);
                     for (size_t i = 0; i < json_object_array_length(v); ++i)
                     {
                         // The start value of -1 marks a missing offset, so one test below catches
                         // both a missing and a negative one. An offset of 2147483648 or more is
                         // refused as well, because Int wraps it to a negative number. A missing
                         // int32 patches in 0.
                         int64_t offset = -1;
                         int32_t value = 0;
                         const std::string at = w + "[" + std::to_string(i) + "]";
                         Fields(json_object_array_get_idx(v, i), at,
                                {{"offset", [&](json_object* x, const std::string& y) { offset = Int(x, y); }},
                                 {"int32", [&](json_object* x, const std::string& y) { value = Int(x, y); }}});
                         if (offset < 0)
                             throw Bad(at + ": needs an offset of 0 or more");
                         p.patches.emplace_back(static_cast<size_t>(offset), value);
                     }
                 }},
                {"truncate", [&](json_object* v, const std::string& w)
                 {
                     // Zero is valid and asks for an empty package. It differs from leaving the
                     // key out, which leaves truncateTo unset and the length alone.
                     const int32_t n = Int(v, w);
                     if (n < 0)
                         throw Bad(w + ": must be 0 or more");
                     p.truncateTo = static_cast<size_t>(n);
                 }}});
        return p;
    }

private:
    // White space is dropped first, so a dump may be grouped freely: "46 57 53" becomes the three
    // bytes "FWS". Empty text gives empty data.
    static std::string FromHex(const std::string& s, const std::string& what)
    {
        std::string out;
        std::string digits;
        for (char c : s)
            if (!isspace(static_cast<unsigned char>(c)))
            {
                // Checked per character because std::stoi stops quietly at the first bad one and
                // would read "1g" as 1. The cast to unsigned char is needed since the character
                // tests are undefined for negative values.
                if (!isxdigit(static_cast<unsigned char>(c)))
                    throw Bad(what + ": not hexadecimal");
                digits += c;
            }
        if (digits.size() % 2)
            throw Bad(what + ": odd number of hex digits");
        for (size_t i = 0; i < digits.size(); i += 2)
            out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
        return out;
    }

    // EVP_DecodeBlock works on groups of four characters and yields three bytes for each, hence
    // the length check and the buffer size.
    static std::string FromBase64(const std::string& s, const std::string& what)
    {
        if (s.size() % 4)
            throw Bad(what + ": Base64 length is not a multiple of 4");
        std::string out(s.size() / 4 * 3, '\0');
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(s.data()),
                                      static_cast<int>(s.size()));
        if (n < 0)
            throw Bad(what + ": not Base64");
        // EVP_DecodeBlock counts the bytes that stand for "=" padding, so they are cut off
        // afterwards. "QQ==" decodes to 3 bytes, less 2 for the padding, which leaves "A".
        size_t pad = 0;
        for (size_t i = s.size(); i > 0 && s[i - 1] == '=' && pad < 2; --i)
            ++pad;
        out.resize(static_cast<size_t>(n) - pad);
        return out;
    }

    // A name that starts with a slash is used as it is; others are taken relative to m_baseDir,
    // not to the working directory. The file is opened in binary mode and read whole, and an empty
    // file gives an empty string.
    std::string ReadFile(const std::string& name, const std::string& what)
    {
        const std::string path = !name.empty() && name[0] == '/' ? name : m_baseDir + "/" + name;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw Bad(what + ": cannot read " + path);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_baseDir;
};
} // namespace

// Returns false with a message in error, or true with out filled. The package is assigned after
// the whole tree has been read, so a failure leaves out as it was. The root reference is released
// on each path.
bool FromJson(const std::string& json, const std::string& baseDir, Package& out, std::string& error)
{
    json_tokener* tok = json_tokener_new();
    json_object* root = json_tokener_parse_ex(tok, json.c_str(), static_cast<int>(json.size()));
    // The status has to be read before the tokener is freed. Input that ends early reports
    // "continue" instead of success and so counts as invalid.
    const bool parsed = json_tokener_get_error(tok) == json_tokener_success;
    json_tokener_free(tok);
    if (!parsed || !root)
    {
        error = "not valid JSON";
        // Releasing a null root does nothing, so this covers both a failed parse and a document
        // that is just null.
        json_object_put(root);
        return false;
    }
    // Catches std::exception, not just Bad, so that a failure such as running out of memory also
    // releases root and is reported.
    try
    {
        out = Reader(baseDir.empty() ? "." : baseDir).ReadPackage(root);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        json_object_put(root);
        return false;
    }
    json_object_put(root);
    return true;
}
} // namespace kroPackageWriter
