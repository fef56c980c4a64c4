// kro.Menu on real form windows: the menu bar the commands build, read back
// from the toolkit's own widgets, and menu clicks made through the toolkit
// reaching the main-menu objects of the clicked form.
#include "flashhost/flashhost.h"
#include "harness.h"
#include "modules/menu/kromenu.h"
#include "realform.h"
#include "standin.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json-c/json.h>
#include <wx/menu.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
void FindMenuBar(GtkWidget* widget, gpointer found)
{
    auto** bar = static_cast<GtkWidget**>(found);
    if (*bar)
        return;
    if (GTK_IS_MENU_BAR(widget))
        *bar = widget;
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), FindMenuBar, found);
}

std::vector<GtkWidget*> Children(GtkWidget* container)
{
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* l = list; l; l = l->next)
        out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

std::string Label(GtkWidget* item)
{
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    return text ? text : "";
}

// The frame's menu bar as GTK holds it: one line per menu, "title: item | item",
// "---" for a divider, "[x] "/"[ ] " before a check item, "(off) " before an
// insensitive one. Labels in GTK's form (mnemonic "_"). Empty when the
// frame has no visible menu bar.
std::vector<std::string> Shown(wxWindow* frame)
{
    GtkWidget* bar = nullptr;
    FindMenuBar(static_cast<GtkWidget*>(frame->GetHandle()), &bar);
    std::vector<std::string> out;
    if (!bar || !gtk_widget_get_visible(bar))
        return out;
    for (GtkWidget* header : Children(bar))
    {
        std::string line = Label(header) + ":";
        GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(header));
        const char* sep = " ";
        for (GtkWidget* item : menu ? Children(menu) : std::vector<GtkWidget*>())
        {
            line += sep;
            sep = " | ";
            if (GTK_IS_SEPARATOR_MENU_ITEM(item))
            {
                line += "---";
                continue;
            }
            if (!gtk_widget_get_sensitive(item))
                line += "(off) ";
            if (GTK_IS_CHECK_MENU_ITEM(item))
                line += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? "[x] " : "[ ] ";
            line += Label(item);
        }
        out.push_back(line);
    }
    return out;
}

using Lines = std::vector<std::string>;

std::string NameOf(const std::string& json)
{
    json_object* j = json_tokener_parse(json.c_str());
    json_object* name = nullptr;
    std::string out = j && json_object_object_get_ex(j, "name", &name) ? json_object_get_string(name) : "?";
    json_object_put(j);
    return out;
}

class MenuModule : public ::testing::Test
{
protected:
    TempDir dir;
    std::unique_ptr<CommandHarness> h;
    RealForm* main = nullptr;
    RealForm* second = nullptr;
    std::string menu; // the test's first main-menu object

    void SetUp() override
    {
        setenv("STANDIN_TRANSCRIPT", dir.file("transcript.txt").c_str(), 1);
        ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
        h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroMenu::GetModule()});
        main = Open(0, "main");
        second = Open(1, "second");
    }
    void TearDown() override
    {
        for (RealForm* form : {main, second})
            form->PopEventHandler(true);
        DestroyAllWindows();
        h.reset();
        FlashHost::GetSingleton().Shutdown();
    }

    // A form window with the form's own menu handler, as the program makes them.
    RealForm* Open(unsigned id, const std::string& name)
    {
        auto* form = new RealForm(id, name);
        form->PushEventHandler(new MenuEventHandler(static_cast<int>(id)));
        EXPECT_TRUE(PumpFor([&] { return form->IsShownOnScreen(); }));
        return form;
    }

    std::string Call(const std::string& json, int formId = 0, int objectId = 0)
    {
        return h->Call(json, formId, objectId);
    }
    // A new main-menu object made from that form; its id (ids go on counting
    // across the module's restarts).
    std::string Create(int formId = 0, int objectId = 0)
    {
        const std::string id = Call(R"(["kro.Menu.Main.create"])", formId, objectId);
        EXPECT_GE(std::atoi(id.c_str()), 0) << id;
        return id;
    }
    // A Main command on object id (the first one made, by default) from form
    // formId, which must answer 0.
    void Main(const std::string& command, const std::string& args, int formId = 0, std::string id = "")
    {
        if (id.empty())
            id = menu;
        const std::string json = "[\"kro.Menu.Main." + command + "\"," + id + (args.empty() ? "" : ",") + args + "]";
        EXPECT_EQ(Call(json, formId), "0") << json;
    }

    static wxMenuItem* Item(wxFrame* form, const std::string& header, const std::string& label)
    {
        wxMenuBar* bar = form->GetMenuBar();
        const int id = bar ? bar->FindMenuItem(wxString::FromUTF8(header), wxString::FromUTF8(label)) : wxNOT_FOUND;
        return id == wxNOT_FOUND ? nullptr : bar->FindItem(id);
    }

    // What a user's choice of the item does in the toolkit.
    static void Choose(wxFrame* form, const std::string& header, const std::string& label)
    {
        wxMenuItem* item = Item(form, header, label);
        ASSERT_NE(item, nullptr) << header << " / " << label;
        gtk_menu_item_activate(GTK_MENU_ITEM(item->GetMenuItem()));
        PumpEventsOnce();
    }

    // The clicks recorded: "form object name".
    Lines Clicks()
    {
        Lines out;
        for (const RecordedEvent& e : h->EventsNamed("onMenuClick"))
            out.push_back(std::to_string(e.formId) + " " + std::to_string(e.objectId) + " " + NameOf(e.value));
        return out;
    }
};
} // namespace

TEST_F(MenuModule, CreateHandsOutIdsAndTheOtherKindsAnswerFixedValues)
{
    const int first = std::atoi(Create().c_str());
    EXPECT_EQ(Create(1), std::to_string(first + 1));
    EXPECT_EQ(Call(R"(["kro.Menu.Main.create",0])"), "-1");
    EXPECT_EQ(Create(), std::to_string(first + 2));
    EXPECT_EQ(Call(R"(["kro.Menu.Context.create"])"), "-1");
    EXPECT_EQ(Call(R"(["kro.Menu.Context.insertItem",0,"x"])"), "0");
    EXPECT_EQ(Call(R"(["kro.Menu.Tray.create","a",1])"), "-1");
    EXPECT_EQ(Call(R"(["kro.Menu.Tray.showBalloon","t","x",1,2,"f"])"), "0");
    EXPECT_TRUE(Shown(main).empty());
}

TEST_F(MenuModule, CommandsBuildTheCallingFormsMenuBar)
{
    menu = Create();
    EXPECT_TRUE(Shown(main).empty()) << "no menu bar before the first menu";
    Main("insertHeader", R"("&File")");
    Main("insertItem", R"("File","&Open\tCtrl+O")");
    Main("insertItem", R"("&File","Grüße <x>")");
    Main("insertDivider", R"("File")");
    Main("insertItem", R"("File","Quit")");
    Main("insertHeader", R"("Edit")");
    Main("insertItem", R"("Edit","Undo")");
    EXPECT_EQ(Shown(main), (Lines{"_File: _Open | Grüße <x> | --- | Quit", "Edit: Undo"}));
    EXPECT_TRUE(Shown(second).empty());

    // Ids follow each other in the order items are made; dividers take none.
    const int open = Item(main, "File", "Open")->GetId();
    EXPECT_EQ(Item(main, "File", "Grüße <x>")->GetId(), open + 1);
    EXPECT_EQ(Item(main, "File", "Quit")->GetId(), open + 2);
    EXPECT_EQ(Item(main, "Edit", "Undo")->GetId(), open + 3);
    EXPECT_EQ(Item(main, "File", "Open")->GetItemLabel(), "&Open\tCtrl+O");

    // Nothing to act on: no change.
    Main("insertItem", R"("Nope","X")");
    Main("insertDivider", R"("Nope")");
    Main("removeItem", R"("File","Nope")");
    Main("itemChecked", R"("File","Nope",true)");
    Main("itemEnabled", R"("Nope","Quit",false)");
    Main("removeHeader", R"("Nope")");
    Main("itemVisible", R"("File","Quit",false)");
    Main("set_menuType", R"("x")");
    Main("insertHeader", R"("Lost")", 7); // no form 7
    EXPECT_EQ(Shown(main), (Lines{"_File: _Open | Grüße <x> | --- | Quit", "Edit: Undo"}));

    // The object made on form 0 edits form 1's menu bar when form 1 calls.
    Main("insertHeader", R"("View")", 1);
    Main("insertItem", R"("View","Zoom")", 1);
    EXPECT_EQ(Shown(second), (Lines{"View: Zoom"}));
    EXPECT_EQ(Shown(main).size(), 2u);

    // A second header of the same title: later commands act on the first.
    Main("insertHeader", R"("Edit")");
    Main("insertItem", R"("Edit","Redo")");
    EXPECT_EQ(Shown(main), (Lines{"_File: _Open | Grüße <x> | --- | Quit", "Edit: Undo | Redo", "Edit:"}));
    EXPECT_TRUE(h->Events().empty());
}

TEST_F(MenuModule, AClickReachesEveryMainMenuObjectOfItsFormAndNoOther)
{
    menu = Create(0, 7);
    Create(0, 8);
    const std::string onSecond = Create(1, 9);
    Main("insertHeader", R"("&File")");
    Main("insertItem", R"("&File","&Open\tCtrl+O")");
    Main("insertItem", R"("&File","Grüße <x> \"q\"")");
    Main("insertHeader", R"("File")", 1, onSecond);
    Main("insertItem", R"("File","Open")", 1, onSecond);

    Choose(main, "File", "Open");
    Choose(main, "File", "Grüße <x> \"q\"");
    Choose(second, "File", "Open");
    EXPECT_EQ(Clicks(), (Lines{"0 7 &Open\tCtrl+O", "0 8 &Open\tCtrl+O", "0 7 Grüße <x> \"q\"",
                               "0 8 Grüße <x> \"q\"", "1 9 Open"}));

    // A disabled item reports nothing; enabled again, it does.
    h->ClearEvents();
    Main("itemEnabled", R"("File","Open",false)");
    EXPECT_EQ(Shown(main), (Lines{"_File: (off) _Open | Grüße <x> \"q\""}));
    Choose(main, "File", "Open");
    EXPECT_TRUE(Clicks().empty());
    Main("itemEnabled", R"("File","Open",true)");
    Choose(main, "File", "Open");
    EXPECT_EQ(Clicks(), (Lines{"0 7 &Open\tCtrl+O", "0 8 &Open\tCtrl+O"}));
}

// The toolkit draws a mark only on check items, so a plain item that gets
// one becomes a check item in its place, with its id, label and state; a
// click leaves the mark as the movie set it.
TEST_F(MenuModule, ACheckMarkOnAPlainItem)
{
    menu = Create();
    Main("insertHeader", R"("Opt")");
    for (const char* label : {"A", "&B", "C"})
        Main("insertItem", std::string(R"("Opt",")") + label + "\"");
    const int idB = Item(main, "Opt", "B")->GetId();
    Main("itemEnabled", R"("Opt","B",false)");

    Main("itemChecked", R"("Opt","B",true)");
    EXPECT_EQ(Shown(main), (Lines{"Opt: A | (off) [x] _B | C"}));
    wxMenuItem* b = Item(main, "Opt", "B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetId(), idB);
    EXPECT_EQ(b->GetItemLabel(), "&B");
    EXPECT_TRUE(b->IsChecked());
    EXPECT_FALSE(b->IsEnabled());
    Main("itemChecked", R"("Opt","B",false)");
    Main("itemEnabled", R"("Opt","B",true)");
    EXPECT_EQ(Shown(main), (Lines{"Opt: A | [ ] _B | C"}));

    Main("itemChecked", R"("Opt","A",true)");
    Main("itemChecked", R"("Opt","A",true)");
    EXPECT_EQ(Shown(main), (Lines{"Opt: [x] A | [ ] _B | C"}));
    EXPECT_TRUE(h->Events().empty()) << "setting a mark is no click";

    Choose(main, "Opt", "A");
    Choose(main, "Opt", "B");
    EXPECT_EQ(Clicks(), (Lines{"0 0 A", "0 0 &B"}));
    EXPECT_EQ(Shown(main), (Lines{"Opt: [x] A | [ ] _B | C"}));
}

TEST_F(MenuModule, RemovingItemsAndHeaders)
{
    menu = Create();
    Main("insertHeader", R"("&File")");
    Main("insertItem", R"("File","&Open\tCtrl+O")");
    Main("insertItem", R"("File","Close")");
    Main("insertHeader", R"("Edit")");
    Main("insertItem", R"("Edit","Undo")");

    Main("removeItem", R"("File","Open")");
    EXPECT_EQ(Item(main, "File", "Open"), nullptr);
    EXPECT_EQ(Shown(main), (Lines{"_File: Close", "Edit: Undo"}));

    // The removed menu is freed with its widgets.
    wxMenuBar* bar = main->GetMenuBar();
    GtkWidget* fileMenu = bar->GetMenu(bar->FindMenu("File"))->m_menu;
    bool freed = false;
    g_object_weak_ref(G_OBJECT(fileMenu), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &freed);
    Main("removeHeader", R"("File")");
    EXPECT_TRUE(freed);
    EXPECT_EQ(Shown(main), (Lines{"Edit: Undo"}));

    Main("removeHeader", R"("Edit")");
    EXPECT_TRUE(Shown(main).empty()) << "the menu bar goes with its last menu";
    Main("insertHeader", R"("Again")");
    EXPECT_EQ(Shown(main), (Lines{"Again:"}));
}

// Ids 4999 to 5999 are the toolkit's own; the form gives some of them
// (exit, about) its own handling, so an item with one would never report.
TEST_F(MenuModule, ItemIdsSkipTheToolkitsReservedIds)
{
    menu = Create();
    Main("insertHeader", R"("Bulk")");
    int last = 0;
    for (int n = 0; last < 4998 && n < 1100; ++n)
    {
        const std::string label = "item " + std::to_string(n);
        Main("insertItem", "\"Bulk\",\"" + label + "\"");
        last = Item(main, "Bulk", label)->GetId();
    }
    ASSERT_EQ(last, 4998);
    Main("insertItem", R"("Bulk","after")");
    EXPECT_EQ(Item(main, "Bulk", "after")->GetId(), 6000);
    Choose(main, "Bulk", "after");
    EXPECT_EQ(Clicks(), (Lines{"0 0 after"}));
}

// Any JSON value where a text, a flag or an id is expected: read as the
// value layer reads it, and nothing breaks.
TEST_F(MenuModule, AnyJsonValueAsAnArgument)
{
    menu = Create();
    Main("insertHeader", "5");
    Main("insertItem", R"(5,{"a":1})");
    Main("insertItem", "5,[1,2]");
    Main("insertItem", "5,true");
    Main("itemChecked", R"(5,true,"yes")");
    Main("itemEnabled", "5,[1,2],0");
    Main("insertHeader", "1.5", 0, "\"" + menu + "\"");
    Main("itemChecked", R"("5",null,{})");
    EXPECT_EQ(Shown(main), (Lines{R"(5: { "a": 1 } | (off) [ 1, 2 ] | [x] true)", "1.500000:"}));
    // Ids are read as integers.
    for (const std::string& id : {menu, menu + ".9", "\"" + menu + "\"", "\"" + menu + "abc\"", "\" " + menu + "\""})
        Main("insertItem", R"("1.500000","x")", 0, id);
    EXPECT_EQ(Shown(main), (Lines{R"(5: { "a": 1 } | (off) [ 1, 2 ] | [x] true)", "1.500000: x | x | x | x | x"}));
    Main("insertHeader", "null");
    Main("insertItem", R"(null,"x")");
    Main("insertItem", R"("1.500000","")");
    Main("insertItem", R"("1.500000",null)");
    Main("itemChecked", R"("1.500000","",1)");
    EXPECT_EQ(Shown(main).back(), "1.500000: x | x | x | x | x | [x]  | ");
    EXPECT_EQ(Shown(main).size(), 2u);
    Choose(main, "1.500000", "");
    EXPECT_EQ(Clicks(), (Lines{"0 0 "}));
}

// From the asynchronous command thread the work is done on the main thread,
// while that thread goes on serving its own events.
TEST_F(MenuModule, CommandsCalledAsynchronously)
{
    menu = Create();
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            h->CallAsyncHere(R"(["kro.Menu.Main.insertHeader",)" + menu + R"(,"Late"])");
            h->CallAsyncHere(R"(["kro.Menu.Main.insertItem",)" + menu + R"(,"Late","One"])");
            h->CallAsyncHere(R"(["kro.Menu.Main.itemChecked",)" + menu + R"(,"Late","One",true])");
            done = true;
        });
    EXPECT_TRUE(PumpFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(Shown(main), (Lines{"Late: [x] One"}));

    h->CallAsync(R"(["kro.Menu.Main.insertItem",)" + menu + R"(,"Late","Two"])");
    EXPECT_TRUE(PumpFor([&] { return Shown(main) == Lines{"Late: [x] One | Two"}; }, 5000)) << Shown(main)[0];
}
