// The window-manager subset of the stand-in: window classes, top-level
// windows, message queues, timers, painting, focus, capture and the work
// area.  Included by windows.h, as on the platform; see windows.h for the
// stand-in's conventions.
//
// Windows are top-level only (no parent, no z-order, no non-client area:
// the client area is the whole window).  Each thread that creates a window,
// posts to a null window or asks for a message gets a queue; a window
// belongs to the queue of the thread that created it, and only that thread
// may destroy, paint, focus or dispatch to it.  Other threads only post.
#ifndef ZVCE_WINUSER_H
#define ZVCE_WINUSER_H

#include "windows.h"

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;

struct HICON__;
struct HMENU__;
struct HBRUSH__;
typedef HICON__ *HICON;
typedef HICON HCURSOR;
typedef HMENU__ *HMENU;
typedef HBRUSH__ *HBRUSH;

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef VOID(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#define LOWORD(l) ((WORD)((ULONG_PTR)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((ULONG_PTR)(l) >> 16) & 0xFFFF))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)((WORD)(i)))

#define ERROR_CANNOT_FIND_WND_CLASS 1407
#define ERROR_CLASS_ALREADY_EXISTS 1410
#define ERROR_INVALID_INDEX 1413
#define ERROR_NOT_ENOUGH_QUOTA 1816

typedef struct tagPOINT {
  LONG x, y;
} POINT, *LPPOINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // GetTickCount when it was retrieved
  POINT pt;    // the pointer on the screen
} MSG, *LPMSG;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW;

typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;  // client coordinates
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

// --- Messages --------------------------------------------------------------
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSEWHEEL 0x020A
#define WM_USER 0x0400

#define SIZE_RESTORED 0
#define WHEEL_DELTA 120
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

// --- Virtual keys ------------------------------------------------------------
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_NUMPAD0 0x60
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F7 0x76
#define VK_F10 0x79

// --- Classes, windows and their data ----------------------------------------
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_VISIBLE 0x10000000L
#define WS_SYSMENU 0x00080000L
#define WS_CHILD 0x40000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define GWL_USERDATA (-21)
#define IDC_ARROW MAKEINTRESOURCEW(32512)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8

#define SPI_GETWORKAREA 48

// Timer intervals are raised to 10 ms and cut to 0x7FFFFFFF ms.
#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

ZVCE_API ATOM RegisterClassW(const WNDCLASSW *windowClass);
ZVCE_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// Sends WM_CREATE before it returns; -1 from it destroys the window again.
ZVCE_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style,
                              int x, int y, int width, int height, HWND parent, HMENU menu,
                              HINSTANCE instance, LPVOID parameter);
// Sends WM_DESTROY; then the window's posted messages, input and timers go.
ZVCE_API BOOL DestroyWindow(HWND window);
ZVCE_API BOOL ShowWindow(HWND window, int command);
ZVCE_API BOOL SetWindowTextW(HWND window, LPCWSTR text);
// Only GWL_USERDATA.
ZVCE_API LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
ZVCE_API LONG_PTR GetWindowLongPtrW(HWND window, int index);
ZVCE_API BOOL ScreenToClient(HWND window, LPPOINT point);
ZVCE_API HWND SetFocus(HWND window);
ZVCE_API HWND SetCapture(HWND window);
ZVCE_API BOOL ReleaseCapture(void);
// Only SPI_GETWORKAREA.
ZVCE_API BOOL SystemParametersInfoW(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni);

// --- Messages and queues ------------------------------------------------------
// Retrieval order: posted messages, then WM_QUIT, then input, then WM_PAINT
// for a visible window with something to paint, then WM_TIMER for the
// earliest due timer (one at a time per timer).
ZVCE_API BOOL GetMessageW(LPMSG message, HWND window, UINT first, UINT last);
ZVCE_API BOOL TranslateMessage(const MSG *message);
ZVCE_API LRESULT DispatchMessageW(const MSG *message);
// A null window posts to the calling thread's own queue.  Fails with
// ERROR_NOT_ENOUGH_QUOTA when the queue holds its quota of posted messages.
ZVCE_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZVCE_API VOID PostQuitMessage(int exitCode);
ZVCE_API LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// --- Timers ---------------------------------------------------------------------
ZVCE_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
ZVCE_API BOOL KillTimer(HWND window, UINT_PTR id);

// --- Painting ---------------------------------------------------------------------
// The update area is one rectangle, the union of what was invalidated.
ZVCE_API BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase);
ZVCE_API BOOL UpdateWindow(HWND window);
ZVCE_API HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
ZVCE_API BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);

#endif  // ZVCE_WINUSER_H
