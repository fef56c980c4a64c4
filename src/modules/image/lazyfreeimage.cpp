// FreeImage and FreeImagePlus, loaded with the first picture (see
// lazylibrary.h). FreeImagePlus is C++: each fipImage member is defined here
// and calls the library's own member, found by its mangled name, with `this`
// first, as the Itanium C++ ABI passes it.
#include "modules/image/lazyfreeimage.h"

#include "lazylibrary.h"

#include <FreeImagePlus.h>

#include <mutex>

namespace
{
constexpr const char* kFreeImage = KRO_SONAME_FREEIMAGE;
constexpr const char* kFreeImagePlus = KRO_SONAME_FREEIMAGEPLUS;

// A member function as the library's code takes it: `this` first.
template <class Member> struct Plain;
template <class R, class... A> struct Plain<R (fipImage::*)(A...)>
{
    using Type = R(fipImage*, A...);
};
template <class R, class... A> struct Plain<R (fipImage::*)(A...) const>
{
    using Type = R(const fipImage*, A...);
};

// The library's plug-in list, set up before the first picture (which loads
// FreeImage before FreeImagePlus, which needs it but does not name it) and
// undone at shutdown only if it was. The set-up and clean-up functions are not
// forwarders: the library calls its own set-up as it loads, and in a program
// that links it too that call would land here.
std::mutex g_setUpLock;
bool g_bSetUp = false;

#define KRO_FREEIMAGE_FUNCTION(name) ::kroLazy::Resolve<decltype(name)>(kFreeImage, #name)

void SetUp()
{
    std::lock_guard<std::mutex> hold(g_setUpLock);
    if (g_bSetUp)
        return;
    if (auto* init = KRO_FREEIMAGE_FUNCTION(FreeImage_Initialise))
    {
        init(FALSE);
        g_bSetUp = true;
    }
}
} // namespace

void kroImage::ShutdownFreeImage()
{
    std::lock_guard<std::mutex> hold(g_setUpLock);
    if (!g_bSetUp)
        return;
    if (auto* done = KRO_FREEIMAGE_FUNCTION(FreeImage_DeInitialise))
        done();
    g_bSetUp = false;
}

// ---- FreeImage

FIBITMAP* FreeImage_Allocate(int width, int height, int bpp, unsigned redMask, unsigned greenMask,
                             unsigned blueMask)
{
    SetUp();
    KRO_LAZY_FORWARD(kFreeImage, FreeImage_Allocate, width, height, bpp, redMask, greenMask, blueMask);
}
void FreeImage_Unload(FIBITMAP* dib) { KRO_LAZY_FORWARD(kFreeImage, FreeImage_Unload, dib); }
BYTE* FreeImage_GetScanLine(FIBITMAP* dib, int scanline)
{
    KRO_LAZY_FORWARD(kFreeImage, FreeImage_GetScanLine, dib, scanline);
}
BOOL FreeImage_Save(FREE_IMAGE_FORMAT fif, FIBITMAP* dib, const char* filename, int flags)
{
    KRO_LAZY_FORWARD(kFreeImage, FreeImage_Save, fif, dib, filename, flags);
}

FIMEMORY* FreeImage_OpenMemory(BYTE* data, DWORD size)
{
    SetUp();
    KRO_LAZY_FORWARD(kFreeImage, FreeImage_OpenMemory, data, size);
}
void FreeImage_CloseMemory(FIMEMORY* stream) { KRO_LAZY_FORWARD(kFreeImage, FreeImage_CloseMemory, stream); }
FREE_IMAGE_FORMAT FreeImage_GetFileTypeFromMemory(FIMEMORY* stream, int size)
{
    KRO_LAZY_FORWARD(kFreeImage, FreeImage_GetFileTypeFromMemory, stream, size);
}

// ---- FreeImagePlus

// The constructor and the destructor are plain functions under the library's
// names, so that the compiler wraps nothing of its own (virtual table, base
// class) around the library's; a wrong name fails the program's link.
#define KRO_FIP_CONSTRUCTOR "_ZN8fipImageC1E15FREE_IMAGE_TYPEjjj"
#define KRO_FIP_DESTRUCTOR "_ZN8fipImageD1Ev"

namespace kroImage
{
void ConstructPicture(fipImage* self, FREE_IMAGE_TYPE type, unsigned width, unsigned height, unsigned bpp)
    __asm__(KRO_FIP_CONSTRUCTOR);
void DestroyPicture(fipImage* self) __asm__(KRO_FIP_DESTRUCTOR);

void ConstructPicture(fipImage* self, FREE_IMAGE_TYPE type, unsigned width, unsigned height, unsigned bpp)
{
    SetUp();
    static auto* const real = kroLazy::Resolve<decltype(ConstructPicture)>(kFreeImagePlus, KRO_FIP_CONSTRUCTOR);
    if (real)
        real(self, type, width, height, bpp);
}

void DestroyPicture(fipImage* self)
{
    static auto* const real = kroLazy::Resolve<decltype(DestroyPicture)>(kFreeImagePlus, KRO_FIP_DESTRUCTOR);
    if (real)
        real(self);
}
} // namespace kroImage

// The body of a forwarder for the fipImage member `member` (a pointer to it;
// a cast picks an overload), the library's under the mangled name `symbol`.
#define KRO_LAZY_MEMBER(symbol, member, ...)                                                                   \
    static auto* const real = ::kroLazy::Resolve<Plain<decltype(member)>::Type>(kFreeImagePlus, symbol);      \
    if (!real)                                                                                                 \
        return decltype(real(this __VA_OPT__(, ) __VA_ARGS__))();                                              \
    return real(this __VA_OPT__(, ) __VA_ARGS__)

using PathMember = BOOL (fipImage::*)(const char*, int);

BOOL fipImage::load(const char* path, int flag)
{
    KRO_LAZY_MEMBER("_ZN8fipImage4loadEPKci", static_cast<PathMember>(&fipImage::load), path, flag);
}
BOOL fipImage::save(const char* path, int flag)
{
    KRO_LAZY_MEMBER("_ZN8fipImage4saveEPKci", static_cast<PathMember>(&fipImage::save), path, flag);
}

BOOL fipImage::setSize(FREE_IMAGE_TYPE type, unsigned width, unsigned height, unsigned bpp, unsigned redMask,
                       unsigned greenMask, unsigned blueMask)
{
    KRO_LAZY_MEMBER("_ZN8fipImage7setSizeE15FREE_IMAGE_TYPEjjjjjj", &fipImage::setSize, type, width, height, bpp,
                    redMask, greenMask, blueMask);
}

unsigned fipImage::getWidth() const { KRO_LAZY_MEMBER("_ZNK8fipImage8getWidthEv", &fipImage::getWidth); }
unsigned fipImage::getHeight() const { KRO_LAZY_MEMBER("_ZNK8fipImage9getHeightEv", &fipImage::getHeight); }
unsigned fipImage::getBitsPerPixel() const
{
    KRO_LAZY_MEMBER("_ZNK8fipImage15getBitsPerPixelEv", &fipImage::getBitsPerPixel);
}
unsigned fipImage::getColorsUsed() const
{
    KRO_LAZY_MEMBER("_ZNK8fipImage13getColorsUsedEv", &fipImage::getColorsUsed);
}
BOOL fipImage::isGrayscale() const { KRO_LAZY_MEMBER("_ZNK8fipImage11isGrayscaleEv", &fipImage::isGrayscale); }
RGBQUAD* fipImage::getPalette() const { KRO_LAZY_MEMBER("_ZNK8fipImage10getPaletteEv", &fipImage::getPalette); }
BYTE* fipImage::getScanLine(unsigned scanline) const
{
    KRO_LAZY_MEMBER("_ZNK8fipImage11getScanLineEj", &fipImage::getScanLine, scanline);
}
BOOL fipImage::getPixelColor(unsigned x, unsigned y, RGBQUAD* value) const
{
    KRO_LAZY_MEMBER("_ZNK8fipImage13getPixelColorEjjP10tagRGBQUAD", &fipImage::getPixelColor, x, y, value);
}
BOOL fipImage::setPixelColor(unsigned x, unsigned y, RGBQUAD* value)
{
    KRO_LAZY_MEMBER("_ZN8fipImage13setPixelColorEjjP10tagRGBQUAD", &fipImage::setPixelColor, x, y, value);
}
void fipImage::setTransparencyTable(BYTE* table, int count)
{
    KRO_LAZY_MEMBER("_ZN8fipImage20setTransparencyTableEPhi", &fipImage::setTransparencyTable, table, count);
}

BOOL fipImage::convertTo24Bits() { KRO_LAZY_MEMBER("_ZN8fipImage15convertTo24BitsEv", &fipImage::convertTo24Bits); }
BOOL fipImage::convertTo32Bits() { KRO_LAZY_MEMBER("_ZN8fipImage15convertTo32BitsEv", &fipImage::convertTo32Bits); }
BOOL fipImage::convertToGrayscale()
{
    KRO_LAZY_MEMBER("_ZN8fipImage18convertToGrayscaleEv", &fipImage::convertToGrayscale);
}
BOOL fipImage::colorQuantize(FREE_IMAGE_QUANTIZE algorithm)
{
    KRO_LAZY_MEMBER("_ZN8fipImage13colorQuantizeE19FREE_IMAGE_QUANTIZE", &fipImage::colorQuantize, algorithm);
}
BOOL fipImage::flipHorizontal() { KRO_LAZY_MEMBER("_ZN8fipImage14flipHorizontalEv", &fipImage::flipHorizontal); }
BOOL fipImage::flipVertical() { KRO_LAZY_MEMBER("_ZN8fipImage12flipVerticalEv", &fipImage::flipVertical); }
BOOL fipImage::rotate(double angle, const void* background)
{
    KRO_LAZY_MEMBER("_ZN8fipImage6rotateEdPKv", &fipImage::rotate, angle, background);
}
BOOL fipImage::rescale(unsigned width, unsigned height, FREE_IMAGE_FILTER filter)
{
    KRO_LAZY_MEMBER("_ZN8fipImage7rescaleEjj17FREE_IMAGE_FILTER", &fipImage::rescale, width, height, filter);
}
