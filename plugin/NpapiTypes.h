/*
 * The types and constants of the Netscape plug-in interface (NPAPI) that the
 * blank plug-in and its test host use, written from the published interface:
 * the same names, values and structure layouts, and only what is used here.
 * Function tables end with the last member this module reads or fills; a
 * host's own table may go on, and those further members are left alone.
 */
#ifndef LIRUNDA_PLUGIN_NPAPITYPES_H
#define LIRUNDA_PLUGIN_NPAPITYPES_H

#include <stddef.h>
#include <stdint.h>

/* Unix hosts (X11) pass both function tables to NP_Initialize and carry a
   window-system pointer in NPWindow; Mac and Windows hosts do not. */
#if defined(__unix__) && !defined(__APPLE__)
#define NP_UNIX_FORM 1
#else
#define NP_UNIX_FORM 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char NPBool;
typedef int16_t NPError;
typedef int16_t NPReason;
typedef char* NPMIMEType;

#define NPERR_NO_ERROR 0
#define NPERR_GENERIC_ERROR 1
#define NPERR_INVALID_INSTANCE_ERROR 2
#define NPERR_INVALID_FUNCTABLE_ERROR 3
#define NPERR_OUT_OF_MEMORY_ERROR 5
#define NPERR_INCOMPATIBLE_VERSION_ERROR 8
#define NPERR_INVALID_PARAM 9

#define NPRES_DONE 0
#define NPRES_NETWORK_ERR 1
#define NPRES_USER_BREAK 2

/* Stream delivery the plug-in may ask for in NPP_NewStream. */
#define NP_NORMAL 1
#define NP_ASFILEONLY 4

/* An instance embedded in a page (a mode of NPP_New). */
#define NP_EMBED 1

typedef struct _NPP {
    void* pdata; /* the plug-in's */
    void* ndata; /* the host's */
} NPP_t;
typedef NPP_t* NPP;

typedef struct _NPStream {
    void* pdata;
    void* ndata;
    const char* url;
    uint32_t end;
    uint32_t lastmodified;
    void* notifyData;
    const char* headers;
} NPStream;

typedef struct _NPSavedData {
    int32_t len;
    void* buf;
} NPSavedData;

typedef struct _NPRect {
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
} NPRect;

typedef enum {
    NPWindowTypeWindow = 1,
    NPWindowTypeDrawable
} NPWindowType;

typedef struct _NPWindow {
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
#if NP_UNIX_FORM
    void* ws_info;
#endif
    NPWindowType type;
} NPWindow;

/* The window as a host of the Mac models describes it: without the Unix
   window-system pointer, and so shorter than a Unix NPWindow. */
typedef struct _NPMacWindow {
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    NPWindowType type;
} NPMacWindow;

/* Only ever passed on: the plug-in prints nothing. */
typedef struct _NPPrint NPPrint;

/* What the host asks of the plug-in (NPP_GetValue) or the plug-in tells the
   host (NPN_SetValue). */
typedef enum {
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    NPPVpluginWindowBool = 3,
    NPPVpluginTransparentBool = 4,
    NPPVpluginNeedsXEmbed = 14,
    NPPVpluginScriptableNPObject = 15,
    NPPVpluginDrawingModel = 1000,
    NPPVpluginEventModel = 1001
} NPPVariable;

/* What the plug-in asks of the host (NPN_GetValue) or the host tells the
   plug-in (NPP_SetValue). */
typedef enum {
    NPNVSupportsWindowless = 17,
    NPNVprivateModeBool = 18,
    NPNVsupportsCoreGraphicsBool = 2001,
    NPNVsupportsCocoaBool = 3001
} NPNVariable;

typedef enum {
    NPDrawingModelCoreGraphics = 1
} NPDrawingModel;

typedef enum {
    NPEventModelCocoa = 1
} NPEventModel;

/* The plug-in's functions, reached by the host through NPPluginFuncs. */
typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                  char* argn[], char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                        uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);

typedef struct _NPPluginFuncs {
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
    void* javaClass;
    NPP_GetValueProcPtr getvalue;
    NPP_SetValueProcPtr setvalue;
} NPPluginFuncs;

/* The host's functions. Of them the plug-in calls only NPN_GetValue and
   NPN_SetValue; the members before them keep their places in the table. */
typedef void (*NPN_UnusedProcPtr)(void);
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);

typedef struct _NPNetscapeFuncs {
    uint16_t size;
    uint16_t version;
    NPN_UnusedProcPtr geturl;
    NPN_UnusedProcPtr posturl;
    NPN_UnusedProcPtr requestread;
    NPN_UnusedProcPtr newstream;
    NPN_UnusedProcPtr write;
    NPN_UnusedProcPtr destroystream;
    NPN_UnusedProcPtr status;
    NPN_UnusedProcPtr uagent;
    NPN_UnusedProcPtr memalloc;
    NPN_UnusedProcPtr memfree;
    NPN_UnusedProcPtr memflush;
    NPN_UnusedProcPtr reloadplugins;
    NPN_UnusedProcPtr getJavaEnv;
    NPN_UnusedProcPtr getJavaPeer;
    NPN_UnusedProcPtr geturlnotify;
    NPN_UnusedProcPtr posturlnotify;
    NPN_GetValueProcPtr getvalue;
    NPN_SetValueProcPtr setvalue;
} NPNetscapeFuncs;

/* The module's entry points, looked up by name. */
#if NP_UNIX_FORM
typedef NPError (*NP_InitializeFuncPtr)(NPNetscapeFuncs* hostFuncs, NPPluginFuncs* pluginFuncs);
#else
typedef NPError (*NP_InitializeFuncPtr)(NPNetscapeFuncs* hostFuncs);
#endif
typedef NPError (*NP_GetEntryPointsFuncPtr)(NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_ShutdownFuncPtr)(void);
typedef const char* (*NP_GetMIMEDescriptionFuncPtr)(void);
typedef NPError (*NP_GetValueFuncPtr)(void* future, NPPVariable variable, void* value);

#ifdef __cplusplus
}
#endif

#endif
