/*
 * Plays the browser's side of NPAPI for the plug-in. The FlashHost singleton fills a table with
 * the QEL_NPN_ functions, and Initialise hands it to the plug-in's code and gets the plug-in's own
 * table back. From then on the plug-in calls in: scripts go through Evaluate to the command
 * centre, URLs go to the browser or to an HTTP request the host owns, and settings land on the
 * FlashInstance found through npp->ndata. Many other entries just log their name and give a fixed
 * answer. Shutdown ends the requests before the plug-in, and lets go of its code last.
 */
#include "flashhost/flashhost.h"

#include "commandcentre.h"
#include "flashhost/dynamiclibraryosx.h"
#include "flashhost/flashhttpcurl.h"
#include "flashhost/flashinstance.h"
#include "flashhost/flashviewosx.h"
#include "flashhost/log.h"
#include "sdk.h"

#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <list>

// GetProperty answers this text for "location" and the next one for "top", whichever object or
// instance is asked.
const char kHostLocation[] = "file://127.0.0.1/index.htm";
const char kHostTop[] = "file://127.0.0.1";
const char kHostUserAgent[] =
    "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10.5; en-GB; rv:1.9.2.13) Gecko/20101203 Firefox/3.6.13";

namespace
{
// Blocks handed out by MemAlloc and not yet freed (bookkeeping only).
std::list<void*> g_lUnfreed;

// Identifiers are the addresses of these names; lookup order is table order.
const char* const g_identifiers[] = {"location",    "top",         "CallFunction", "GotoFrame", "TGotoLabel",
                                     "GetVariable", "SetVariable", "LoadMovie",    "toString"};
// Positions in g_identifiers: "CallFunction" is 2 and "LoadMovie" is 7. A change to the table's
// order or length has to be carried over here, because GetProperty and UTF8FromIdentifier index by
// these numbers.
const size_t kLocation = 0, kTop = 1, kFirstMethod = 2, kLastMethod = 7;

// Null both for a null npp and for an instance whose ndata is not set, so callers check the result
// before they use it.
FlashInstance* InstanceOf(NPP npp) { return npp ? static_cast<FlashInstance*>(npp->ndata) : nullptr; }

void Trace(const char* name)
{
    // Asked first so that the message text is not built when no log is kept.
    if (Log::GetSingleton().IsKept())
        Log::GetSingleton().Print(wxString("QEL_NPN_") + name + ":\n");
}

// Matches the 11 characters of the scheme with its colon, in lower case only; a null url is no
// match.
bool IsJavascript(const char* url) { return url && std::strncmp(url, "javascript:", 11) == 0; }
} // namespace

// ---------------------------------------------------------------- memory

void* QEL_NPN_MemAlloc(uint32_t size)
{
    if (Log::GetSingleton().IsKept())
        Log::GetSingleton().Print(wxString::Format("QEL_MemAlloc: size:%d\n", static_cast<int>(size)));
    // The host's own objects and identifier names come from here too, so the plug-in can give all
    // of them back through MemFree.
    void* block = std::malloc(size);
    g_lUnfreed.push_back(block);
    return block;
}

void QEL_NPN_MemFree(void* block)
{
    Trace("MemFree");
    // Strings made by Utf8ToVariant and replies from Evaluate were never listed; for them this
    // removes nothing and the block is still released below. The search walks the whole list, so a
    // free costs more the more blocks are outstanding.
    g_lUnfreed.remove(block);
    kroFreeBlock(block);
}

uint32_t QEL_NPN_MemFlush(uint32_t)
{
    Trace("MemFlush");
    return 0;
}

// ---------------------------------------------------------------- the host's object class

NPObject* QEL_NPO_Allocate(NPP, NPClass*) { return static_cast<NPObject*>(QEL_NPN_MemAlloc(sizeof(NPObject))); }
void QEL_NPO_Deallocate(NPObject* object) { QEL_NPN_MemFree(object); }
void QEL_NPO_Invalidate(NPObject*) {}
// From here on the host's object refuses every method and property through its class. The window's
// "location" and "top" are answered by QEL_NPN_GetProperty, which does not ask the class.
bool QEL_NPO_HasMethod(NPObject*, NPIdentifier) { return false; }
bool QEL_NPO_Invoke(NPObject*, NPIdentifier, const NPVariant*, uint32_t, NPVariant*) { return false; }
bool QEL_NPO_InvokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; }
bool QEL_NPO_HasProperty(NPObject*, NPIdentifier) { return false; }
bool QEL_NPO_GetProperty(NPObject*, NPIdentifier, NPVariant*) { return false; }
bool QEL_NPO_SetProperty(NPObject*, NPIdentifier, const NPVariant*) { return false; }
bool QEL_NPO_RemoveProperty(NPObject*, NPIdentifier) { return false; }
bool QEL_NPO_Enumerate(NPObject*, NPIdentifier**, uint32_t*) { return false; }
bool QEL_NPO_Construct(NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; }

namespace
{
// Filled by position, so the entries must keep the order of the members in NPClass.
NPClass g_hostClass = {NP_CLASS_STRUCT_VERSION, QEL_NPO_Allocate,     QEL_NPO_Deallocate,  QEL_NPO_Invalidate,
                       QEL_NPO_HasMethod,       QEL_NPO_Invoke,       QEL_NPO_InvokeDefault, QEL_NPO_HasProperty,
                       QEL_NPO_GetProperty,     QEL_NPO_SetProperty,  QEL_NPO_RemoveProperty, QEL_NPO_Enumerate,
                       QEL_NPO_Construct};
}

// ---------------------------------------------------------------- URLs

NPError QEL_NPN_GetURL(NPP, const char* url, const char* target)
{
    Trace("GetURL");
    // Without a target the plug-in would want the data itself, which this call has no way to
    // report; only a named target is served, by the browser.
    if (!target)
        return NPERR_GENERIC_ERROR;
    return FlashHost::GetSingleton().OpenInBrowser(wxString::FromUTF8(url ? url : "")) ? NPERR_NO_ERROR
                                                                                         : NPERR_GENERIC_ERROR;
}

NPError QEL_NPN_PostURL(NPP, const char*, const char*, uint32_t, const char*, NPBool)
{
    Trace("PostURL");
    return NPERR_GENERIC_ERROR;
}

NPError QEL_NPN_GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData)
{
    Trace("GetURLNotify");
    // Tested before the target, so a script URL ends here with an error and reaches neither the
    // browser nor a request.
    if (IsJavascript(url))
        return NPERR_INVALID_URL;
    // A target such as "_blank" means a page for the user: the browser opens it and notifyData
    // goes unused. Without a target the data is for the movie, and the request below carries
    // notifyData along.
    if (target)
        return FlashHost::GetSingleton().OpenInBrowser(wxString::FromUTF8(url ? url : "")) ? NPERR_NO_ERROR
                                                                                             : NPERR_GENERIC_ERROR;
    FlashInstance* instance = InstanceOf(npp);
    // The form id ties the request to its movie; -1 stands for a call without an instance. The
    // host keeps ownership of the request, so the pointer is used here and not kept.
    return FlashHost::GetSingleton().CreateHttp(instance ? instance->GetFormId() : -1)->GetURLNotify(npp, url, nullptr,
                                                                                                   notifyData);
}

NPError QEL_NPN_PostURLNotify(NPP npp, const char* url, const char* target, uint32_t len, const char* buf,
                              NPBool file, void* notifyData)
{
    Trace("PostURLNotify");
    FlashInstance* instance = InstanceOf(npp);
    // Unlike GetURLNotify, a post with a target does not go to the browser: the target is handed
    // to the request with everything else.
    return FlashHost::GetSingleton()
        .CreateHttp(instance ? instance->GetFormId() : -1)
        ->PostURLNotify(npp, url, target, len, buf, file, notifyData);
}

NPError QEL_NPN_RequestRead(NPStream*, NPByteRange*)
{
    Trace("RequestRead");
    return NPERR_GENERIC_ERROR;
}

NPError QEL_NPN_NewStream(NPP, NPMIMEType, const char*, NPStream**)
{
    Trace("NewStream");
    return NPERR_GENERIC_ERROR;
}

int32_t QEL_NPN_Write(NPP, NPStream*, int32_t, void*)
{
    Trace("Write");
    return -1;
}

NPError QEL_NPN_DestroyStream(NPP, NPStream*, NPReason)
{
    Trace("DestroyStream");
    return NPERR_GENERIC_ERROR;
}

void QEL_NPN_Status(NPP, const char*) { Trace("Status"); }

const char* QEL_NPN_UserAgent(NPP)
{
    Trace("UserAgent");
    // A constant that lives as long as the program; the plug-in must not free it.
    return kHostUserAgent;
}

void QEL_NPN_ReloadPlugins(NPBool) { Trace("ReloadPlugins"); }

void* QEL_NPN_GetJavaEnv()
{
    Trace("GetJavaEnv");
    return nullptr;
}

void* QEL_NPN_GetJavaPeer(NPP)
{
    Trace("GetJavaPeer");
    return nullptr;
}

// ---------------------------------------------------------------- values and settings

NPError QEL_NPN_GetValue(NPP npp, NPNVariable variable, void* value)
{
    if (Log::GetSingleton().IsKept())
        Log::GetSingleton().Print(wxString::Format("QEL_GetValue: variable:%d\n", static_cast<int>(variable)));
    FlashInstance* instance = InstanceOf(npp);
    // NPBool is narrower than an int, so the write goes through its exact type and touches no
    // neighbouring memory. A null value pointer is accepted and leaves nothing written.
    auto setBool = [value](bool b)
    {
        if (value)
            *static_cast<NPBool*>(value) = b;
    };
    // Switching on the plain number lets cases and incoming values lie outside the enumeration's
    // own list; an unlisted one ends in the default error.
    switch (static_cast<int>(variable))
    {
    case NPNVnetscapeWindow: return NPERR_NO_ERROR;
    case NPNVWindowNPObject:
        if (value)
        {
            NPObject* window = FlashHost::GetSingleton().GetWindowObject();
            // The plug-in receives a reference of its own and gives it back through ReleaseObject,
            // so it has to be counted here.
            if (window)
                ++window->referenceCount;
            *static_cast<NPObject**>(value) = window;
        }
        return NPERR_NO_ERROR;
    case NPNVSupportsWindowless: setBool(true); return NPERR_NO_ERROR;
    case NPNVprivateModeBool: setBool(false); return NPERR_NO_ERROR;
    case NPNVcontentsScaleFactor:
        // This variable is read as a double; the boolean helper would fill only part of it.
        if (value)
            *static_cast<double*>(value) = 1.0;
        return NPERR_NO_ERROR;
    case NPNVsupportsQuickDrawBool: setBool(false); return NPERR_NO_ERROR;
    case NPNVsupportsCoreGraphicsBool: setBool(true); return NPERR_NO_ERROR;
    case NPNVsupportsCoreAnimationBool:
    // Core Animation is offered only to an instance in direct mode, so a query without an instance
    // gets false.
    case NPNVsupportsInvalidatingCoreAnimationBool: setBool(instance && instance->m_directMode); return NPERR_NO_ERROR;
    case NPNVsupportsCarbonBool: setBool(false); return NPERR_NO_ERROR;
    case NPNVsupportsCocoaBool:
    case NPNVsupportsUpdatedCocoaTextInputBool:
    case NPNVsupportsCompositingCoreAnimationPluginsBool: setBool(true); return NPERR_NO_ERROR;
    default: return NPERR_GENERIC_ERROR;
    }
}

NPError QEL_NPN_SetValue(NPP npp, NPPVariable variable, void* value)
{
    Trace("SetValue");
    FlashInstance* instance = InstanceOf(npp);
    // Booleans and numbers travel in the pointer itself, not behind it: null is false, anything
    // else true, and value must never be dereferenced here. A call without an instance still
    // reports success and changes nothing.
    switch (static_cast<int>(variable))
    {
    case NPPVpluginWindowBool:
        if (instance)
            instance->m_windowed = value != nullptr;
        return NPERR_NO_ERROR;
    case NPPVpluginTransparentBool:
        if (instance)
            instance->m_transparent = value != nullptr;
        return NPERR_NO_ERROR;
    case NPPVpluginTimerInterval: return NPERR_NO_ERROR;
    case NPPVpluginDrawingModel:
        if (instance)
        {
            // Flags are only ever set.
            switch (static_cast<int>(reinterpret_cast<intptr_t>(value)))
            {
            case NPDrawingModelQuickDraw: instance->m_drawQuickDraw = true; break;
            case NPDrawingModelCoreGraphics: instance->m_drawCoreGraphics = true; break;
            case NPDrawingModelCoreAnimation:
            case NPDrawingModelInvalidatingCoreAnimation: instance->m_drawCoreAnimation = true; break;
            default: break;
            }
        }
        return NPERR_NO_ERROR;
    case NPPVpluginEventModel: return NPERR_NO_ERROR;
    default: return NPERR_GENERIC_ERROR;
    }
}

void QEL_NPN_InvalidateRect(NPP npp, NPRect* rect)
{
    Trace("InvalidateRect");
    FlashInstance* instance = InstanceOf(npp);
    if (instance && rect)
        instance->RedrawRect(rect->left, rect->top, rect->right, rect->bottom);
}

void QEL_NPN_InvalidateRegion(NPP, NPRegion) { Trace("InvalidateRegion"); }
void QEL_NPN_ForceRedraw(NPP) { Trace("ForceRedraw"); }

// ---------------------------------------------------------------- identifiers

NPIdentifier QEL_NPN_GetStringIdentifier(const NPUTF8* name)
{
    Trace("GetStringIdentifier");
    if (!name)
        return nullptr;
    // Equal names must give the same identifier, because they are later compared by address. The
    // table's own pointer is therefore returned, never the caller's; a name outside the table has
    // no identifier.
    for (const char* known : g_identifiers)
        if (std::strcmp(known, name) == 0)
            return const_cast<char*>(known);
    return nullptr;
}

void QEL_NPN_GetStringIdentifiers(const NPUTF8**, int32_t, NPIdentifier*) { Trace("GetStringIdentifiers"); }

NPIdentifier QEL_NPN_GetIntIdentifier(int32_t)
{
    Trace("GetIntIdentifier");
    return nullptr;
}

bool QEL_NPN_IdentifierIsString(NPIdentifier)
{
    Trace("IdentifierIsString");
    // Holds because the only identifiers handed out are addresses of names; GetIntIdentifier gives
    // none.
    return true;
}

NPUTF8* QEL_NPN_UTF8FromIdentifier(NPIdentifier identifier)
{
    Trace("UTF8FromIdentifier");
    // Covers positions 2 to 7 only, so "location", "top" and "toString" answer null, like an
    // unknown identifier.
    for (size_t i = kFirstMethod; i <= kLastMethod; ++i)
        if (identifier == g_identifiers[i])
        {
            // The copy includes the closing NUL: "GotoFrame" has 9 characters and takes 10 bytes.
            // The plug-in owns it and frees it with MemFree, which is why the table's own text is
            // not returned.
            size_t n = std::strlen(g_identifiers[i]) + 1;
            auto* copy = static_cast<NPUTF8*>(QEL_NPN_MemAlloc(static_cast<uint32_t>(n)));
            if (copy)
                std::memcpy(copy, g_identifiers[i], n);
            return copy;
        }
    return nullptr;
}

int32_t QEL_NPN_IntFromIdentifier(NPIdentifier)
{
    Trace("IntFromIdentifier");
    return 0;
}

// ---------------------------------------------------------------- objects

NPObject* QEL_NPN_CreateObject(NPP npp, NPClass* cls)
{
    Trace("CreateObject");
    if (!cls)
        return nullptr;
    // A class may allocate more than a plain NPObject to keep its own data behind it; only a class
    // without an allocator gets a block of the basic size.
    NPObject* object =
        cls->allocate ? cls->allocate(npp, cls) : static_cast<NPObject*>(QEL_NPN_MemAlloc(sizeof(NPObject)));
    if (!object)
        return nullptr;
    // Set after allocation, so an allocator need not fill in these two. The count of 1 is the
    // caller's reference.
    object->_class = cls;
    object->referenceCount = 1;
    return object;
}

NPObject* QEL_NPN_RetainObject(NPObject* object)
{
    Trace("RetainObject");
    if (object)
        ++object->referenceCount;
    return object;
}

void QEL_NPN_ReleaseObject(NPObject* object)
{
    Trace("ReleaseObject");
    // An object already at 0 is left alone; the count is unsigned, and a further decrement would
    // wrap to a huge number.
    if (!object || object->referenceCount == 0)
        return;
    if (--object->referenceCount != 0)
        return;
    NPClass* cls = object->_class;
    // A class with its own deallocate must free the object there, as QEL_NPO_Deallocate does. Only
    // without one is the object invalidated and freed here. The class pointer is read beforehand
    // because the object is gone afterwards.
    if (cls && cls->deallocate)
        cls->deallocate(object);
    else
    {
        if (cls && cls->invalidate)
            cls->invalidate(object);
        QEL_NPN_MemFree(object);
    }
}

bool QEL_NPN_Invoke(NPP, NPObject*, NPIdentifier, const NPVariant*, uint32_t, NPVariant*)
{
    Trace("Invoke");
    return false;
}

bool QEL_NPN_InvokeDefault(NPP, NPObject*, const NPVariant*, uint32_t, NPVariant*)
{
    Trace("InvokeDefault");
    return false;
}

bool QEL_NPN_Evaluate(NPP npp, NPObject*, NPString* script, NPVariant* result)
{
    Trace("Evaluate");
    // The command may run the main loop, in which its form can be closed.
    InstanceGuard guard(InstanceOf(npp));
    // Only a view of the plug-in's text, valid for this call. The length is passed along because
    // an NPString need not end in NUL; a missing script is an empty view.
    std::string_view text;
    if (script && script->UTF8Characters)
        text = std::string_view(script->UTF8Characters, script->UTF8Length);
    // The reply is written into the block the plug-in takes over: no copy of it.
    CommandCentre::MallocReply reply;
    CommandCentre::GetSingleton().OnCommandMalloc(InstanceOf(npp), text, reply);
    if (!result)
    {
        // Nobody takes the reply over when there is no result to put it in, so its block is
        // released here. The command has still run.
        kroFreeBlock(reply.bytes);
        return true;
    }
    result->type = NPVariantType_String;
    // From here the block belongs to the plug-in, which returns it through ReleaseVariantValue.
    // The length is forced to 0 when there is no block, so that the pair always agrees.
    result->value.stringValue.UTF8Characters = reply.bytes;
    result->value.stringValue.UTF8Length = reply.bytes ? static_cast<uint32_t>(reply.size) : 0;
    return true;
}

bool QEL_NPN_GetProperty(NPP, NPObject*, NPIdentifier identifier, NPVariant* result)
{
    Trace("GetProperty");
    if (!result)
        return false;
    // Compared by address, so this matches only an identifier that came from GetStringIdentifier.
    // The text put into the result is a fresh copy that the plug-in releases.
    if (identifier == g_identifiers[kLocation])
    {
        FlashHost::StringToVariant(kHostLocation, *result);
        return true;
    }
    if (identifier == g_identifiers[kTop])
    {
        FlashHost::StringToVariant(kHostTop, *result);
        return true;
    }
    return false;
}

bool QEL_NPN_SetProperty(NPP, NPObject*, NPIdentifier, const NPVariant*)
{
    Trace("SetProperty");
    return false;
}

bool QEL_NPN_RemoveProperty(NPP, NPObject*, NPIdentifier)
{
    Trace("RemoveProperty");
    return false;
}

bool QEL_NPN_HasProperty(NPP, NPObject*, NPIdentifier)
{
    Trace("HasProperty");
    return false;
}

bool QEL_NPN_HasMethod(NPP, NPObject*, NPIdentifier)
{
    Trace("HasMethod");
    return false;
}

void QEL_NPN_ReleaseVariantValue(NPVariant* variant)
{
    Trace("ReleaseVariantValue");
    if (!variant)
        return;
    // Only objects and strings own something; numbers, booleans and null go straight to the reset
    // at the end.
    if (variant->type == NPVariantType_Object)
        QEL_NPN_ReleaseObject(variant->value.objectValue);
    else if (variant->type == NPVariantType_String)
    {
        QEL_NPN_MemFree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
        // Needs the length, so it comes before the length is cleared, and after the block has been
        // freed.
        kroGiveBackAfter(variant->value.stringValue.UTF8Length);
        variant->value.stringValue.UTF8Length = 0;
    }
    // Leaves the variant empty with no old pointer in it, so releasing it a second time frees
    // nothing.
    variant->type = NPVariantType_Void;
    std::memset(&variant->value, 0, sizeof variant->value);
}

void QEL_NPN_SetException(NPObject*, const NPUTF8*) { Trace("SetException"); }
void QEL_NPN_PushPopupsEnabledState(NPP, NPBool) { Trace("PushPopupsEnabledState"); }
void QEL_NPN_PopPopupsEnabledState(NPP) { Trace("PopPopupsEnabledState"); }

bool QEL_NPN_Enumerate(NPP, NPObject*, NPIdentifier**, uint32_t*)
{
    Trace("Enumerate");
    return false;
}

void QEL_NPN_PluginThreadAsyncCall(NPP, void (*)(void*), void*) { Trace("PluginThreadAsyncCall"); }

bool QEL_NPN_Construct(NPP, NPObject*, const NPVariant*, uint32_t, NPVariant*)
{
    Trace("Construct");
    return false;
}

NPError QEL_NPN_GetValueForURL(NPP, NPNURLVariable, const char*, char**, uint32_t*)
{
    Trace("GetValueForURL");
    return NPERR_NO_ERROR;
}

NPError QEL_NPN_SetValueForURL(NPP, NPNURLVariable, const char*, const char*, uint32_t)
{
    Trace("SetValueForURL");
    return NPERR_NO_ERROR;
}

NPError QEL_NPN_GetAuthenticationInfo(NPP, const char*, const char*, int32_t, const char*, const char*, char**,
                                      uint32_t*, char**, uint32_t*)
{
    Trace("GetAuthenticationInfo");
    return NPERR_NO_ERROR;
}

uint32_t QEL_NPN_ScheduleTimer(NPP, uint32_t, NPBool, void (*)(NPP, uint32_t))
{
    Trace("ScheduleTimer");
    return 0;
}

void QEL_NPN_UnscheduleTimer(NPP, uint32_t) { Trace("UnscheduleTimer"); }

NPError QEL_NPN_PopUpContextMenu(NPP npp, NPMenu* menu)
{
    Trace("PopUpContextMenu");
    FlashInstance* instance = InstanceOf(npp);
    // The menu runs the main loop until it closes.
    InstanceGuard guard(instance);
    // Without an instance the menu is shown with no window handle.
    return NS_NPAPI_ShowCocoaContextMenu(menu, instance ? instance->GetWindowHandle() : nullptr);
}

NPBool QEL_NPN_ConvertPoint(NPP npp, double x, double y, NPCoordinateSpace sourceSpace, double* destX, double* destY,
                            NPCoordinateSpace destSpace)
{
    Trace("ConvertPoint");
    FlashInstance* instance = InstanceOf(npp);
    return NS_NPAPI_ConvertPointCocoa(instance ? instance->GetWindowHandle() : nullptr, x, y, sourceSpace, destX, destY,
                                      destSpace);
}

NPBool QEL_NPN_HandleEvent(NPP, void*, NPBool)
{
    Trace("HandleEvent");
    return true;
}

NPBool QEL_NPN_UnfocusInstance(NPP, NPFocusDirection)
{
    Trace("UnfocusInstance");
    return true;
}

void QEL_NPN_URLRedirectResponse(NPP, void*, NPBool) { Trace("URLRedirectResponse"); }

// ---------------------------------------------------------------- FlashHost

FlashHost& FlashHost::GetSingleton()
{
    // Built on first use and destroyed at program exit, so the function table inside it keeps its
    // address for as long as the plug-in may call through it.
    static FlashHost host;
    return host;
}

FlashHost::FlashHost()
{
    NPNetscapeFuncs& f = m_browserFuncs;
    // Size and version tell the plug-in which entries the table has, so both must match the
    // NPNetscapeFuncs this is built with.
    f.size = sizeof(NPNetscapeFuncs);
    f.version = NP_VERSION_MINOR;
    f.geturl = QEL_NPN_GetURL;
    f.posturl = QEL_NPN_PostURL;
    f.requestread = QEL_NPN_RequestRead;
    f.newstream = QEL_NPN_NewStream;
    f.write = QEL_NPN_Write;
    f.destroystream = QEL_NPN_DestroyStream;
    f.status = QEL_NPN_Status;
    f.uagent = QEL_NPN_UserAgent;
    f.memalloc = QEL_NPN_MemAlloc;
    f.memfree = QEL_NPN_MemFree;
    f.memflush = QEL_NPN_MemFlush;
    f.reloadplugins = QEL_NPN_ReloadPlugins;
    f.getJavaEnv = QEL_NPN_GetJavaEnv;
    f.getJavaPeer = QEL_NPN_GetJavaPeer;
    f.geturlnotify = QEL_NPN_GetURLNotify;
    f.posturlnotify = QEL_NPN_PostURLNotify;
    f.getvalue = QEL_NPN_GetValue;
    f.setvalue = QEL_NPN_SetValue;
    f.invalidaterect = QEL_NPN_InvalidateRect;
    f.invalidateregion = QEL_NPN_InvalidateRegion;
    f.forceredraw = QEL_NPN_ForceRedraw;
    f.getstringidentifier = QEL_NPN_GetStringIdentifier;
    f.getstringidentifiers = QEL_NPN_GetStringIdentifiers;
    f.getintidentifier = QEL_NPN_GetIntIdentifier;
    f.identifierisstring = QEL_NPN_IdentifierIsString;
    f.utf8fromidentifier = QEL_NPN_UTF8FromIdentifier;
    f.intfromidentifier = QEL_NPN_IntFromIdentifier;
    f.createobject = QEL_NPN_CreateObject;
    f.retainobject = QEL_NPN_RetainObject;
    f.releaseobject = QEL_NPN_ReleaseObject;
    f.invoke = QEL_NPN_Invoke;
    f.invokeDefault = QEL_NPN_InvokeDefault;
    f.evaluate = QEL_NPN_Evaluate;
    f.getproperty = QEL_NPN_GetProperty;
    f.setproperty = QEL_NPN_SetProperty;
    f.removeproperty = QEL_NPN_RemoveProperty;
    f.hasproperty = QEL_NPN_HasProperty;
    f.hasmethod = QEL_NPN_HasMethod;
    f.releasevariantvalue = QEL_NPN_ReleaseVariantValue;
    f.setexception = QEL_NPN_SetException;
    f.pushpopupsenabledstate = QEL_NPN_PushPopupsEnabledState;
    f.poppopupsenabledstate = QEL_NPN_PopPopupsEnabledState;
    f.enumerate = QEL_NPN_Enumerate;
    f.pluginthreadasynccall = QEL_NPN_PluginThreadAsyncCall;
    f.construct = QEL_NPN_Construct;
    f.getvalueforurl = QEL_NPN_GetValueForURL;
    f.setvalueforurl = QEL_NPN_SetValueForURL;
    f.getauthenticationinfo = QEL_NPN_GetAuthenticationInfo;
    f.scheduletimer = QEL_NPN_ScheduleTimer;
    f.unscheduletimer = QEL_NPN_UnscheduleTimer;
    f.popupcontextmenu = QEL_NPN_PopUpContextMenu;
    f.convertpoint = QEL_NPN_ConvertPoint;
    f.handleevent = QEL_NPN_HandleEvent;
    f.unfocusinstance = QEL_NPN_UnfocusInstance;
    f.urlredirectresponse = QEL_NPN_URLRedirectResponse;

    // This still runs inside the construction of the singleton, so nothing reached from here may
    // call FlashHost::GetSingleton.
    m_windowObject = QEL_NPN_CreateObject(nullptr, &g_hostClass);
    // Creation gives a count of 1 and this makes it 2. A plug-in that takes the window once (3)
    // and releases it twice (1) still does not free it under the host.
    QEL_NPN_RetainObject(m_windowObject);
}

FlashHost::~FlashHost()
{
    QEL_NPN_ReleaseObject(m_windowObject);
    // Forgets the records only; the blocks themselves are not freed.
    g_lUnfreed.clear();
}

bool FlashHost::Initialise(const wxString& bundlePath)
{
    m_library = std::make_shared<DynamicLibraryOSX>(bundlePath);
    if (!m_library->loaded)
        return false;
    // The first lookup is also what opens the code, so a library that cannot be loaded shows up as
    // a failure here. Any failure from here on leaves the library and the pointers found so far in
    // place until Shutdown clears them.
    if (!(m_NP_GetEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(m_library->GetSymbol("NP_GetEntryPoints"))))
        return false;
    if (!(m_NP_Initialize = reinterpret_cast<NP_InitializeFunc>(m_library->GetSymbol("NP_Initialize"))))
        return false;
    if (!(m_NP_Shutdown = reinterpret_cast<NP_ShutdownFunc>(m_library->GetSymbol("NP_Shutdown"))))
        return false;
    if (!(m_Flash_EnforceLocalSecurity =
              reinterpret_cast<Flash_EnforceLocalSecurityFunc>(m_library->GetSymbol("Flash_EnforceLocalSecurity"))))
        return false;
    if (!(m_Flash_DisableLocalSecurity =
              reinterpret_cast<Flash_DisableLocalSecurityFunc>(m_library->GetSymbol("Flash_DisableLocalSecurity"))))
        return false;
    // The plug-in gets the host's functions before it is asked for its own, and m_pluginFuncs is
    // filled only after this has succeeded.
    if (m_NP_Initialize(&m_browserFuncs) != NPERR_NO_ERROR)
        return false;
    if (m_NP_GetEntryPoints(&m_pluginFuncs) != NPERR_NO_ERROR)
        return false;
    // Zero from the plug-in counts as success; any other answer fails the whole start.
    return m_Flash_DisableLocalSecurity() == 0;
}

void FlashHost::Shutdown()
{
    // Each request stops and waits for its worker; the plug-in hears nothing more of it.
    for (FlashHttp* request : m_httpRequests)
        delete request;
    m_httpRequests.clear();
    // Null when Initialise never got as far as this symbol, or after an earlier Shutdown; a
    // repeated call is then harmless.
    if (m_NP_Shutdown)
        m_NP_Shutdown();
    m_NP_GetEntryPoints = nullptr;
    m_NP_Initialize = nullptr;
    m_NP_Shutdown = nullptr;
    m_Flash_EnforceLocalSecurity = nullptr;
    m_Flash_DisableLocalSecurity = nullptr;
    // The plug-in's functions go with its code; a later Initialise starts clean.
    m_pluginFuncs = NPPluginFuncs{};
    // Last, because this may unload the code that the pointers cleared above led into.
    m_library.reset();
}

void FlashHost::StringToVariant(const wxString& text, NPVariant& variant)
{
    // Held in a variable so that the bytes outlive the view made of them on the next line.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    Utf8ToVariant(std::string_view(utf8.data(), utf8.length()), variant);
}

void FlashHost::Utf8ToVariant(std::string_view utf8, NPVariant& variant)
{
    const size_t length = utf8.size();
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy)
    {
        std::memcpy(copy, utf8.data(), length);
        copy[length] = '\0';
    }
    variant.type = NPVariantType_String;
    variant.value.stringValue.UTF8Characters = copy;
    // When no memory was left the variant is still a string, with a null pointer and length 0.
    variant.value.stringValue.UTF8Length = copy ? static_cast<uint32_t>(length) : 0;
}

void FlashHost::IntToVariant(int value, NPVariant& variant)
{
    variant.type = NPVariantType_Int32;
    variant.value.intValue = value;
}

void FlashHost::NullToVariant(NPVariant& variant)
{
    variant.type = NPVariantType_Null;
    // Clears the whole union, so no earlier pointer or number stays readable behind the null type.
    std::memset(&variant.value, 0, sizeof variant.value);
}

namespace
{
// A test that also deletes: a true answer means the request is gone, so the caller must drop its
// pointer at once. remove_if asks once for each element, which keeps this to one delete per
// request.
bool IsHttpComplete(FlashHttp* request)
{
    if (!request->IsComplete())
        return false;
    delete request;
    return true;
}
} // namespace

FlashHttp* FlashHost::CreateHttp(int formId)
{
    // Finished requests are cleared only here and in Shutdown, so the last ones stay until the
    // next request is made. A pointer returned earlier may be invalid after this call if its
    // request has completed.
    m_httpRequests.remove_if(IsHttpComplete);
    m_httpRequests.push_back(new FlashHttpCurl(formId));
    return m_httpRequests.back();
}

bool FlashHost::OpenInBrowser(const wxString& url)
{
    // An opener that is set replaces the system browser entirely, and its answer becomes the
    // result the plug-in sees as success or error.
    if (m_opener)
        return m_opener(url);
    return wxLaunchDefaultBrowser(url, wxBROWSER_NEW_WINDOW);
}
