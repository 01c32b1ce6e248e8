// The browser plug-in interface (NPAPI) as this library speaks it: the
// records, constants and function tables that a plug-in library and its
// host exchange, in the layout of the Windows plug-in interface, written
// from the published reference.
//
// Layout: every record is plain C data in the published field order; the
// tables' size fields hold sizeof of the records as compiled here (the
// pointer-sized members make them larger than on a 32-bit device).  The
// plug-in fills NPPluginFuncs in NP_GetEntryPoints; the host hands its
// NPNetscapeFuncs to NP_Initialize.  Only the entries the host calls or
// offers are given function types; the others keep their places as
// untyped slots so that the offsets of the later entries are right.
//
// Nothing here checks anything: it is the wire between two sides.
#ifndef ZV_PLATFORM_PLUGINS_ZVNPAPI_H
#define ZV_PLATFORM_PLUGINS_ZVNPAPI_H

#include <cstdint>

// The calling convention of the entry points and the plug-in functions
// (the platform's standard one on the device; nothing here).
#define ZV_NP_CALL

extern "C" {

typedef int16_t NPError;
typedef int16_t NPReason;
typedef unsigned char NPBool;
typedef char *NPMIMEType;

// The instance record: pdata belongs to the plug-in, ndata to the host.
typedef struct _NPP {
  void *pdata;
  void *ndata;
} NPP_t;
typedef NPP_t *NPP;

typedef struct _NPSavedData {
  int32_t len;
  void *buf;
} NPSavedData;

typedef struct _NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
} NPRect;

typedef enum {
  NPWindowTypeWindow = 1,
  NPWindowTypeDrawable = 2
} NPWindowType;

typedef struct _NPWindow {
  void *window;      // native window, or null for a windowless instance
  int32_t x;         // position in the page [pixels]
  int32_t y;
  uint32_t width;    // size [pixels]
  uint32_t height;
  NPRect clipRect;   // visible part
  NPWindowType type;
} NPWindow;

typedef struct _NPStream {
  void *pdata;        // the plug-in's
  void *ndata;        // the host's
  const char *url;    // NUL-terminated
  uint32_t end;       // length [bytes], 0 when unknown
  uint32_t lastmodified;
  void *notifyData;
  const char *headers;
} NPStream;

// The platform's event record for NPP_HandleEvent (Windows layout).
typedef struct _NPEvent {
  uint16_t event;
  uintptr_t wParam;
  uintptr_t lParam;
} NPEvent;

// Errors.
enum {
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

// Why a stream or a URL request ended.
enum {
  NPRES_DONE = 0,
  NPRES_NETWORK_ERR = 1,
  NPRES_USER_BREAK = 2
};

// Instance modes and stream types.
enum { NP_EMBED = 1, NP_FULL = 2 };
enum { NP_NORMAL = 1, NP_SEEK = 2, NP_ASFILE = 3, NP_ASFILEONLY = 4 };

// What the plug-in is asked (NPP_GetValue) or tells (NPN_SetValue).
typedef enum {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4
} NPPVariable;

// What the host is asked (NPN_GetValue).
typedef enum {
  NPNVxDisplay = 1,
  NPNVxtAppContext = 2,
  NPNVnetscapeWindow = 3,
  NPNVjavascriptEnabledBool = 4,
  NPNVasdEnabledBool = 5,
  NPNVisOfflineBool = 6,
  NPNVSupportsWindowless = 17
} NPNVariable;

// --- The plug-in's functions -------------------------------------------------
typedef NPError(ZV_NP_CALL *NPP_NewProcPtr)(NPMIMEType type, NPP instance, uint16_t mode,
                                            int16_t argc, char *argn[], char *argv[],
                                            NPSavedData *saved);
typedef NPError(ZV_NP_CALL *NPP_DestroyProcPtr)(NPP instance, NPSavedData **saved);
typedef NPError(ZV_NP_CALL *NPP_SetWindowProcPtr)(NPP instance, NPWindow *window);
typedef NPError(ZV_NP_CALL *NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type,
                                                  NPStream *stream, NPBool seekable,
                                                  uint16_t *stype);
typedef NPError(ZV_NP_CALL *NPP_DestroyStreamProcPtr)(NPP instance, NPStream *stream,
                                                      NPReason reason);
typedef void(ZV_NP_CALL *NPP_StreamAsFileProcPtr)(NPP instance, NPStream *stream,
                                                  const char *fname);
typedef int32_t(ZV_NP_CALL *NPP_WriteReadyProcPtr)(NPP instance, NPStream *stream);
typedef int32_t(ZV_NP_CALL *NPP_WriteProcPtr)(NPP instance, NPStream *stream, int32_t offset,
                                              int32_t len, void *buffer);
typedef void(ZV_NP_CALL *NPP_PrintProcPtr)(NPP instance, void *platformPrint);
typedef int16_t(ZV_NP_CALL *NPP_HandleEventProcPtr)(NPP instance, void *event);
typedef void(ZV_NP_CALL *NPP_URLNotifyProcPtr)(NPP instance, const char *url, NPReason reason,
                                               void *notifyData);
typedef NPError(ZV_NP_CALL *NPP_GetValueProcPtr)(NPP instance, NPPVariable variable,
                                                 void *value);
typedef NPError(ZV_NP_CALL *NPP_SetValueProcPtr)(NPP instance, NPNVariable variable,
                                                 void *value);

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
  void *javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
} NPPluginFuncs;

// --- The host's functions ----------------------------------------------------
typedef NPError(ZV_NP_CALL *NPN_GetURLProcPtr)(NPP instance, const char *url,
                                               const char *target);
typedef NPError(ZV_NP_CALL *NPN_PostURLProcPtr)(NPP instance, const char *url,
                                                const char *target, uint32_t len,
                                                const char *buf, NPBool file);
typedef NPError(ZV_NP_CALL *NPN_GetURLNotifyProcPtr)(NPP instance, const char *url,
                                                     const char *target, void *notifyData);
typedef NPError(ZV_NP_CALL *NPN_PostURLNotifyProcPtr)(NPP instance, const char *url,
                                                      const char *target, uint32_t len,
                                                      const char *buf, NPBool file,
                                                      void *notifyData);
typedef NPError(ZV_NP_CALL *NPN_GetValueProcPtr)(NPP instance, NPNVariable variable,
                                                 void *value);
typedef NPError(ZV_NP_CALL *NPN_SetValueProcPtr)(NPP instance, NPPVariable variable,
                                                 void *value);
typedef void(ZV_NP_CALL *NPN_InvalidateRectProcPtr)(NPP instance, NPRect *rect);
typedef void(ZV_NP_CALL *NPN_ForceRedrawProcPtr)(NPP instance);
typedef void(ZV_NP_CALL *NPN_PluginThreadAsyncCallProcPtr)(NPP instance,
                                                           void (*function)(void *),
                                                           void *data);
typedef uint32_t(ZV_NP_CALL *NPN_ScheduleTimerProcPtr)(NPP instance, uint32_t interval,
                                                       NPBool repeat,
                                                       void (*function)(NPP, uint32_t));
typedef void(ZV_NP_CALL *NPN_UnscheduleTimerProcPtr)(NPP instance, uint32_t timerID);
// An entry this host does not offer (left null).
typedef void (*NPN_UnofferedProcPtr)(void);

typedef struct _NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;
  NPN_GetURLProcPtr geturl;
  NPN_PostURLProcPtr posturl;
  NPN_UnofferedProcPtr requestread;
  NPN_UnofferedProcPtr newstream;
  NPN_UnofferedProcPtr write;
  NPN_UnofferedProcPtr destroystream;
  NPN_UnofferedProcPtr status;
  NPN_UnofferedProcPtr uagent;
  NPN_UnofferedProcPtr memalloc;
  NPN_UnofferedProcPtr memfree;
  NPN_UnofferedProcPtr memflush;
  NPN_UnofferedProcPtr reloadplugins;
  NPN_UnofferedProcPtr getJavaEnv;
  NPN_UnofferedProcPtr getJavaPeer;
  NPN_GetURLNotifyProcPtr geturlnotify;
  NPN_PostURLNotifyProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_SetValueProcPtr setvalue;
  NPN_InvalidateRectProcPtr invalidaterect;
  NPN_UnofferedProcPtr invalidateregion;
  NPN_ForceRedrawProcPtr forceredraw;
  NPN_UnofferedProcPtr getstringidentifier;
  NPN_UnofferedProcPtr getstringidentifiers;
  NPN_UnofferedProcPtr getintidentifier;
  NPN_UnofferedProcPtr identifierisstring;
  NPN_UnofferedProcPtr utf8fromidentifier;
  NPN_UnofferedProcPtr intfromidentifier;
  NPN_UnofferedProcPtr createobject;
  NPN_UnofferedProcPtr retainobject;
  NPN_UnofferedProcPtr releaseobject;
  NPN_UnofferedProcPtr invoke;
  NPN_UnofferedProcPtr invokeDefault;
  NPN_UnofferedProcPtr evaluate;
  NPN_UnofferedProcPtr getproperty;
  NPN_UnofferedProcPtr setproperty;
  NPN_UnofferedProcPtr removeproperty;
  NPN_UnofferedProcPtr hasproperty;
  NPN_UnofferedProcPtr hasmethod;
  NPN_UnofferedProcPtr releasevariantvalue;
  NPN_UnofferedProcPtr setexception;
  NPN_UnofferedProcPtr pushpopupsenabledstate;
  NPN_UnofferedProcPtr poppopupsenabledstate;
  NPN_UnofferedProcPtr enumerate;
  NPN_PluginThreadAsyncCallProcPtr pluginthreadasynccall;
  NPN_UnofferedProcPtr construct;
  NPN_UnofferedProcPtr getvalueforurl;
  NPN_UnofferedProcPtr setvalueforurl;
  NPN_UnofferedProcPtr getauthenticationinfo;
  NPN_ScheduleTimerProcPtr scheduletimer;
  NPN_UnscheduleTimerProcPtr unscheduletimer;
} NPNetscapeFuncs;

// The library's three exported entry points, Windows layout.
typedef NPError(ZV_NP_CALL *NP_GetEntryPointsFunc)(NPPluginFuncs *functions);
typedef NPError(ZV_NP_CALL *NP_InitializeFunc)(NPNetscapeFuncs *browser);
typedef NPError(ZV_NP_CALL *NP_ShutdownFunc)(void);

}  // extern "C"

#endif  // ZV_PLATFORM_PLUGINS_ZVNPAPI_H
