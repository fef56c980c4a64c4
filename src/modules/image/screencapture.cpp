/*
 * Sends a capture's success or failure event. Both carry a freshly made empty object turned into
 * text, so only the event name tells the outcome.
 */
#include "modules/image/screencapture.h"

#include "sdk.h"

namespace kroImage
{
namespace
{
wxString EmptyObject()
{
    kroVariant empty = kroVariantNewObject();
    const wxString text = wxString::FromUTF8(kroVariantStringify(empty));
    kroVariantFree(empty);
    return text;
}
} // namespace

void ScreenCapture::SendCompleteEvent() const { SendEvent("onComplete", EmptyObject()); }

void ScreenCapture::SendIOErrorEvent() const { SendEvent("onIOError", EmptyObject()); }
} // namespace kroImage
