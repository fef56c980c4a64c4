// Writes the seed corpora of the fuzz targets, one folder each, with the
// project's own writers: the package writer, the SWF builder, the runtime's
// frame writer, Base64 and value writer, the BMP fixtures, the toolkit's BMP
// writer and the movie box writer.
#include "base64.h"
#include "bmpfixture.h"
#include "modules/network/msgframe.h"
#include "movies/boxes.h"
#include "package_writer.h"
#include "sdk.h"
#include "swfbuilder.h"

#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace pw = kroPackageWriter;

namespace
{
// Each string becomes one file, named seed0, seed1 and so on by its place in the list, so a seed
// put in the middle renames the ones after it. Older files with higher numbers stay in the folder
// when a list gets shorter.
void Put(const fs::path& dir, const std::vector<std::string>& seeds)
{
    fs::create_directories(dir);
    int n = 0;
    for (const std::string& s : seeds)
        std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary) << s;
}

// Hands back the builder and not bytes, so a caller can still change it, as Packages does with
// Version(9), and then choose Fws() or Cws(). The 70-byte tag is longer than the 62 bytes a short
// SWF tag head can state.
swf::Builder Movie()
{
    swf::Builder b;
    b.Version(8).StagePixels(550, 400).RateRaw(0x80, 12).Frames(3).Tag(2, std::string(70, 'q'), true).Background(1, 2, 3).End();
    return b;
}

// What the runtime's frame writer puts on the wire for these payloads.
std::string Frames(const std::vector<std::string>& payloads)
{
    // Everything is written before the first read, on one thread, so the frames must fit in the
    // socket's buffer. The longest list here carries 4 + 1024 + 1024 + 11 = 2063 payload bytes.
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    for (const std::string& p : payloads)
        kroNetwork::WriteFrame(pair[0], p.data(), p.size(), 1000);
    // Ends the stream for the reader. Without it the last read below would wait forever, as
    // pair[0] is still open.
    shutdown(pair[0], SHUT_WR);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(pair[1], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(pair[0]);
    close(pair[1]);
    return out;
}

std::string Call(int mode, const std::string& json) { return std::string(1, static_cast<char>(mode)) + json; }

std::string WxBmp()
{
    // Nine pixels of three bytes make rows of 27 bytes, which BMP pads to 28, so this seed has row
    // padding.
    wxImage image(9, 5, true);
    image.SetRGB(wxRect(2, 1, 4, 3), 255, 255, 255);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_BMP);
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

std::vector<std::string> Packages()
{
    pw::Package full;
    pw::Form plain;
    plain.name = "main";
    plain.swf = Movie().Cws();
    plain.mask = pw::Bmp(2, 2, 0x00FF00);
    plain.kind = 2;
    pw::Form locked;
    locked.name = "locked";
    locked.swf = Movie().Version(9).Fws();
    locked.protect = true;
    full.forms = {plain, locked};
    full.binaries = {"binary"};
    full.secureVars = {{"s", {1, "cipher", {}}}, {"t", {0, "plain", {}}}};
    full.files = {{"f.txt", "file"}};
    full.showSplash = 1;
    full.splash = pw::Bmp(2, 2, 0xFF0000);
    full.globalVars = {{"g", {1, "global", {}}}};
    pw::Package small;
    small.forms = {plain};
    // old and odd start as copies of small and differ from it only in what is set after. The
    // version is set on the package and on its form, which each hold their own.
    pw::Package old = small;
    old.version = 1;
    old.forms[0].version = 1;
    // Texts holding code points no text may hold: above U+10FFFF, a surrogate.
    pw::Package odd = small;
    // F4 90 80 80 decodes to U+110000, one past the last code point, and ED A0 80 to U+D800. The
    // literal is split before "b" because a hex escape would take that letter as another digit.
    odd.globalVars = {{"astral", {1, "a\xf4\x90\x80\x80" "b", {}}}, {"surrogate", {0, "x\xed\xa0\x80" "y", {}}}};
    // F7 BF BF BF decodes to 0x1FFFFF, the largest number a four-byte form can hold.
    odd.secureVars = {{"surrogate", {1, "x\xed\xa0\x80" "y", {}}}, {"high", {1, "\xf7\xbf\xbf\xbf", {}}}};
    return {pw::Write(full), pw::Write(small), pw::Write(old), pw::Write(odd)};
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // Must live until the last use of wxImage: starting wx registers the BMP handler that WxBmp
    // saves with.
    wxInitializer wx;
    const fs::path root = argv[1];

    Put(root / "package", Packages());
    Put(root / "swfheader", {Movie().Fws(), Movie().Cws(), swf::Builder().End().Fws()});
    // Listing lines in several styles: Unix with a time or a year, a link, EPLF, VMS, and DOS with
    // two- and four-digit years. The last is a device, with "13,  2" where a size would stand.
    Put(root / "ftpparse",
        {"-rw-r--r--   1 owner group     1200 Mar  3 09:15 notes.txt",
         "drwxr-xr-x   2 owner group     4096 Jan 10  2020 pub", "lrwxrwxrwx 1 o g 7 Mar 3 2001 link -> target",
         "+i77.1,m1000000000,/,s5,\tpub", "CORE.DIR;1      1 10-JAN-1999 09:00 [SYSTEM] (RWE,RWE,,)",
         "11-05-09  02:30PM       <DIR>          tools", "01-02-2010  01:00AM              1024 read me.txt",
         "09-13-10  13:08       <DIR>          Program Files", "09-06-06  19:00                   69 desktop.ini",
         "crw-rw-rw-   1 root     sys       13,  2 Aug  3  2000 null"});
    // Read as little-endian, the first payloads say 2048, 5 and 1. The first two match the data
    // that follows, while the third announces 1 before 2048 bytes. The explicit lengths keep the
    // NUL bytes in the strings.
    Put(root / "tcpframe",
        {Frames({std::string("\x00\x08\0\0", 4), std::string(1024, 'd'), std::string(1024, 'e'),
                 std::string("EndGetFile\0", 11)}),
         Frames({std::string("\x05\0\0\0", 4), "hello", std::string("EndGetFile\0", 11)}),
         Frames({std::string("\x01\0\0\0", 4), std::string(1024, 'x'), std::string(1024, 'y'),
                 std::string("EndGetFile\0", 11)})});
    Put(root / "base64", {Base64::encode("hello"), Base64::encode(std::string("\0\xff\x10", 3)), "ab=c=="});
    // The first byte picks the encoding (the target's list): UTF-8, GBK, EUC-JP, ISO-2022-JP, UTF-16LE.
    Put(root / "textdecode",
        {std::string(1, '\0') + "caf\xc3\xa9 \xf0\x9f\x98\x80 \xed\xa0\x80", std::string("\x1d\xa6\xd9\xfe\x59\x84\x31\x82\x36"),
         std::string("\x20\x8f\xb0\n\xb0\xa1\x8e\xb1\x8f"), std::string("\x21" "a\x1b$B\x30\x21\x1b(Bz\x1b(I\x21"),
         std::string("\x26\xff\xfeh\0\x00\xd8", 7)});

    std::vector<std::string> values;
    {
        kroVariant o = kroVariantNewObject();
        kroVariantObjectAdd(o, "formId", kroVariantNewInt(0));
        kroVariantObjectAdd(o, "swfName", kroVariantNewString("a/b\n\x01"));
        kroVariant a = kroVariantNewArray();
        kroVariantArrayAdd(a, kroVariantNewDouble(1.5));
        kroVariantArrayAdd(a, kroVariantNewBoolean(1));
        kroVariantArrayAdd(a, kroVariantNewNull());
        kroVariantObjectAdd(o, "list", a);
        // The vector takes its own copy of the text here, before the object it came from is freed.
        values.push_back(kroVariantStringify(o));
        kroVariantFree(o);
    }
    // 1e400 is beyond the range of a double, and -Infinity and NaN are not JSON numbers.
    values.push_back("[1.5,-0.0,1e400,-Infinity,NaN,\"x\"]");
    // 300 levels is deeper than the 64 at which ReadAll in the values target stops going down.
    values.push_back(std::string(300, '[') + "{\"a\":1}" + std::string(300, ']'));
    Put(root / "values", values);

    Put(root / "bridge",
        {Call(0x80, R"(["kro.Fuzz.text",-0.0])"), Call(0x81, R"(["kro.Fuzz.echo",1,"a",[2,{"k":null}]])"),
         Call(0x80, R"(["kro.Fuzz.number","12abc"])"), Call(0x83, R"(["kro.Fuzz.event","onX",{"a":1.25}])"),
         Call(0x80, R"(["kro.Fuzz.lookup",424242])"), Call(0x80, R"(["kro.init"])"), Call(0x80, R"(["kro.No.such"])"),
         "try { __flash__toXML(QelOnCommand(false,0,0,\"" + Base64::encode(R"(["kro.Fuzz.text","t"])") +
             "\")) ; } catch (e) { \"<undefined/>\"; }"});

    std::vector<std::string> bmps = {pw::Bmp(3, 2, 0x336699), WxBmp()};
    for (const auto& f : bmpfixture::HostileFiles())
        if (f.bytes.size() < 200)
            bmps.push_back(f.bytes);
    {
        bmpfixture::Layout s;
        s.width = 4;
        s.height = 2;
        s.bpp = 8;
        s.compression = 1;
        s.palette = {0, 0xFF0000, 0x00FF00};
        // RLE8, row by row: three literal pixels 1 1 1 and a padding byte, one pixel of 2, end of
        // line; then a move of three to the right, one pixel of 2, end of bitmap. Both rows end at
        // the width of 4.
        s.pixels = std::string("\x00\x03\x01\x01\x01\x00\x01\x02\x00\x00\x00\x02\x03\x00\x01\x02\x00\x01", 18);
        bmps.push_back(bmpfixture::File(s));
        s.bpp = 4;
        s.compression = 2;
        // RLE4: four pixels 1 2 1 2, end of line, then three literal pixels 2 1 2 whose last half
        // byte is spare, and end of bitmap.
        s.pixels = std::string("\x04\x12\x00\x00\x00\x03\x21\x20\x00\x01", 10);
        bmps.push_back(bmpfixture::File(s));
    }
    // The fourth and fifth headers: masks with alpha, RLE8 and plain pixels after them.
    for (const uint32_t infoSize : {108u, 124u})
    {
        // One layout makes four files in turn, so a field that is not set again carries over. That
        // is why masks and palette are cleared when the next kind has none.
        bmpfixture::Layout s;
        s.infoSize = infoSize;
        s.width = 2;
        s.height = 2;
        s.bpp = 32;
        s.compression = 3;
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        s.pixels = std::string("\x00\x00\xFF\x80\xFF\x00\x00\xFF\x00\xFF\x00\x00\x10\x20\x30\x40", 16);
        bmps.push_back(bmpfixture::File(s));
        s.bpp = 16;
        s.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
        s.pixels = std::string("\x00\xFC\x1F\x00\xE0\x03\x00\x80", 8);
        bmps.push_back(bmpfixture::File(s));
        s.bpp = 8;
        s.compression = 1;
        s.masks.clear();
        s.palette = {0, 0xFF0000, 0x00FF00};
        s.pixels = std::string("\x02\x01\x00\x00\x01\x02\x01\x01\x00\x01", 10);
        bmps.push_back(bmpfixture::File(s));
        s.bpp = 24;
        s.compression = 0;
        s.palette.clear();
        // A negative height means the rows run from the top down. Each row is six bytes of pixels
        // and two of padding.
        s.height = -2;
        s.pixels = std::string("\x00\x00\xFF\x00\xFF\x00\0\0\xFF\x00\x00\xFF\xFF\xFF\0\0", 16);
        bmps.push_back(bmpfixture::File(s));
    }
    // Pixel offsets into the file header, the info header and the colour table.
    {
        bmpfixture::Layout s;
        s.width = 4;
        s.height = 2;
        s.bpp = 8;
        s.palette = {0x000000, 0xFFFFFF, 0x00FF00};
        s.pixels = std::string("\x00\x01\x02\x01\x02\x01\x00\x01", 8);
        const std::string file = bmpfixture::File(s);
        const uint32_t end = static_cast<uint32_t>(file.size() - s.pixels.size());
        // 10 points at the offset field itself, 22 at the height in the info header, and end - 1
        // at the last byte of the colour table.
        for (const uint32_t offset : {10u, 14u + 8u, end - 1})
        {
            std::string bytes = file;
            // The offset is stored in bytes 10 to 13, lowest byte first: 22 becomes 16 00 00 00 in
            // hex.
            for (int i = 0; i < 4; ++i)
                bytes[10 + i] = static_cast<char>(offset >> (8 * i));
            bmps.push_back(bytes);
        }
    }
    Put(root / "mask", bmps);

    using namespace boxes;
    // In this format a box size of 0 means up to the end of the file, and a size below 8, like the
    // 4 in the last seed, cannot even cover the box's own header.
    Put(root / "movieheader",
        {Ftyp() + Box("free", "") + Box("mdat", "media") + Box("moov", Mvhd(0, 3000, 6000) + Trak()),
         Ftyp() + LargeBox("moov", Trak() + LargeBox("mvhd", MvhdBody(1, 90000, 180000))),
         Box("wide", "") + Header(0, "moov") + Header(0, "mvhd") + MvhdBody(0, 600, 1200),
         Ftyp() + Header(4, "free") + Box("moov", Mvhd(0, 3000, 6000))});
    return 0;
}
