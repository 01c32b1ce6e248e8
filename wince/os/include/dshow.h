// The DirectShow subset of the stand-in: the filter graph's interfaces the
// port calls, with the platform's GUIDs, event codes and constants.  One
// graph object answers all six interfaces and counts one reference for all
// of them.  Times are REFERENCE_TIME, 100 ns units.  See windows.h for the
// stand-in's conventions and zvce/test.h for the media a graph can play.
#ifndef ZVCE_DSHOW_H
#define ZVCE_DSHOW_H

#include "objbase.h"
#include "winuser.h"

typedef LONGLONG REFERENCE_TIME;
typedef LONG OAFilterState;
typedef LONG_PTR OAHWND;
typedef LONG OAEVENT;

#define OATRUE (-1)
#define OAFALSE (0)

typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

// Event codes (GetEvent).
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
#define EC_STREAM_ERROR_STOPPED 0x06
#define EC_STREAM_ERROR_STILLPLAYING 0x07
#define EC_ERROR_STILLPLAYING 0x08
#define EC_VIDEO_SIZE_CHANGED 0x0A  // param1: width in the low word, height in the high

// Results.
#define VFW_S_STATE_INTERMEDIATE ((HRESULT)0x00040237)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216)
#define VFW_E_INVALID_FILE_FORMAT ((HRESULT)0x8004022F)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227)

// IMediaSeeking flags and capabilities.
enum AM_SEEKING_SEEKING_FLAGS {
  AM_SEEKING_NoPositioning = 0x0,
  AM_SEEKING_AbsolutePositioning = 0x1,
  AM_SEEKING_RelativePositioning = 0x2,
  AM_SEEKING_IncrementalPositioning = 0x3,
};
enum AM_SEEKING_SEEKING_CAPABILITIES {
  AM_SEEKING_CanSeekAbsolute = 0x1,
  AM_SEEKING_CanSeekForwards = 0x2,
  AM_SEEKING_CanSeekBackwards = 0x4,
  AM_SEEKING_CanGetCurrentPos = 0x8,
  AM_SEEKING_CanGetStopPos = 0x10,
  AM_SEEKING_CanGetDuration = 0x20,
  AM_SEEKING_CanPlayBackwards = 0x40,
};

constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE,
                                     {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE,
                                   {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE,
                                   {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE,
                                  {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID IID_IBasicVideo = {0x56A868B5, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID IID_IMediaEventEx = {0x56A868C0, 0x0AD4, 0x11CE,
                                   {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF,
                                   {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF,
                                         {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

// Builds the graph for a file or URL.  Unknown media: VFW_E_NOT_FOUND; a
// descriptor that does not read: VFW_E_INVALID_FILE_FORMAT; a second
// RenderFile: VFW_E_WRONG_STATE.
struct IGraphBuilder : IUnknown {
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
};

// Run, Pause and Stop change the state at once (S_OK); GetState answers it.
// Without rendered media: VFW_E_WRONG_STATE.
struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG msTimeout, OAFilterState *state) = 0;
};

// The video renderer's window.  E_NOINTERFACE from every operation while the
// media has no video.  While the graph is paused or running and the window
// is visible, the current frame fills the window's rectangle (in the
// owner's client coordinates) on the screen, over the owner.
struct IVideoWindow : IUnknown {
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  virtual HRESULT put_WindowStyle(LONG style) = 0;
  virtual HRESULT put_Visible(LONG visible) = 0;
  virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
};

// GetEvent answers E_ABORT when no event waits.  While a notify window is
// set, each event queued also posts `message` with lParam the instance
// data; SetNotifyWindow(NULL) stops further posts and leaves posted ones.
struct IMediaEventEx : IUnknown {
  virtual HRESULT GetEvent(LONG *code, LONG_PTR *param1, LONG_PTR *param2, LONG msTimeout) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
  virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) = 0;
};

// Positions in the time format (TIME_FORMAT_MEDIA_TIME, 100 ns only).
struct IMediaSeeking : IUnknown {
  virtual HRESULT GetCapabilities(DWORD *capabilities) = 0;
  virtual HRESULT SetTimeFormat(const GUID *format) = 0;
  virtual HRESULT GetDuration(LONGLONG *duration) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG *current) = 0;
  virtual HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                               DWORD stopFlags) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double *rate) = 0;
};

// The native size [pixels]; E_NOINTERFACE while the media has no video.
struct IBasicVideo : IUnknown {
  virtual HRESULT GetVideoSize(LONG *width, LONG *height) = 0;
};

#endif  // ZVCE_DSHOW_H
