/*
 * The blank browser plug-in: every instance takes whatever stream the host
 * hands it, asks for it as a local file only and never reads it, draws
 * nothing, handles no event and answers no query. Registered for a MIME
 * type, it lets a browser take content of that type without showing it.
 *
 * Drawing and event models: a host that offers the CoreGraphics drawing
 * model must also offer the Cocoa event model, or no instance is made. A
 * Unix host offers neither; there the instance runs in the host's windowless
 * model (the only one Qt's WebKit runs on X11), which it never draws into.
 */
#include "BlankInstance.h"
#include "NpapiTypes.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define NP_EXPORT __attribute__((visibility("default")))

#define BLANK_PLUGIN_NAME "Lirunda Blank Plug-in"
#define BLANK_PLUGIN_DESCRIPTION "Takes content of its type without showing anything."
/* type:extensions:description */
#define BLANK_PLUGIN_MIME_TYPES "application/x-lirunda-blank::Blank content"

/* The version of the plug-in's function table. */
#define BLANK_PLUGIN_TABLE_VERSION 11

/* Null before NP_Initialize and again after NP_Shutdown: the host may free
   its table then, and no instance can be made without it. */
static NPNetscapeFuncs* hostFunctions = NULL;
/* Every record made and not yet released, so that only those are ever
   written to or freed, whatever plug-in data a host hands back. */
static BlankInstance* records = NULL;

/* Whether a table of `size` bytes holds `member` of type `type`. */
#define TABLE_HOLDS(size, type, member) ((size_t)(size) >= offsetof(type, member) + sizeof(((type*)0)->member))

static int hostCanBeAsked(const NPNetscapeFuncs* host)
{
    return host && TABLE_HOLDS(host->size, NPNetscapeFuncs, setvalue);
}

/* A yes-or-no question to the host; an error or no way to ask is a no.
   Hosts differ in what they write for the answer: an NPBool, or a whole
   int. The answer goes into a zeroed int, which holds either. */
static NPBool hostOffers(NPP instance, NPNVariable variable)
{
    int offered = 0;
    if (!hostFunctions->getvalue || hostFunctions->getvalue(instance, variable, &offered) != NPERR_NO_ERROR)
        return 0;
    return offered != 0;
}

static NPError tellHost(NPP instance, NPPVariable variable, intptr_t value)
{
    if (!hostFunctions->setvalue)
        return NPERR_GENERIC_ERROR;
    return hostFunctions->setvalue(instance, variable, (void*)value);
}

/* The instance's record, when its plug-in data is one the plug-in made for
   that very instance. */
static BlankInstance* recordOf(NPP instance)
{
    if (!instance || !instance->pdata)
        return NULL;
    for (BlankInstance* record = records; record; record = record->next) {
        if (record == instance->pdata)
            return record->instance == instance ? record : NULL;
    }
    return NULL;
}

static void releaseRecord(BlankInstance* record)
{
    for (BlankInstance** link = &records; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            free(record);
            return;
        }
    }
}

NP_EXPORT NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                          char* argv[], NPSavedData* saved)
{
    (void)pluginType;
    (void)mode;
    (void)argc;
    (void)argn;
    (void)argv;
    (void)saved;
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!hostCanBeAsked(hostFunctions))
        return NPERR_INVALID_FUNCTABLE_ERROR;
    /* A second NPP_New for a live instance would lose its record. */
    if (recordOf(instance))
        return NPERR_INVALID_INSTANCE_ERROR;

    BlankInstance* record = (BlankInstance*)calloc(1, sizeof(BlankInstance));
    if (!record)
        return NPERR_OUT_OF_MEMORY_ERROR;
    record->instance = instance;
    record->next = records;
    records = record;
    instance->pdata = record;

    NPError result = NPERR_NO_ERROR;
    if (hostOffers(instance, NPNVsupportsCoreGraphicsBool)) {
        tellHost(instance, NPPVpluginDrawingModel, NPDrawingModelCoreGraphics);
        record->macModels = 1;
        if (hostOffers(instance, NPNVsupportsCocoaBool))
            tellHost(instance, NPPVpluginEventModel, NPEventModelCocoa);
        else
            result = NPERR_INCOMPATIBLE_VERSION_ERROR;
#if NP_UNIX_FORM
    } else if (hostOffers(instance, NPNVSupportsWindowless)) {
        if (tellHost(instance, NPPVpluginWindowBool, 0) != NPERR_NO_ERROR)
            result = NPERR_INCOMPATIBLE_VERSION_ERROR;
#endif
    } else {
        result = NPERR_INCOMPATIBLE_VERSION_ERROR;
    }

    if (result != NPERR_NO_ERROR) {
        /* Hosts need not call NPP_Destroy for an instance they could not
           make: the record goes now. */
        instance->pdata = NULL;
        releaseRecord(record);
    }
    return result;
}

NP_EXPORT NPError NPP_Destroy(NPP instance, NPSavedData** save)
{
    (void)save;
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!instance->pdata)
        return NPERR_NO_ERROR;
    /* Plug-in data the plug-in did not make is the host's: left alone. */
    BlankInstance* record = recordOf(instance);
    if (!record)
        return NPERR_INVALID_INSTANCE_ERROR;
    releaseRecord(record);
    instance->pdata = NULL;
    return NPERR_NO_ERROR;
}

NP_EXPORT NPError NPP_SetWindow(NPP instance, NPWindow* window)
{
    BlankInstance* record = recordOf(instance);
    if (!record)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!window)
        return NPERR_NO_ERROR;
#if NP_UNIX_FORM
    if (record->macModels) {
        /* Only as much as that form holds is the host's to read. */
        const NPMacWindow* mac = (const NPMacWindow*)(void*)window;
        memset(&record->window, 0, sizeof(NPWindow));
        record->window.window = mac->window;
        record->window.x = mac->x;
        record->window.y = mac->y;
        record->window.width = mac->width;
        record->window.height = mac->height;
        record->window.clipRect = mac->clipRect;
        record->window.type = mac->type;
        return NPERR_NO_ERROR;
    }
#endif
    memcpy(&record->window, window, sizeof(NPWindow));
    return NPERR_NO_ERROR;
}

NP_EXPORT NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype)
{
    (void)type;
    (void)stream;
    (void)seekable;
    if (!recordOf(instance))
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!stype)
        return NPERR_INVALID_PARAM;
    *stype = NP_ASFILEONLY;
    return NPERR_NO_ERROR;
}

NP_EXPORT NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason)
{
    (void)stream;
    (void)reason;
    if (!recordOf(instance))
        return NPERR_INVALID_INSTANCE_ERROR;
    return NPERR_NO_ERROR;
}

NP_EXPORT void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname)
{
    (void)instance;
    (void)stream;
    (void)fname;
}

NP_EXPORT int32_t NPP_WriteReady(NPP instance, NPStream* stream)
{
    (void)instance;
    (void)stream;
    return 0;
}

NP_EXPORT int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer)
{
    (void)instance;
    (void)stream;
    (void)offset;
    (void)len;
    (void)buffer;
    return 0;
}

NP_EXPORT void NPP_Print(NPP instance, NPPrint* platformPrint)
{
    (void)instance;
    (void)platformPrint;
}

NP_EXPORT int16_t NPP_HandleEvent(NPP instance, void* event)
{
    (void)instance;
    (void)event;
    return 0;
}

NP_EXPORT void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData)
{
    (void)instance;
    (void)url;
    (void)reason;
    (void)notifyData;
}

NP_EXPORT NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value)
{
    (void)instance;
    (void)variable;
    (void)value;
    return NPERR_GENERIC_ERROR;
}

NP_EXPORT NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value)
{
    (void)instance;
    (void)variable;
    (void)value;
    return NPERR_GENERIC_ERROR;
}

NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    /* The host's table must have room for every entry filled here. */
    if (!pluginFuncs || !TABLE_HOLDS(pluginFuncs->size, NPPluginFuncs, setvalue))
        return NPERR_INVALID_FUNCTABLE_ERROR;
    pluginFuncs->version = BLANK_PLUGIN_TABLE_VERSION;
    pluginFuncs->size = sizeof(NPPluginFuncs);
    pluginFuncs->newp = NPP_New;
    pluginFuncs->destroy = NPP_Destroy;
    pluginFuncs->setwindow = NPP_SetWindow;
    pluginFuncs->newstream = NPP_NewStream;
    pluginFuncs->destroystream = NPP_DestroyStream;
    pluginFuncs->asfile = NPP_StreamAsFile;
    pluginFuncs->writeready = NPP_WriteReady;
    pluginFuncs->write = NPP_Write;
    pluginFuncs->print = NPP_Print;
    pluginFuncs->event = NPP_HandleEvent;
    pluginFuncs->urlnotify = NPP_URLNotify;
    pluginFuncs->getvalue = NPP_GetValue;
    pluginFuncs->setvalue = NPP_SetValue;
    return NPERR_NO_ERROR;
}

#if NP_UNIX_FORM
/* Unix hosts hand over both tables here and never call NP_GetEntryPoints. */
NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* hostFuncs, NPPluginFuncs* pluginFuncs)
{
    if (!hostCanBeAsked(hostFuncs))
        return NPERR_INVALID_FUNCTABLE_ERROR;
    const NPError filled = NP_GetEntryPoints(pluginFuncs);
    if (filled != NPERR_NO_ERROR)
        return filled;
    hostFunctions = hostFuncs;
    return NPERR_NO_ERROR;
}
#else
NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* hostFuncs)
{
    if (!hostCanBeAsked(hostFuncs))
        return NPERR_INVALID_FUNCTABLE_ERROR;
    hostFunctions = hostFuncs;
    return NPERR_NO_ERROR;
}
#endif

NP_EXPORT NPError NP_Shutdown(void)
{
    /* The host's table may go now. Records of instances the host never
       destroyed go too; their handles are not touched, they may be gone. */
    hostFunctions = NULL;
    while (records)
        releaseRecord(records);
    return NPERR_NO_ERROR;
}

/* How Unix hosts learn the plug-in's name, description and types without
   making an instance. */
NP_EXPORT const char* NP_GetMIMEDescription(void)
{
    return BLANK_PLUGIN_MIME_TYPES;
}

NP_EXPORT NPError NP_GetValue(void* future, NPPVariable variable, void* value)
{
    (void)future;
    if (!value)
        return NPERR_INVALID_PARAM;
    switch (variable) {
    case NPPVpluginNameString:
        *(const char**)value = BLANK_PLUGIN_NAME;
        return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
        *(const char**)value = BLANK_PLUGIN_DESCRIPTION;
        return NPERR_NO_ERROR;
    default:
        return NPERR_INVALID_PARAM;
    }
}
