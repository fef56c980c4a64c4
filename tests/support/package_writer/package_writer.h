// Writes package files (kro.dat) for tests, the demo and other tools. It shares
// no code with the reader: its own scrambling and OpenSSL's Blowfish and RSA.
// Every bool is an int32 so that any value can be stored; the optional fields
// write hostile records (bytes as given, declared lengths that lie).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kroPackageWriter
{
struct EncryptedString
{
    int32_t type = 1;                  // 1: cipher text stored; any other: plain text stored
    std::string text;                  // UTF-8
    std::optional<std::string> cipher; // type 1: these bytes instead of the text's cipher
};

struct NamedString
{
    std::string name;
    EncryptedString value;
};

struct NamedFile
{
    std::string name;
    std::string data;
};

struct ProtectOptions
{
    std::vector<int> blowfishAt; // chunk numbers written with Blowfish although they would be RSA
    char filler = '=';           // fills the Blowfish blocks after a piece
};

struct Form
{
    int32_t version = 14;
    std::string name;
    int32_t centre = 0;
    int32_t x = 0, y = 0, sizeUnit = 0, width = 400, height = 300;
    int32_t kind = 0, border = 0;
    int32_t maximizeBox = 1, minimizeBox = 1, closeBox = 1;
    int32_t state = 0;
    int32_t scaleContent = 0, keepAspect = 0, visible = 1, onTop = 0;
    int32_t alpha = 255, fadeInterval = 0, fadeOut = 0;
    std::string swf;  // the movie
    std::string mask; // image file, compressed by the writer; empty: none
    uint32_t colour = 0;
    int32_t hideCaption = 1;
    int32_t leftMouseMode = 0, middleMouseMode = 0, rightMouseMode = 0;
    std::string title;
    int32_t positionUnit = 0;
    int32_t wmodeDirect = 0;

    bool protect = false;
    std::string keyPem;                   // empty: a fresh 1024-bit key
    std::optional<int32_t> swfVersion;    // stored version; default: byte 3 of the movie
    ProtectOptions protectOptions;

    std::optional<std::string> storedSwf;     // movie field bytes as given, not scrambled
    std::optional<std::string> keyText;       // key text as given (scrambled by the writer)
    std::optional<std::string> maskStored;    // compressed mask bytes as given
    std::optional<int32_t> maskRawLength;     // declared inflated length
};

struct Package
{
    int32_t version = 15;
    int32_t outputMode = 0;
    int32_t showSplash = 0;
    int32_t splashTimeout = 0;
    std::vector<Form> forms;
    std::vector<std::string> binaries;
    std::vector<NamedString> secureVars;
    std::vector<NamedFile> files;
    std::vector<EncryptedString> unusedStrings;
    int32_t askPassword = 0;
    std::string splash; // image file, compressed by the writer; empty: none
    std::optional<std::string> splashStored;
    std::optional<int32_t> splashRawLength;
    std::string password;
    std::vector<NamedString> globalVars;
    int32_t disableSystemProxy = 1;

    std::string trailing;                              // bytes after the last field
    std::vector<std::pair<size_t, int32_t>> patches;   // int32 values written over the result
    std::optional<size_t> truncateTo;
};

// Where each count and length field of a written package lies.
struct Layout
{
    std::vector<std::pair<std::string, size_t>> lengths;
};

// Throws std::runtime_error when a protected movie cannot be made.
std::string Write(const Package& package, Layout* layout = nullptr);
bool WriteFile(const Package& package, const std::string& path, std::string& error);

// The JSON description (see the package API note) to a package; relative file
// names are taken from baseDir.
bool FromJson(const std::string& json, const std::string& baseDir, Package& out, std::string& error);

// Building blocks, exposed for tests.
enum class Kind
{
    Binary,
    Swf,
    Mask,
    Splash,
    Key
};
std::string Scrambled(Kind kind, std::string bytes);
std::string StringField(const std::string& utf8);
std::string CipherOf(const std::string& utf8);
// The stored chunks of a protected movie under the key in pem.
std::string ProtectMovie(const std::string& swf, const std::string& pem, const ProtectOptions& options);
// A traditional (PKCS #1) PEM RSA private key; encrypted when passPhrase is given.
std::string NewRsaKeyPem(int bits = 1024, const char* passPhrase = nullptr);
// A 24-bit Windows bitmap of one colour (0xRRGGBB).
std::string Bmp(int width, int height, uint32_t rgb);
// Host-order Blowfish ECB over whole blocks, as protected movies use it.
std::string HostOrderBlowfish(const std::string& key, std::string data, bool decrypt = false);
} // namespace kroPackageWriter
