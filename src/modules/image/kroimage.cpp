#include "modules/image/kroimage.h"
#include "textarg.h"

#include "command.h"
#include "modules/image/image.h"
#include "modules/image/image2.h"

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImage.h>

#include <map>
#include <memory>
#include <mutex>

namespace kroImage
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// Guards the maps and counters, reached from the main and the command thread.
std::mutex g_mutex;
int32_t g_imageId = 0;
int32_t g_image2Id = 0;
std::map<int32_t, std::shared_ptr<Image>> g_mImage;
std::map<int32_t, std::shared_ptr<Image2>> g_mImage2;

enum class Neutral
{
    Zero,
    MinusOne,
    False,
    EmptyArray,
};

kroVariant NeutralValue(Neutral n)
{
    switch (n)
    {
    case Neutral::MinusOne:
        return kroVariantNewInt(-1);
    case Neutral::False:
        return kroVariantNewBoolean(0);
    case Neutral::EmptyArray:
        return kroVariantNewArray();
    case Neutral::Zero:
        break;
    }
    return kroVariantNewInt(0);
}

// A handler body sees exactly its arguments; it answers nullptr for an id
// that no object has, which becomes the command's neutral result.
typedef kroVariant (*Body)(const vorn4CallInfo_t* info, kroVariant* argv);

template <Body body, int argCount, Neutral neutral>
kroVariant Checked(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    if (argc != argCount)
        return NeutralValue(neutral);
    kroVariant result = body(info, argv);
    return result ? result : NeutralValue(neutral);
}

template <class T> std::shared_ptr<T> Find(const std::map<int32_t, std::shared_ptr<T>>& map, kroVariant id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = map.find(kroVariantGetInt(id));
    return it == map.end() ? nullptr : it->second;
}

kroVariant IntArray(const std::vector<int>& values)
{
    kroVariant array = kroVariantNewArray();
    for (int v : values)
        kroVariantArrayAdd(array, kroVariantNewInt(v));
    return array;
}

// kro.Image

kroVariant ImageCreate(const vorn4CallInfo_t* info, kroVariant*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t id = g_imageId++;
    g_mImage[id] = std::make_shared<Image>(info->formId, info->objectId);
    return kroVariantNewInt(id);
}

// Conversions answer 0; asynchronous callers hear the outcome as an event.
kroVariant Report(const vorn4CallInfo_t* info, const Image& image, bool ok)
{
    if (info->isAsync)
    {
        if (ok)
            image.SendCompleteEvent();
        else
            image.SendIOErrorEvent();
    }
    return kroVariantNewInt(0);
}

template <bool (Image::*op)(const wxString&)> kroVariant ImagePathOp(const vorn4CallInfo_t* info, kroVariant* argv)
{
    const std::shared_ptr<Image> image = Find(g_mImage, argv[0]);
    return image ? Report(info, *image, ((*image).*op)(TextArg(argv[1]))) : nullptr;
}

kroVariant ImageBmpToJpgAdv(const vorn4CallInfo_t* info, kroVariant* argv)
{
    const std::shared_ptr<Image> image = Find(g_mImage, argv[0]);
    return image ? Report(info, *image, image->bmpToJpgAdv(TextArg(argv[1]), kroVariantGetInt(argv[2]))) : nullptr;
}

kroVariant ImageBmpToPng(const vorn4CallInfo_t* info, kroVariant* argv)
{
    const std::shared_ptr<Image> image = Find(g_mImage, argv[0]);
    if (!image)
        return nullptr;
    return Report(info, *image,
                  image->bmpToPng(TextArg(argv[1]), TextArg(argv[2]), kroVariantGetBoolean(argv[3]), TextArg(argv[4])));
}

kroVariant ImageSetJpgSize(const vorn4CallInfo_t*, kroVariant* argv)
{
    const std::shared_ptr<Image> image = Find(g_mImage, argv[0]);
    if (!image)
        return nullptr;
    // Never reported, not even to asynchronous callers.
    image->setJpgSize(TextArg(argv[1]), kroVariantGetInt(argv[2]), kroVariantGetInt(argv[3]), TextArg(argv[4]),
                      kroVariantGetInt(argv[5]));
    return kroVariantNewInt(0);
}

template <std::vector<int> (Image::*op)(const wxString&)>
kroVariant ImageSizeOp(const vorn4CallInfo_t*, kroVariant* argv)
{
    const std::shared_ptr<Image> image = Find(g_mImage, argv[0]);
    return image ? IntArray(((*image).*op)(TextArg(argv[1]))) : nullptr;
}

kroVariant ImageSlideShow(const vorn4CallInfo_t* info, kroVariant* argv)
{
    const std::shared_ptr<Image> image = Find(g_mImage, argv[0]);
    if (!image)
        return nullptr;
    return Report(info, *image,
                  image->jpgToSwfSlideShow(kroVariantGetInt(argv[1]), TextArg(argv[2]), TextArg(argv[3]), TextArg(argv[4]),
                                           kroVariantGetInt(argv[5]), kroVariantGetInt(argv[6])));
}

// kro.Image2

kroVariant Image2Create(const vorn4CallInfo_t*, kroVariant*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t id = g_image2Id++;
    g_mImage2[id] = std::make_shared<Image2>();
    return kroVariantNewInt(id);
}

template <bool (Image2::*op)(const wxString&)> kroVariant Image2PathOp(const vorn4CallInfo_t*, kroVariant* argv)
{
    const std::shared_ptr<Image2> p = Find(g_mImage2, argv[0]);
    return p ? kroVariantNewBoolean(((*p).*op)(TextArg(argv[1]))) : nullptr;
}

template <bool (Image2::*op)()> kroVariant Image2Op(const vorn4CallInfo_t*, kroVariant* argv)
{
    const std::shared_ptr<Image2> p = Find(g_mImage2, argv[0]);
    return p ? kroVariantNewBoolean(((*p).*op)()) : nullptr;
}

template <int (Image2::*op)()> kroVariant Image2Int(const vorn4CallInfo_t*, kroVariant* argv)
{
    const std::shared_ptr<Image2> p = Find(g_mImage2, argv[0]);
    return p ? kroVariantNewInt(((*p).*op)()) : nullptr;
}

kroVariant Image2Scale(const vorn4CallInfo_t*, kroVariant* argv)
{
    const std::shared_ptr<Image2> p = Find(g_mImage2, argv[0]);
    return p ? kroVariantNewBoolean(p->scale(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]))) : nullptr;
}

kroVariant Image2Rotate(const vorn4CallInfo_t*, kroVariant* argv)
{
    const std::shared_ptr<Image2> p = Find(g_mImage2, argv[0]);
    return p ? kroVariantNewBoolean(p->rotate(kroVariantGetDouble(argv[1]))) : nullptr;
}

kroVariant Image2GetPixel(const vorn4CallInfo_t*, kroVariant* argv)
{
    const std::shared_ptr<Image2> p = Find(g_mImage2, argv[0]);
    if (!p)
        return nullptr;
    const uint32_t c = p->getPixelColor(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]));
    return IntArray({int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)});
}

kroVariant Image2SetPixel(const vorn4CallInfo_t*, kroVariant* argv)
{
    const std::shared_ptr<Image2> p = Find(g_mImage2, argv[0]);
    if (!p || !kroVariantIsArray(argv[3]) || kroVariantArrayLength(argv[3]) != 3)
        return nullptr;
    auto channel = [&](int i) { return uint32_t(kroVariantGetInt(kroVariantArrayGetElement(argv[3], i))) & 0xFF; };
    // Reserved byte 0: on a 32-bit picture the pixel becomes transparent.
    const uint32_t c = channel(0) << 16 | channel(1) << 8 | channel(2);
    return kroVariantNewBoolean(p->setPixelColor(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]), c));
}

kroVariant Image2Close(const vorn4CallInfo_t*, kroVariant* argv)
{
    const std::shared_ptr<Image2> p = Find(g_mImage2, argv[0]);
    if (!p)
        return nullptr;
    p->close();
    return kroVariantNewInt(0);
}

// kro.Image.ScreenCapture: registered here, answering neutral results.
kroVariant ScreenCaptureNeutral(const vorn4CallInfo_t*, kroVariant*) { return nullptr; }

struct Entry
{
    const char* name;
    fnCommand_t handler;
};

const Entry kCommands[] = {
    {"kro.Image.create", Checked<ImageCreate, 0, Neutral::MinusOne>},
    {"kro.Image.jpgToBmp", Checked<ImagePathOp<&Image::jpgToBmp>, 2, Neutral::Zero>},
    {"kro.Image.bmpToJpg", Checked<ImagePathOp<&Image::bmpToJpg>, 2, Neutral::Zero>},
    {"kro.Image.bmpToJpgAdv", Checked<ImageBmpToJpgAdv, 3, Neutral::Zero>},
    {"kro.Image.bmpToPng", Checked<ImageBmpToPng, 5, Neutral::Zero>},
    {"kro.Image.setJpgSize", Checked<ImageSetJpgSize, 6, Neutral::Zero>},
    {"kro.Image.getJpgSize", Checked<ImageSizeOp<&Image::getJpgSize>, 2, Neutral::EmptyArray>},
    {"kro.Image.getSwfHeader", Checked<ImageSizeOp<&Image::getSwfHeader>, 2, Neutral::EmptyArray>},
    {"kro.Image.jpgToSwf", Checked<ImagePathOp<&Image::jpgToSwf>, 2, Neutral::Zero>},
    {"kro.Image.pngToSwf", Checked<ImagePathOp<&Image::pngToSwf>, 2, Neutral::Zero>},
    {"kro.Image.pngToSwfTransparent", Checked<ImagePathOp<&Image::pngToSwfTransparent>, 2, Neutral::Zero>},
    {"kro.Image.jpgToSwfSlideShow", Checked<ImageSlideShow, 7, Neutral::Zero>},

    {"kro.Image2.create", Checked<Image2Create, 0, Neutral::MinusOne>},
    {"kro.Image2.loadJpg", Checked<Image2PathOp<&Image2::loadJpg>, 2, Neutral::False>},
    {"kro.Image2.loadPng", Checked<Image2PathOp<&Image2::loadPng>, 2, Neutral::False>},
    {"kro.Image2.saveJpg", Checked<Image2PathOp<&Image2::saveJpg>, 2, Neutral::False>},
    {"kro.Image2.savePng", Checked<Image2PathOp<&Image2::savePng>, 2, Neutral::False>},
    {"kro.Image2.flipHorizontal", Checked<Image2Op<&Image2::flipHorizontal>, 1, Neutral::False>},
    {"kro.Image2.flipVertical", Checked<Image2Op<&Image2::flipVertical>, 1, Neutral::False>},
    {"kro.Image2.scale", Checked<Image2Scale, 3, Neutral::False>},
    {"kro.Image2.rotate", Checked<Image2Rotate, 2, Neutral::False>},
    {"kro.Image2.quantize", Checked<Image2Op<&Image2::quantize>, 1, Neutral::False>},
    {"kro.Image2.convertToGrayscale", Checked<Image2Op<&Image2::convertToGrayscale>, 1, Neutral::False>},
    {"kro.Image2.convertTo24Bit", Checked<Image2Op<&Image2::convertTo24Bit>, 1, Neutral::False>},
    {"kro.Image2.convertTo32Bit", Checked<Image2Op<&Image2::convertTo32Bit>, 1, Neutral::False>},
    {"kro.Image2.getPixelColor", Checked<Image2GetPixel, 3, Neutral::EmptyArray>},
    {"kro.Image2.setPixelColor", Checked<Image2SetPixel, 4, Neutral::False>},
    {"kro.Image2.get_width", Checked<Image2Int<&Image2::get_width>, 1, Neutral::Zero>},
    {"kro.Image2.get_height", Checked<Image2Int<&Image2::get_height>, 1, Neutral::Zero>},
    {"kro.Image2.get_bpp", Checked<Image2Int<&Image2::get_bpp>, 1, Neutral::Zero>},
    {"kro.Image2.get_colorsUsed", Checked<Image2Int<&Image2::get_colorsUsed>, 1, Neutral::Zero>},
    {"kro.Image2.get_isGrayscale", Checked<Image2Op<&Image2::get_isGrayscale>, 1, Neutral::False>},
    {"kro.Image2.get_isValid", Checked<Image2Op<&Image2::get_isValid>, 1, Neutral::False>},
    {"kro.Image2.close", Checked<Image2Close, 1, Neutral::Zero>},

    {"kro.Image.ScreenCapture.create", Checked<ScreenCaptureNeutral, 0, Neutral::MinusOne>},
    {"kro.Image.ScreenCapture.toJpg", Checked<ScreenCaptureNeutral, 6, Neutral::Zero>},
    {"kro.Image.ScreenCapture.toBmp", Checked<ScreenCaptureNeutral, 6, Neutral::Zero>},
    {"kro.Image.ScreenCapture.toBmpAlt", Checked<ScreenCaptureNeutral, 6, Neutral::Zero>},
    {"kro.Image.ScreenCapture.movieToBmp", Checked<ScreenCaptureNeutral, 2, Neutral::Zero>},
    {"kro.Image.ScreenCapture.movieToBmpAlt", Checked<ScreenCaptureNeutral, 2, Neutral::Zero>},
    {"kro.Image.ScreenCapture.movieAreaToBmp", Checked<ScreenCaptureNeutral, 6, Neutral::Zero>},
    {"kro.Image.ScreenCapture.movieAreaToBmpAlt", Checked<ScreenCaptureNeutral, 6, Neutral::Zero>},
};

bool Initialise()
{
    FreeImage_Initialise(FALSE);
    for (const Entry& e : kCommands)
        ModuleAddCommand(g_module, e.name, e.handler, ProxyCallback);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_mImage.clear();
        g_mImage2.clear();
    }
    FreeImage_DeInitialise();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroImage
