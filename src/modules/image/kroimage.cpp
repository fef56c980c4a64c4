/*
 * Exposes pictures and screen capture as kro.Image, kro.Image2 and kro.Image.ScreenCapture
 * commands. Each family has its own object table: create adds an object, and later commands find
 * it by the id in argv[0] and unpack the remaining arguments for one method call. Image and
 * ScreenCapture commands report their outcome through events to asynchronous callers, while Image2
 * commands return it directly. Small templates take the method as a parameter, so most handlers
 * only name the method they forward to. Initialise registers the command table, and Shutdown
 * empties the object tables before FreeImage is shut down.
 */
#include "modules/image/kroimage.h"
#include "textarg.h"

#include "commandtable.h"
#include "modules/image/image.h"
#include "modules/image/image2.h"
#include "modules/image/lazyfreeimage.h"
#include "modules/image/screencapturex11.h"
#include "vornform.h"
#include "objecttable.h"

#include <memory>
#include <vector>

namespace kroImage
{
namespace
{
bool Initialise();
void Shutdown();
// Initialise and Shutdown are declared ahead because this record takes their addresses, while
// Initialise itself needs the command table at the end, which needs every handler.
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// The tables are separate, so an id is only meaningful within the family whose create returned it.
ObjectTable<Image> g_mImage;
ObjectTable<Image2> g_mImage2;
ObjectTable<ScreenCapture> g_mScreenCapture;

// Keeps the order of the vector, so the script sees the positions the Image methods define, such
// as width before height.
kroVariant IntArray(const std::vector<int>& values)
{
    kroVariant array = kroVariantNewArray();
    for (int v : values)
        kroVariantArrayAdd(array, kroVariantNewInt(v));
    return array;
}

// kro.Image
namespace image
{
kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*)
{
    // The form and object ids of the caller go into the object here, because its later events are
    // sent with them.
    return Created(g_mImage, std::make_shared<Image>(info->formId, info->objectId));
}

// Conversions answer 0; asynchronous callers hear the outcome as an event.
template <class Op> kroVariant Convert(const vorn4CallInfo_t* info, kroVariant* argv, Op op)
{
    return With(g_mImage, argv[0],
                [&](Image& image)
                {
                    // The conversion runs to its end before any event is sent, so the output is
                    // already saved when onComplete arrives.
                    const bool ok = op(image);
                    // A synchronous caller gets neither event and still receives 0, so it cannot
                    // tell success from failure by the answer.
                    if (info->isAsync)
                        ok ? image.SendCompleteEvent() : image.SendIOErrorEvent();
                    return kroVariantNewInt(0);
                });
}

// Covers the conversions whose only argument besides the id is a path. The method is a template
// parameter, so each use becomes its own function and nothing has to be looked up at run time.
template <bool (Image::*op)(const wxString&)> kroVariant PathConversion(const vorn4CallInfo_t* info, kroVariant* argv)
{
    return Convert(info, argv, [&](Image& image) { return (image.*op)(TextArg(argv[1])); });
}

// A file that cannot be read still gives an array of full length, because the Image methods return
// zeros then: [0, 0] for a picture and five zeros for a movie.
template <std::vector<int> (Image::*op)(const wxString&)> kroVariant Size(kroVariant* argv)
{
    return With(g_mImage, argv[0], [&](Image& image) { return IntArray((image.*op)(TextArg(argv[1]))); });
}

kroVariant jpgToBmp(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return PathConversion<&Image::jpgToBmp>(info, argv);
}

kroVariant bmpToJpg(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return PathConversion<&Image::bmpToJpg>(info, argv);
}

kroVariant bmpToJpgAdv(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    // argv[1] is the path and argv[2] the quality, which bmpToJpgAdv clamps, so no range check is
    // needed here.
    return Convert(info, argv,
                   [&](Image& image) { return image.bmpToJpgAdv(TextArg(argv[1]), kroVariantGetInt(argv[2])); });
}

kroVariant bmpToPng(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return Convert(info, argv,
                   [&](Image& image)
                   {
                       // The arguments are source, destination, the eight-bit switch and the name
                       // of the key colour. An unknown colour name counts as a failed conversion
                       // and is reported as onIOError to asynchronous callers.
                       return image.bmpToPng(TextArg(argv[1]), TextArg(argv[2]), kroVariantGetBoolean(argv[3]),
                                             TextArg(argv[4]));
                   });
}

// Never reported, not even to asynchronous callers.
kroVariant setJpgSize(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // Goes to With directly instead of through Convert, which is what keeps the events out. The
    // bool from setJpgSize is dropped.
    return With(g_mImage, argv[0],
                [&](Image& image)
                {
                    image.setJpgSize(TextArg(argv[1]), kroVariantGetInt(argv[2]), kroVariantGetInt(argv[3]),
                                     TextArg(argv[4]), kroVariantGetInt(argv[5]));
                    return kroVariantNewInt(0);
                });
}

kroVariant getJpgSize(const vorn4CallInfo_t*, int, kroVariant* argv) { return Size<&Image::getJpgSize>(argv); }

kroVariant getSwfHeader(const vorn4CallInfo_t*, int, kroVariant* argv) { return Size<&Image::getSwfHeader>(argv); }

kroVariant jpgToSwf(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return PathConversion<&Image::jpgToSwf>(info, argv);
}

kroVariant pngToSwf(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return PathConversion<&Image::pngToSwf>(info, argv);
}

kroVariant pngToSwfTransparent(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return PathConversion<&Image::pngToSwfTransparent>(info, argv);
}

kroVariant jpgToSwfSlideShow(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return Convert(info, argv,
                   [&](Image& image)
                   {
                       // The order is frames per second, images, frame counts, output path, width
                       // and height. The two lists are passed on as plain text for SwfMaker to
                       // take apart.
                       return image.jpgToSwfSlideShow(kroVariantGetInt(argv[1]), TextArg(argv[2]), TextArg(argv[3]),
                                                      TextArg(argv[4]), kroVariantGetInt(argv[5]),
                                                      kroVariantGetInt(argv[6]));
                   });
}
} // namespace image

// kro.Image2
namespace image2
{
// Image2 takes no form or object id because it sends no events; its commands answer with their
// result.
kroVariant create(const vorn4CallInfo_t*, int, kroVariant*) { return Created(g_mImage2, std::make_shared<Image2>()); }

// Fixes the table for all Image2 commands, so the handlers below supply only the body to run on
// the picture.
template <class Body> kroVariant OnPicture(kroVariant* argv, Body body) { return With(g_mImage2, argv[0], body); }

// The lambda captures here because it reads argv[1]; in Op and Int the method is a compile-time
// constant and there is nothing to capture.
template <bool (Image2::*op)(const wxString&)> kroVariant PathOp(kroVariant* argv)
{
    return OnPicture(argv, [&](Image2& p) { return kroVariantNewBoolean((p.*op)(TextArg(argv[1]))); });
}

// Serves both the operations that change the picture and the bool getters, since they share one
// signature.
template <bool (Image2::*op)()> kroVariant Op(kroVariant* argv)
{
    return OnPicture(argv, [](Image2& p) { return kroVariantNewBoolean((p.*op)()); });
}

template <int (Image2::*op)()> kroVariant Int(kroVariant* argv)
{
    return OnPicture(argv, [](Image2& p) { return kroVariantNewInt((p.*op)()); });
}

kroVariant loadJpg(const vorn4CallInfo_t*, int, kroVariant* argv) { return PathOp<&Image2::loadJpg>(argv); }
kroVariant loadPng(const vorn4CallInfo_t*, int, kroVariant* argv) { return PathOp<&Image2::loadPng>(argv); }
kroVariant saveJpg(const vorn4CallInfo_t*, int, kroVariant* argv) { return PathOp<&Image2::saveJpg>(argv); }
kroVariant savePng(const vorn4CallInfo_t*, int, kroVariant* argv) { return PathOp<&Image2::savePng>(argv); }
kroVariant flipHorizontal(const vorn4CallInfo_t*, int, kroVariant* argv) { return Op<&Image2::flipHorizontal>(argv); }
kroVariant flipVertical(const vorn4CallInfo_t*, int, kroVariant* argv) { return Op<&Image2::flipVertical>(argv); }

kroVariant scale(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // A width or height below 1 is refused by Image2::scale and comes back as false.
    return OnPicture(argv, [&](Image2& p)
                     { return kroVariantNewBoolean(p.scale(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]))); });
}

kroVariant rotate(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // The angle is read as a double, so fractions of a degree are kept.
    return OnPicture(argv, [&](Image2& p) { return kroVariantNewBoolean(p.rotate(kroVariantGetDouble(argv[1]))); });
}

kroVariant quantize(const vorn4CallInfo_t*, int, kroVariant* argv) { return Op<&Image2::quantize>(argv); }

kroVariant convertToGrayscale(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Op<&Image2::convertToGrayscale>(argv);
}

kroVariant convertTo24Bit(const vorn4CallInfo_t*, int, kroVariant* argv) { return Op<&Image2::convertTo24Bit>(argv); }
kroVariant convertTo32Bit(const vorn4CallInfo_t*, int, kroVariant* argv) { return Op<&Image2::convertTo32Bit>(argv); }

kroVariant getPixelColor(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnPicture(argv,
                     [&](Image2& p)
                     {
                         const uint32_t c = p.getPixelColor(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]));
                         // Answers [red, green, blue] and drops the reserved byte: 0x00FF8000
                         // gives [255, 128, 0]. A pixel that cannot be read comes as 0 and so
                         // gives [0, 0, 0], the same as black.
                         return IntArray({int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)});
                     });
}

kroVariant setPixelColor(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnPicture(argv,
                     [&](Image2& p)
                     {
                         // The colour must be an array of exactly three elements. This is tested
                         // before any element is read, and the picture is left untouched
                         // otherwise.
                         if (!kroVariantIsArray(argv[3]) || kroVariantArrayLength(argv[3]) != 3)
                             return NeutralResult();
                         // Only the low byte of each number is kept, so 256 becomes 0 and -1
                         // becomes 255; values are wrapped, not clamped.
                         auto channel = [&](int i)
                         { return uint32_t(kroVariantGetInt(kroVariantArrayGetElement(argv[3], i))) & 0xFF; };
                         // Reserved byte 0: on a 32-bit picture the pixel becomes transparent.
                         const uint32_t c = channel(0) << 16 | channel(1) << 8 | channel(2);
                         // The array is in red, green, blue order, so what getPixelColor returned
                         // can be passed back as it is. Coordinates outside the picture give
                         // false.
                         return kroVariantNewBoolean(
                             p.setPixelColor(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]), c));
                     });
}

kroVariant get_width(const vorn4CallInfo_t*, int, kroVariant* argv) { return Int<&Image2::get_width>(argv); }
kroVariant get_height(const vorn4CallInfo_t*, int, kroVariant* argv) { return Int<&Image2::get_height>(argv); }
kroVariant get_bpp(const vorn4CallInfo_t*, int, kroVariant* argv) { return Int<&Image2::get_bpp>(argv); }
kroVariant get_colorsUsed(const vorn4CallInfo_t*, int, kroVariant* argv) { return Int<&Image2::get_colorsUsed>(argv); }
kroVariant get_isGrayscale(const vorn4CallInfo_t*, int, kroVariant* argv) { return Op<&Image2::get_isGrayscale>(argv); }
kroVariant get_isValid(const vorn4CallInfo_t*, int, kroVariant* argv) { return Op<&Image2::get_isValid>(argv); }

kroVariant close(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnPicture(argv,
                     [](Image2& p)
                     {
                         // Only the pixels are released. The object stays in the table under its
                         // id and can load another picture.
                         p.close();
                         return kroVariantNewInt(0);
                     });
}
} // namespace image2

// kro.Image.ScreenCapture: every command answers 0; asynchronous callers
// hear "onComplete" when the file was written, else "onIOError".
namespace capture
{
kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*)
{
    // The new object is turned into a pointer to the base class, which is what the table holds, so
    // the commands below work without naming the X11 class.
    return Created(g_mScreenCapture,
                   std::shared_ptr<ScreenCapture>(std::make_shared<ScreenCaptureX11>(info->formId, info->objectId)));
}

// The one place where a capture result becomes an event. For a synchronous caller the result is
// dropped here.
void Report(const vorn4CallInfo_t* info, const ScreenCapture& capture, bool ok)
{
    if (info->isAsync)
        ok ? capture.SendCompleteEvent() : capture.SendIOErrorEvent();
}

// One handler for toJpg, toBmp and toBmpAlt, which differ only in the method called. The four
// integers are passed on in script order with the path last.
template <bool (ScreenCapture::*op)(int, int, int, int, const wxString&)>
kroVariant Rectangle(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return With(g_mScreenCapture, argv[0],
                [&](ScreenCapture& c)
                {
                    // The capture is an argument of Report, so it has finished before Report
                    // decides which event to send.
                    Report(info, c,
                           (c.*op)(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]), kroVariantGetInt(argv[3]),
                                   kroVariantGetInt(argv[4]), TextArg(argv[5])));
                });
}

// The movie commands need the calling form; without it nothing happens at all.
template <class Op> kroVariant OnMovie(const vorn4CallInfo_t* info, kroVariant* argv, Op op)
{
    return With(g_mScreenCapture, argv[0],
                [&](ScreenCapture& c)
                {
                    // With no calling form neither the capture nor Report runs, so even an
                    // asynchronous caller hears no event. The handle is fetched anew on each call
                    // and is not stored.
                    if (VornForm* form = CallingForm(info))
                        Report(info, c, op(c, form->GetHandle()));
                });
}

// Captures with the form's handle and a path alone; MovieArea adds four integers between the two.
template <bool (ScreenCapture::*op)(void*, const wxString&)>
kroVariant Movie(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return OnMovie(info, argv, [&](ScreenCapture& c, void* handle) { return (c.*op)(handle, TextArg(argv[1])); });
}

template <bool (ScreenCapture::*op)(void*, int, int, int, int, const wxString&)>
kroVariant MovieArea(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return OnMovie(info, argv,
                   [&](ScreenCapture& c, void* handle)
                   {
                       // The handle comes from OnMovie, not from the script, so argv[1] to argv[4]
                       // are the area and argv[5] is the path.
                       return (c.*op)(handle, kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]),
                                      kroVariantGetInt(argv[3]), kroVariantGetInt(argv[4]), TextArg(argv[5]));
                   });
}
} // namespace capture

// The count after each handler includes the id, and must cover the highest argv index the handler
// reads: setJpgSize reads up to argv[5] and so has 6. The create commands have no id and take 0.
// The fourth value follows the kind of answer, such as an array for the size commands. kMainThread
// is set on the four movie commands, the ones that reach for a form. The array is constexpr
// because AddCommands takes it as a template argument.
constexpr CommandEntry kCommands[] = {
    {"kro.Image.create", image::create, 0, kNeutralMinusOne},
    {"kro.Image.jpgToBmp", image::jpgToBmp, 2, kNeutralZero, kIdFirst},
    {"kro.Image.bmpToJpg", image::bmpToJpg, 2, kNeutralZero, kIdFirst},
    {"kro.Image.bmpToJpgAdv", image::bmpToJpgAdv, 3, kNeutralZero, kIdFirst},
    {"kro.Image.bmpToPng", image::bmpToPng, 5, kNeutralZero, kIdFirst},
    {"kro.Image.setJpgSize", image::setJpgSize, 6, kNeutralZero, kIdFirst},
    {"kro.Image.getJpgSize", image::getJpgSize, 2, kNeutralArray, kIdFirst},
    {"kro.Image.getSwfHeader", image::getSwfHeader, 2, kNeutralArray, kIdFirst},
    {"kro.Image.jpgToSwf", image::jpgToSwf, 2, kNeutralZero, kIdFirst},
    {"kro.Image.pngToSwf", image::pngToSwf, 2, kNeutralZero, kIdFirst},
    {"kro.Image.pngToSwfTransparent", image::pngToSwfTransparent, 2, kNeutralZero, kIdFirst},
    {"kro.Image.jpgToSwfSlideShow", image::jpgToSwfSlideShow, 7, kNeutralZero, kIdFirst},

    {"kro.Image2.create", image2::create, 0, kNeutralMinusOne},
    {"kro.Image2.loadJpg", image2::loadJpg, 2, kNeutralFalse, kIdFirst},
    {"kro.Image2.loadPng", image2::loadPng, 2, kNeutralFalse, kIdFirst},
    {"kro.Image2.saveJpg", image2::saveJpg, 2, kNeutralFalse, kIdFirst},
    {"kro.Image2.savePng", image2::savePng, 2, kNeutralFalse, kIdFirst},
    {"kro.Image2.flipHorizontal", image2::flipHorizontal, 1, kNeutralFalse, kIdFirst},
    {"kro.Image2.flipVertical", image2::flipVertical, 1, kNeutralFalse, kIdFirst},
    {"kro.Image2.scale", image2::scale, 3, kNeutralFalse, kIdFirst},
    {"kro.Image2.rotate", image2::rotate, 2, kNeutralFalse, kIdFirst},
    {"kro.Image2.quantize", image2::quantize, 1, kNeutralFalse, kIdFirst},
    {"kro.Image2.convertToGrayscale", image2::convertToGrayscale, 1, kNeutralFalse, kIdFirst},
    {"kro.Image2.convertTo24Bit", image2::convertTo24Bit, 1, kNeutralFalse, kIdFirst},
    {"kro.Image2.convertTo32Bit", image2::convertTo32Bit, 1, kNeutralFalse, kIdFirst},
    {"kro.Image2.getPixelColor", image2::getPixelColor, 3, kNeutralArray, kIdFirst},
    {"kro.Image2.setPixelColor", image2::setPixelColor, 4, kNeutralFalse, kIdFirst},
    {"kro.Image2.get_width", image2::get_width, 1, kNeutralZero, kIdFirst},
    {"kro.Image2.get_height", image2::get_height, 1, kNeutralZero, kIdFirst},
    {"kro.Image2.get_bpp", image2::get_bpp, 1, kNeutralZero, kIdFirst},
    {"kro.Image2.get_colorsUsed", image2::get_colorsUsed, 1, kNeutralZero, kIdFirst},
    {"kro.Image2.get_isGrayscale", image2::get_isGrayscale, 1, kNeutralFalse, kIdFirst},
    {"kro.Image2.get_isValid", image2::get_isValid, 1, kNeutralFalse, kIdFirst},
    {"kro.Image2.close", image2::close, 1, kNeutralZero, kIdFirst},

    {"kro.Image.ScreenCapture.create", capture::create, 0, kNeutralMinusOne},
    {"kro.Image.ScreenCapture.toJpg", capture::Rectangle<&ScreenCapture::toJpg>, 6, kNeutralZero, kIdFirst},
    {"kro.Image.ScreenCapture.toBmp", capture::Rectangle<&ScreenCapture::toBmp>, 6, kNeutralZero, kIdFirst},
    {"kro.Image.ScreenCapture.toBmpAlt", capture::Rectangle<&ScreenCapture::toBmpAlt>, 6, kNeutralZero, kIdFirst},
    {"kro.Image.ScreenCapture.movieToBmp", capture::Movie<&ScreenCapture::movieToBmp>, 2, kNeutralZero,
     kIdFirst | kMainThread},
    {"kro.Image.ScreenCapture.movieToBmpAlt", capture::Movie<&ScreenCapture::movieToBmpAlt>, 2, kNeutralZero,
     kIdFirst | kMainThread},
    {"kro.Image.ScreenCapture.movieAreaToBmp", capture::MovieArea<&ScreenCapture::movieAreaToBmp>, 6, kNeutralZero,
     kIdFirst | kMainThread},
    {"kro.Image.ScreenCapture.movieAreaToBmpAlt", capture::MovieArea<&ScreenCapture::movieAreaToBmpAlt>, 6,
     kNeutralZero, kIdFirst | kMainThread},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    g_mImage.Clear();
    g_mImage2.Clear();
    g_mScreenCapture.Clear();
    // Comes after the tables are cleared, because Image2 objects own FreeImage pictures that
    // should be released while the library is still up.
    ShutdownFreeImage();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroImage
