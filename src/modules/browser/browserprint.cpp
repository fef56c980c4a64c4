/*
 * Holds the one current print runner in a function-local static, made on first use, and swaps it
 * on request.
 */
#include "modules/browser/browserprint.h"

#include <webkit2/webkit2.h>

namespace kroBrowser
{
namespace
{
class PrintDialog : public PagePrinting
{
public:
    void Run(WebKitPrintOperation* operation, GtkWindow* parent) override
    {
        webkit_print_operation_run_dialog(operation, parent);
    }
};

std::shared_ptr<PagePrinting>& Current()
{
    static std::shared_ptr<PagePrinting> printing = std::make_shared<PrintDialog>();
    return printing;
}
} // namespace

// The runner may be destroyed once SetPagePrinting replaces it, so don't keep this reference.
PagePrinting& CurrentPagePrinting()
{
    return *Current();
}

void SetPagePrinting(std::shared_ptr<PagePrinting> printing)
{
    Current() = printing ? std::move(printing) : std::make_shared<PrintDialog>();
}
} // namespace kroBrowser
