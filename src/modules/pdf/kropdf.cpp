/*
 * Binds the kro.PDF script commands to Pdf views kept in g_mPDF. create builds a view on the
 * calling form and enters it in that table; the other commands hand argv[0] to With, together with
 * a small function that acts on the view. Those functions come from templates that take the Pdf
 * method as an argument, so a row in kCommands is enough to pick one. Initialise registers the
 * rows with g_module, and Shutdown resets the module and empties the table.
 */
#include "modules/pdf/kropdf.h"

#include "commandtable.h"
#include "modules/pdf/pdfpoppler.h"
#include "objecttable.h"
#include "recthelper.h"
#include "textarg.h"
#include "vornform.h"

#include <memory>

namespace kroPDF
{
namespace
{
// Declared ahead because g_module points at both, while their bodies in turn need g_module and the
// command table.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

ObjectTable<Pdf> g_mPDF;

// Every command runs on the main thread, where the views live.
kroVariant create(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    VornForm* form = CallingForm(info);
    if (!form)
        return NeutralResult();
    const wxSize client = form->GetClientSize();
    wxRect rect;
    // Position and size come as text and are worked out against the form's client area, so the
    // form has to be known first.
    if (!CalcRect(client.x, client.y, TextArg(argv[0]), TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3]), rect))
        return NeutralResult();
    // Until Created is reached this is the sole owner: when open fails, returning destroys the
    // half-made view and the table never sees it.
    auto pdf = std::make_shared<PdfPoppler>();
    if (!pdf->open(form, rect.x, rect.y, rect.width, rect.height, TextArg(argv[4])))
        return NeutralResult();
    return Created(g_mPDF, std::shared_ptr<Pdf>(std::move(pdf)));
}

// The commands that answer 0 whatever the view did.
template <void (*op)(Pdf&, kroVariant*)> kroVariant Do(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // op gets the whole argv, so its own arguments start at argv[1]. It returns nothing, which
    // leaves With to supply the answer.
    return With(g_mPDF, argv[0], [&](Pdf& pdf) { op(pdf, argv); });
}

// Drops the method's bool: a script calling nextPage gets the same answer whether or not the
// method returned true.
template <bool (Pdf::*op)()> void Plain(Pdf& pdf, kroVariant*) { (pdf.*op)(); }
template <void (Pdf::*op)()> void Void(Pdf& pdf, kroVariant*) { (pdf.*op)(); }
template <void (Pdf::*op)(int)> void SetInt(Pdf& pdf, kroVariant* argv) { (pdf.*op)(kroVariantGetInt(argv[1])); }

void LoadFile(Pdf& pdf, kroVariant* argv) { pdf.loadFile(TextArg(argv[1])); }
void SetCurrentPage(Pdf& pdf, kroVariant* argv) { pdf.setCurrentPage(kroVariantGetInt(argv[1])); }
void PrintPages(Pdf& pdf, kroVariant* argv) { pdf.printPages(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2])); }
void SetScrollbars(Pdf& pdf, kroVariant* argv) { pdf.set_scrollbars(kroVariantGetBoolean(argv[1])); }
void SetToolbar(Pdf& pdf, kroVariant* argv) { pdf.set_toolbar(kroVariantGetBoolean(argv[1])); }
void SetVisible(Pdf& pdf, kroVariant* argv) { pdf.set_visible(kroVariantGetBoolean(argv[1])); }

// Unlike Do, this passes the method's result back to the script, as Int does for the geometry
// getters.
template <bool (Pdf::*op)()> kroVariant Flag(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mPDF, argv[0], [](Pdf& pdf) { return kroVariantNewBoolean((pdf.*op)()); });
}

template <int32_t (Pdf::*op)()> kroVariant Int(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mPDF, argv[0], [](Pdf& pdf) { return kroVariantNewInt((pdf.*op)()); });
}

// For commands whose argv[0] names a view. create uses kMainThread alone, since its argv[0] is
// part of the geometry.
constexpr unsigned kOnView = kIdFirst | kMainThread;

// The number in each row must cover the highest argv index its handler reads: create reads up to
// argv[4] and has 5, PrintPages reads argv[2] and has 3. The neutral value matches the kind of
// answer, so the Flag rows use kNeutralFalse.
constexpr CommandEntry kCommands[] = {
    {"kro.PDF.create", create, 5, kNeutralMinusOne, kMainThread},
    {"kro.PDF.loadFile", Do<LoadFile>, 2, kNeutralZero, kOnView},
    {"kro.PDF.close", Do<Void<&Pdf::close>>, 1, kNeutralZero, kOnView},
    {"kro.PDF.show", Do<Void<&Pdf::show>>, 1, kNeutralZero, kOnView},
    {"kro.PDF.hide", Do<Void<&Pdf::hide>>, 1, kNeutralZero, kOnView},
    {"kro.PDF.firstPage", Do<Plain<&Pdf::firstPage>>, 1, kNeutralZero, kOnView},
    {"kro.PDF.lastPage", Do<Plain<&Pdf::lastPage>>, 1, kNeutralZero, kOnView},
    {"kro.PDF.nextPage", Do<Plain<&Pdf::nextPage>>, 1, kNeutralZero, kOnView},
    {"kro.PDF.previousPage", Do<Plain<&Pdf::previousPage>>, 1, kNeutralZero, kOnView},
    {"kro.PDF.setCurrentPage", Do<SetCurrentPage>, 2, kNeutralZero, kOnView},
    {"kro.PDF.printWithDialog", Do<Plain<&Pdf::printWithDialog>>, 1, kNeutralZero, kOnView},
    {"kro.PDF.print", Do<Plain<&Pdf::print>>, 1, kNeutralZero, kOnView},
    {"kro.PDF.printAll", Do<Plain<&Pdf::printAll>>, 1, kNeutralZero, kOnView},
    {"kro.PDF.printPages", Do<PrintPages>, 3, kNeutralZero, kOnView},
    {"kro.PDF.get_scrollbars", Flag<&Pdf::get_scrollbars>, 1, kNeutralFalse, kOnView},
    {"kro.PDF.get_toolbar", Flag<&Pdf::get_toolbar>, 1, kNeutralFalse, kOnView},
    {"kro.PDF.set_scrollbars", Do<SetScrollbars>, 2, kNeutralZero, kOnView},
    {"kro.PDF.set_toolbar", Do<SetToolbar>, 2, kNeutralZero, kOnView},
    {"kro.PDF.get_visible", Flag<&Pdf::get_visible>, 1, kNeutralFalse, kOnView},
    {"kro.PDF.set_visible", Do<SetVisible>, 2, kNeutralZero, kOnView},
    {"kro.PDF.get_x", Int<&Pdf::get_x>, 1, kNeutralZero, kOnView},
    {"kro.PDF.get_y", Int<&Pdf::get_y>, 1, kNeutralZero, kOnView},
    {"kro.PDF.get_width", Int<&Pdf::get_width>, 1, kNeutralZero, kOnView},
    {"kro.PDF.get_height", Int<&Pdf::get_height>, 1, kNeutralZero, kOnView},
    {"kro.PDF.set_x", Do<SetInt<&Pdf::set_x>>, 2, kNeutralZero, kOnView},
    {"kro.PDF.set_y", Do<SetInt<&Pdf::set_y>>, 2, kNeutralZero, kOnView},
    {"kro.PDF.set_width", Do<SetInt<&Pdf::set_width>>, 2, kNeutralZero, kOnView},
    {"kro.PDF.set_height", Do<SetInt<&Pdf::set_height>>, 2, kNeutralZero, kOnView},
};

bool Initialise()
{
    // The rows go in as a template argument, which is why kCommands has to be a constexpr array at
    // namespace scope.
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    // Releases the table's references; a view is destroyed once its last shared_ptr goes.
    g_mPDF.Clear();
}
} // namespace

// The one name here outside the unnamed namespace, through which the rest of the program reaches
// the commands.
module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroPDF
