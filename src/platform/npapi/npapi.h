// The plug-in interface (NPAPI) as host and plug-in share it on this platform
// (x86_64 Linux, LP64). Written from the public NPAPI definitions; the Mac's
// platform types are replaced by our own records: a UTF-8 string record for
// NSString, a cairo context for CGContextRef and a small layer record for
// CoreAnimation layers.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the binary contract between a browser host and a plug-in: plain C records, numbered
// constants and two tables of function pointers. The host fills NPNetscapeFuncs and passes it to
// the plug-in's initialize function, and the plug-in fills NPPluginFuncs through its entry-point
// function; after that each side calls the other through these tables. Nearly all calls carry an
// NPP, which ties them to one plug-in instance. Values, member order and field widths are all part
// of the contract, so both sides must be built from the same layout.
#define NP_VERSION_MINOR 27

// NPError and NPReason are the same 16-bit type to the compiler, so it will not notice when one is
// used for the other: 1 is a generic error in the first and a network failure in the second.
typedef int16_t NPError;
typedef int16_t NPReason;
// One byte, but not a C bool: assigning 256 stores 0, where a bool would become true. Convert
// conditions to 0 or 1 before storing them.
typedef unsigned char NPBool;
typedef char* NPMIMEType;
typedef char NPUTF8;
// Opaque to the plug-in, which gets identifiers from the host's functions and compares them as
// pointers.
typedef void* NPIdentifier;
typedef void* NPRegion;

// Success is 0, so a plain truth test on an NPError is true on failure. The script functions below
// that return bool work the other way round.
enum
{
    NPERR_NO_ERROR = 0,
    NPERR_GENERIC_ERROR = 1,
    NPERR_INVALID_INSTANCE_ERROR = 2,
    NPERR_INVALID_FUNCTABLE_ERROR = 3,
    NPERR_MODULE_LOAD_FAILED_ERROR = 4,
    NPERR_OUT_OF_MEMORY_ERROR = 5,
    NPERR_INVALID_PLUGIN_ERROR = 6,
    NPERR_INVALID_PLUGIN_DIR_ERROR = 7,
    NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
    NPERR_INVALID_PARAM = 9,
    NPERR_INVALID_URL = 10,
    NPERR_FILE_NOT_FOUND = 11,
    NPERR_NO_DATA = 12,
    NPERR_STREAM_NOT_SEEKABLE = 13
};

// Tells why a stream or a URL request ended; passed to destroystream and urlnotify.
enum
{
    NPRES_DONE = 0,
    NPRES_NETWORK_ERR = 1,
    NPRES_USER_BREAK = 2
};

// The mode argument of newp: embedded in a page, or filling the whole view.
enum
{
    NP_EMBED = 1,
    NP_FULL = 2
};

// The plug-in picks one of these through the stype argument of newstream. It decides whether data
// arrives through write, as a file name through asfile, or both: NP_ASFILE uses both,
// NP_ASFILEONLY skips write.
enum
{
    NP_NORMAL = 1,
    NP_SEEK = 2,
    NP_ASFILE = 3,
    NP_ASFILEONLY = 4
};

// One plug-in instance, shared by both sides. Each side keeps its own state behind its own pointer
// and leaves the other pointer alone.
typedef struct _NPP
{
    void* pdata; // the plug-in's
    void* ndata; // the host's
} NPP_t;
typedef NPP_t* NPP;

// One stream of data, with the same split of pdata and ndata as in NPP_t.
typedef struct _NPStream
{
    void* pdata;
    void* ndata;
    const char* url;
    // The expected length in bytes, 0 when it is not known in advance; it must not be taken for an
    // empty stream.
    uint32_t end;
    uint32_t lastmodified;
    // The pointer the plug-in gave to geturlnotify or posturlnotify, which lets it match the
    // stream to its request.
    void* notifyData;
    const char* headers;
} NPStream;

// A linked list of byte ranges for requestread, ended by a null next. A negative offset counts
// from the end of the stream: offset -100 with length 100 asks for the last 100 bytes.
typedef struct _NPByteRange
{
    int32_t offset;
    uint32_t length;
    struct _NPByteRange* next;
} NPByteRange;

// State that outlives an instance: the plug-in hands it out through destroy and may get it back as
// the saved argument of a later newp. The host frees it, so its memory has to come from memalloc.
typedef struct _NPSavedData
{
    int32_t len;
    void* buf;
} NPSavedData;

typedef struct _NPRect
{
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
} NPRect;

typedef enum
{
    NPWindowTypeWindow = 1,
    NPWindowTypeDrawable = 2
} NPWindowType;

// Passed to setwindow, both at first and when the geometry changes. Position and size have 32 bits
// here but clipRect only 16, so large values need clamping when they are copied across.
typedef struct _NPWindow
{
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    NPWindowType type;
} NPWindow;

typedef struct _NPPrint NPPrint; // never used here

typedef enum
{
    NPFocusNext = 0,
    NPFocusPrevious = 1
} NPFocusDirection;

// The flipped spaces differ from their namesakes in the direction of y: in a window 300 high, y 40
// in one is y 260 in the other.
typedef enum
{
    NPCoordinateSpacePlugin = 1,
    NPCoordinateSpaceWindow = 2,
    NPCoordinateSpaceFlippedWindow = 3,
    NPCoordinateSpaceScreen = 4,
    NPCoordinateSpaceFlippedScreen = 5
} NPCoordinateSpace;

// Selects what getvalueforurl and setvalueforurl read or write for a URL.
typedef enum
{
    NPNURLVCookie = 501,
    NPNURLVProxy = 502
} NPNURLVariable;

// Questions the plug-in asks the host.
typedef enum
{
    // The answer is written through the untyped ret_value pointer of getvalue, so the variable
    // alone fixes the type to write. The names ending in Bool take an NPBool, one byte; writing an
    // int there would overrun the caller's variable.
    NPNVxDisplay = 1,
    NPNVxtAppContext = 2,
    NPNVnetscapeWindow = 3,
    NPNVjavascriptEnabledBool = 4,
    NPNVasdEnabledBool = 5,
    NPNVisOfflineBool = 6,
    NPNVserviceManager = 10,
    NPNVDOMElement = 11,
    NPNVDOMWindow = 12,
    NPNVToolkit = 13,
    NPNVSupportsXEmbedBool = 14,
    // The host hands out this object and the next with a reference added, which the plug-in gives
    // back with releaseobject.
    NPNVWindowNPObject = 15,
    NPNVPluginElementNPObject = 16,
    NPNVSupportsWindowless = 17,
    NPNVprivateModeBool = 18,
    NPNVpluginDrawingModel = 1000,
    NPNVcontentsScaleFactor = 1001,
    // The supports questions let the plug-in find out which drawing and event models the host
    // offers before it chooses one with setvalue.
    NPNVsupportsQuickDrawBool = 2000,
    NPNVsupportsCoreGraphicsBool = 2001,
    NPNVsupportsOpenGLBool = 2002,
    NPNVsupportsCoreAnimationBool = 2003,
    NPNVsupportsInvalidatingCoreAnimationBool = 2004,
    NPNVsupportsCarbonBool = 3000,
    NPNVsupportsCocoaBool = 3001,
    NPNVsupportsUpdatedCocoaTextInputBool = 3002,
    NPNVsupportsCompositingCoreAnimationPluginsBool = 74656
} NPNVariable;

// Settings and questions the host asks of the plug-in.
typedef enum
{
    // These go through the plug-in's getvalue and the host's setvalue, while NPNVariable goes
    // through the opposite pair. Some numbers occur in both enums with different meanings, such as
    // 3 and 15, so the two must not be mixed.
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    NPPVpluginWindowBool = 3,
    NPPVpluginTransparentBool = 4,
    NPPVjavaClass = 5,
    NPPVpluginWindowSize = 6,
    NPPVpluginTimerInterval = 7,
    // The plug-in returns its script object with a reference added for the host, which releases it
    // when done.
    NPPVpluginScriptableNPObject = 15,
    // In setvalue the chosen model travels as a number inside the pointer argument, not as the
    // address of a variable.
    NPPVpluginDrawingModel = 1000,
    NPPVpluginEventModel = 1001,
    NPPVpluginCoreAnimationLayer = 1003
} NPPVariable;

typedef enum
{
    // QuickDraw is 0, so a zeroed field already names a model; a host that must tell "not chosen
    // yet" apart needs a separate mark.
    NPDrawingModelQuickDraw = 0,
    NPDrawingModelCoreGraphics = 1,
    NPDrawingModelOpenGL = 2,
    NPDrawingModelCoreAnimation = 3,
    NPDrawingModelInvalidatingCoreAnimation = 4
} NPDrawingModel;

typedef enum
{
    // As with the drawing models, 0 is a real choice and not an empty one.
    NPEventModelCarbon = 0,
    NPEventModelCocoa = 1
} NPEventModel;

// Script values and objects.
typedef struct _NPString
{
    // Not necessarily NUL-terminated: use UTF8Length, which counts bytes and not characters. The
    // word "né" has length 3.
    const NPUTF8* UTF8Characters;
    uint32_t UTF8Length;
} NPString;

// Named ahead of their definitions because the function types below use both, and NPClass in turn
// is made of those function types.
typedef struct NPObject NPObject;
typedef struct NPClass NPClass;

typedef enum
{
    NPVariantType_Void = 0,
    NPVariantType_Null = 1,
    NPVariantType_Bool = 2,
    NPVariantType_Int32 = 3,
    NPVariantType_Double = 4,
    NPVariantType_String = 5,
    NPVariantType_Object = 6
} NPVariantType;

// A tagged value: type says which member of the union is valid, and Void and Null use none. A
// string or object in a result belongs to whoever receives it, who lets go of it with
// releasevariantvalue.
typedef struct _NPVariant
{
    NPVariantType type;
    union
    {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
        NPObject* objectValue;
    } value;
} NPVariant;

// May return a larger record that begins with an NPObject, which is how a plug-in attaches its own
// data to an object.
typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
// The arguments stay the caller's. The returned bool tells whether the call worked, and result
// counts only when it is true.
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
// The callee allocates the identifier array with memalloc and the caller frees it with memfree;
// the identifiers themselves are not freed.
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

// Version 2 added enumerate and version 3 added construct. A class that states a lower number
// promises nothing about the later members, so check structVersion before reading them.
#define NP_CLASS_STRUCT_VERSION 3

// The behaviour shared by all objects of one kind. Objects keep a bare pointer to it, so it must
// live longer than the last of them.
struct NPClass
{
    uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
    NPEnumerationFunctionPtr enumerate;
    NPConstructFunctionPtr construct;
};

// The common head of each script object. It has to stay the first member of any larger record,
// since both sides cast between the two pointers.
struct NPObject
{
    NPClass* _class;
    // Changed through retainobject and releaseobject; the object is deallocated when the count
    // drops to 0.
    uint32_t referenceCount;
};

// Cocoa event model, with this platform's records in place of the Mac types.
struct _cairo; // cairo_t

// Text handed with key and text events: UTF-8 bytes, not NUL-terminated.
typedef struct _NPNSString
{
    // Counted in bytes by length, so it must not be given to functions that look for a closing
    // NUL.
    const char* utf8;
    uint32_t length;
} NPNSString;

// Menu the plug-in hands to the context-menu function: labels, and the
// function told which one was chosen (-1 for none).
typedef struct _NPMenu
{
    // The number of entries in labels. The index given to chosen counts from 0, so with three
    // labels it is 0, 1 or 2, or -1 when nothing was picked.
    uint32_t count;
    const char* const* labels;
    void (*chosen)(void* user, int32_t index);
    // Handed back unchanged as the first argument of chosen.
    void* user;
} NPMenu;

// The plug-in's layer in window mode "direct": the view calls draw with a
// cairo context translated to the view's corner and its size.
typedef struct _NPLayer
{
    // draw receives the layer itself rather than this pointer, so the drawing function finds its
    // own object through layer->owner.
    void* owner;
    void (*draw)(struct _NPLayer* layer, struct _cairo* context, double width, double height);
    double width;
    double height;
} NPLayer;

// Selects the valid part of the event's data: mouse and scroll events use mouse, key and flag
// events use key, the two focus events use focus, and DrawRect and TextInput use draw and text.
// Counting starts at 1, so a zeroed event has no valid type.
typedef enum
{
    NPCocoaEventDrawRect = 1,
    NPCocoaEventMouseDown = 2,
    NPCocoaEventMouseUp = 3,
    NPCocoaEventMouseMoved = 4,
    NPCocoaEventMouseEntered = 5,
    NPCocoaEventMouseExited = 6,
    NPCocoaEventMouseDragged = 7,
    NPCocoaEventKeyDown = 8,
    NPCocoaEventKeyUp = 9,
    NPCocoaEventFlagsChanged = 10,
    NPCocoaEventFocusChanged = 11,
    NPCocoaEventWindowFocusChanged = 12,
    NPCocoaEventScrollWheel = 13,
    NPCocoaEventTextInput = 14
} NPCocoaEventType;

// The record behind the void pointer of the plug-in's event function. Look at type before touching
// data, since its parts share the same bytes.
typedef struct _NPCocoaEvent
{
    // A plain 32-bit integer rather than the enum, which fixes the field's width whatever the
    // compiler chooses for enums.
    int32_t type; // NPCocoaEventType
    uint32_t version;
    union
    {
        struct
        {
            uint32_t modifierFlags;
            // Relative to the plug-in's own area, not to the window or the screen.
            double pluginX;
            double pluginY;
            int32_t buttonNumber;
            int32_t clickCount;
            // Meaningful for scroll events and movements; buttonNumber and clickCount belong to
            // presses and releases.
            double deltaX;
            double deltaY;
            double deltaZ;
        } mouse;
        struct
        {
            uint32_t modifierFlags;
            NPNSString* characters;
            // The text the key would give without modifiers other than Shift, which suits the
            // matching of shortcuts.
            NPNSString* charactersIgnoringModifiers;
            NPBool isARepeat;
            uint16_t keyCode;
        } key;
        struct
        {
            struct _cairo* context;
            // The rectangle that needs painting, which can be smaller than the plug-in's whole
            // area.
            double x;
            double y;
            double width;
            double height;
        } draw;
        struct
        {
            NPBool hasFocus;
        } focus;
        struct
        {
            NPNSString* text;
        } text;
    } data;
} NPCocoaEvent;

// Plug-in functions, in table order.
typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                  char* argn[], char* argv[], NPSavedData* saved);
// The instance is finished after this call. The plug-in may store saved data through save for a
// later instance.
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
// The host sets stype to a default before the call, and the plug-in overwrites it when it wants
// another delivery mode.
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                        uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
// Tells how many bytes the plug-in can take now; the host asks before it calls write.
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
// Returns the number of bytes consumed, which may be fewer than len; the host offers the rest
// again. If 1000 of 4096 bytes at offset 0 are taken, the next call starts at offset 1000. A
// negative result ends the stream with an error.
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
// In the Cocoa model the pointer is an NPCocoaEvent, and a result other than 0 says that the event
// was handled.
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef NPBool (*NPP_GotFocusPtr)(NPP instance, NPFocusDirection direction);
typedef void (*NPP_LostFocusPtr)(NPP instance);
// Asks the plug-in about a redirect of a request it made with notifyData. The answer goes back
// through urlredirectresponse with the same pointer and may come later.
typedef void (*NPP_URLRedirectNotifyPtr)(NPP instance, const char* url, int32_t status, void* notifyData);
typedef NPError (*NPP_ClearSiteDataPtr)(const char* site, uint64_t flags, uint64_t maxAge);
// Returns an array ended by a null pointer; the array and each string in it come from memalloc,
// and the host frees them.
typedef char** (*NPP_GetSitesWithDataPtr)(void);

// The plug-in's table. Callers find each function by its offset, so members may not be reordered
// or removed. A function the plug-in leaves out is null and must be tested before it is called.
typedef struct _NPPluginFuncs
{
    uint16_t size;
    uint16_t version;
    NPP_NewProcPtr newp;
    NPP_DestroyProcPtr destroy;
    NPP_SetWindowProcPtr setwindow;
    NPP_NewStreamProcPtr newstream;
    NPP_DestroyStreamProcPtr destroystream;
    NPP_StreamAsFileProcPtr asfile;
    NPP_WriteReadyProcPtr writeready;
    NPP_WriteProcPtr write;
    NPP_PrintProcPtr print;
    NPP_HandleEventProcPtr event;
    NPP_URLNotifyProcPtr urlnotify;
    // A data pointer, not a function, but it takes up a slot and keeps those after it in place.
    void* javaClass;
    NPP_GetValueProcPtr getvalue;
    NPP_SetValueProcPtr setvalue;
    NPP_GotFocusPtr gotfocus;
    NPP_LostFocusPtr lostfocus;
    NPP_URLRedirectNotifyPtr urlredirectnotify;
    NPP_ClearSiteDataPtr clearsitedata;
    NPP_GetSitesWithDataPtr getsiteswithdata;
} NPPluginFuncs;

// Browser functions, in table order.
typedef NPError (*NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
// When file is true, buf holds the name of a file to send rather than the data, and len is the
// length of that name.
typedef NPError (*NPN_PostURLProcPtr)(NPP instance, const char* url, const char* window, uint32_t len,
                                      const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window, NPStream** stream);
typedef int32_t (*NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
// Memory that one side allocates and the other frees must come from here and go back through
// memfree; mixing it with malloc and free would join two allocators that need not be the same.
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
typedef void* (*NPN_GetJavaEnvProcPtr)(void);
typedef void* (*NPN_GetJavaPeerProcPtr)(NPP instance);
// Unlike geturl, it promises a later urlnotify that carries notifyData, so that pointer must stay
// valid until then.
typedef NPError (*NPN_GetURLNotifyProcPtr)(NPP instance, const char* url, const char* window, void* notifyData);
typedef NPError (*NPN_PostURLNotifyProcPtr)(NPP instance, const char* url, const char* window, uint32_t len,
                                            const char* buf, NPBool file, void* notifyData);
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* ret_value);
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef void (*NPN_InvalidateRectProcPtr)(NPP instance, NPRect* rect);
typedef void (*NPN_InvalidateRegionProcPtr)(NPP instance, NPRegion region);
typedef void (*NPN_ForceRedrawProcPtr)(NPP instance);
// The same name gives the same identifier each time, so names can be compared without reading
// their text.
typedef NPIdentifier (*NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
typedef void (*NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, int32_t nameCount,
                                                NPIdentifier* identifiers);
typedef NPIdentifier (*NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool (*NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
// Returns a copy that the caller frees with memfree.
typedef NPUTF8* (*NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t (*NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
typedef NPObject* (*NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject* (*NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NPN_ReleaseObjectProcPtr)(NPObject* obj);
typedef bool (*NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args,
                                  uint32_t argCount, NPVariant* result);
typedef bool (*NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount,
                                         NPVariant* result);
typedef bool (*NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
typedef bool (*NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result);
typedef bool (*NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                       const NPVariant* value);
typedef bool (*NPN_RemovePropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasMethodProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
// Frees what the variant holds, a string or an object reference, but not the NPVariant record
// itself.
typedef void (*NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void (*NPN_SetExceptionProcPtr)(NPObject* obj, const NPUTF8* message);
// Pushes and pops work as a stack, so each push needs its own pop.
typedef void (*NPN_PushPopupsEnabledStateProcPtr)(NPP npp, NPBool enabled);
typedef void (*NPN_PopPopupsEnabledStateProcPtr)(NPP npp);
typedef bool (*NPN_EnumerateProcPtr)(NPP npp, NPObject* obj, NPIdentifier** identifier, uint32_t* count);
// The one browser function a plug-in may call from another thread: it has func run later on the
// main thread with userData.
typedef void (*NPN_PluginThreadAsyncCallProcPtr)(NPP instance, void (*func)(void*), void* userData);
typedef bool (*NPN_ConstructProcPtr)(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount,
                                     NPVariant* result);
// The value comes from memalloc and is the caller's to free; len gives its size, so do not rely on
// a closing NUL.
typedef NPError (*NPN_GetValueForURLPtr)(NPP npp, NPNURLVariable variable, const char* url, char** value,
                                         uint32_t* len);
typedef NPError (*NPN_SetValueForURLPtr)(NPP npp, NPNURLVariable variable, const char* url, const char* value,
                                         uint32_t len);
typedef NPError (*NPN_GetAuthenticationInfoPtr)(NPP npp, const char* protocol, const char* host, int32_t port,
                                                const char* scheme, const char* realm, char** username,
                                                uint32_t* ulen, char** password, uint32_t* plen);
// The interval is in milliseconds. The returned ID is passed to timerFunc at each run and to
// unscheduletimer to stop it.
typedef uint32_t (*NPN_ScheduleTimerPtr)(NPP instance, uint32_t interval, NPBool repeat,
                                         void (*timerFunc)(NPP npp, uint32_t timerID));
typedef void (*NPN_UnscheduleTimerPtr)(NPP instance, uint32_t timerID);
typedef NPError (*NPN_PopUpContextMenuPtr)(NPP instance, NPMenu* menu);
// Writes the converted point through destX and destY; use them only when the result is true.
typedef NPBool (*NPN_ConvertPointPtr)(NPP instance, double sourceX, double sourceY,
                                      NPCoordinateSpace sourceSpace, double* destX, double* destY,
                                      NPCoordinateSpace destSpace);
typedef NPBool (*NPN_HandleEventPtr)(NPP instance, void* event, NPBool handled);
typedef NPBool (*NPN_UnfocusInstancePtr)(NPP instance, NPFocusDirection direction);
typedef void (*NPN_URLRedirectResponsePtr)(NPP instance, void* notifyData, NPBool allow);

// The browser's table, bound by the same rule of fixed order as the plug-in's. A plug-in that
// wants a late member compares size with that member's offset first, because a host with a shorter
// table would leave it reading past the end.
typedef struct _NPNetscapeFuncs
{
    uint16_t size;
    uint16_t version;
    NPN_GetURLProcPtr geturl;
    NPN_PostURLProcPtr posturl;
    NPN_RequestReadProcPtr requestread;
    NPN_NewStreamProcPtr newstream;
    NPN_WriteProcPtr write;
    NPN_DestroyStreamProcPtr destroystream;
    NPN_StatusProcPtr status;
    NPN_UserAgentProcPtr uagent;
    NPN_MemAllocProcPtr memalloc;
    NPN_MemFreeProcPtr memfree;
    NPN_MemFlushProcPtr memflush;
    NPN_ReloadPluginsProcPtr reloadplugins;
    NPN_GetJavaEnvProcPtr getJavaEnv;
    NPN_GetJavaPeerProcPtr getJavaPeer;
    NPN_GetURLNotifyProcPtr geturlnotify;
    NPN_PostURLNotifyProcPtr posturlnotify;
    NPN_GetValueProcPtr getvalue;
    NPN_SetValueProcPtr setvalue;
    NPN_InvalidateRectProcPtr invalidaterect;
    NPN_InvalidateRegionProcPtr invalidateregion;
    NPN_ForceRedrawProcPtr forceredraw;
    NPN_GetStringIdentifierProcPtr getstringidentifier;
    NPN_GetStringIdentifiersProcPtr getstringidentifiers;
    NPN_GetIntIdentifierProcPtr getintidentifier;
    NPN_IdentifierIsStringProcPtr identifierisstring;
    NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
    NPN_IntFromIdentifierProcPtr intfromidentifier;
    NPN_CreateObjectProcPtr createobject;
    NPN_RetainObjectProcPtr retainobject;
    NPN_ReleaseObjectProcPtr releaseobject;
    NPN_InvokeProcPtr invoke;
    NPN_InvokeDefaultProcPtr invokeDefault;
    NPN_EvaluateProcPtr evaluate;
    NPN_GetPropertyProcPtr getproperty;
    NPN_SetPropertyProcPtr setproperty;
    NPN_RemovePropertyProcPtr removeproperty;
    NPN_HasPropertyProcPtr hasproperty;
    NPN_HasMethodProcPtr hasmethod;
    NPN_ReleaseVariantValueProcPtr releasevariantvalue;
    NPN_SetExceptionProcPtr setexception;
    NPN_PushPopupsEnabledStateProcPtr pushpopupsenabledstate;
    NPN_PopPopupsEnabledStateProcPtr poppopupsenabledstate;
    NPN_EnumerateProcPtr enumerate;
    NPN_PluginThreadAsyncCallProcPtr pluginthreadasynccall;
    NPN_ConstructProcPtr construct;
    NPN_GetValueForURLPtr getvalueforurl;
    NPN_SetValueForURLPtr setvalueforurl;
    NPN_GetAuthenticationInfoPtr getauthenticationinfo;
    NPN_ScheduleTimerPtr scheduletimer;
    NPN_UnscheduleTimerPtr unscheduletimer;
    NPN_PopUpContextMenuPtr popupcontextmenu;
    NPN_ConvertPointPtr convertpoint;
    NPN_HandleEventPtr handleevent;
    NPN_UnfocusInstancePtr unfocusinstance;
    NPN_URLRedirectResponsePtr urlredirectresponse;
} NPNetscapeFuncs;

// The plug-in's exported entry points (this platform's form: the browser
// table alone goes to NP_Initialize).
typedef NPError (*NP_GetEntryPointsFunc)(NPPluginFuncs* pluginFuncs);
// Gets only the browser table, so the plug-in's own table has to be fetched with the separate
// entry-point call.
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs* browserFuncs);
typedef NPError (*NP_ShutdownFunc)(void);
typedef NPError (*Flash_EnforceLocalSecurityFunc)(void);
typedef NPError (*Flash_DisableLocalSecurityFunc)(void);

#ifdef __cplusplus
}

// The two 16-bit fields take 4 bytes and pointer alignment adds 4 more, hence the 8; with 8-byte
// pointers the table is 8 + 55 * 8 = 448 bytes. This catches a member added or lost, but not two
// members swapped.
static_assert(sizeof(NPNetscapeFuncs) == 8 + 55 * sizeof(void*), "55 browser functions");
// Here the sum is 8 + 19 * 8 = 160 bytes, and the 19 includes javaClass.
static_assert(sizeof(NPPluginFuncs) == 8 + 19 * sizeof(void*), "19 plug-in functions");
#endif
