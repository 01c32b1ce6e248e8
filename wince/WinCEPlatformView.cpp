// The Windows CE platform view; see WinCEPlatformView.h.
#include "wince/WinCEPlatformView.h"

#include <windows.h>

#include "core/ZVWString.h"
#include "platform/ZVAppView.h"
#include "wince/WinCEPixMap.h"
#include "wince/WinCEPlatform.h"
#include "wince/WinCEVideoPlayer.h"
#include "wince/internal/WinCEWide.h"
#include "wince/internal/WinCEWindowClass.h"

#include <climits>
#include <cstdio>

namespace zorva {

namespace {

const ZVRect<int> kNoDirt(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
const size_t kTitleUnits = 512;  // the window text's buffer, terminator included

// Keys of the remote-control layout.
const uint32_t kPortal = 0xE0117;

// Keys that the exact modifier value turns into others, in states 0 and 1.
struct Remap {
  uint32_t modifiers, code, key;
};
const Remap kRemaps[] = {
    {MODIFIER_SHIFT, VK_F1, 0xE0000},   // "Red"
    {MODIFIER_SHIFT, VK_F2, 0xE0001},   // "Green"
    {MODIFIER_SHIFT, VK_F3, 0xE0002},   // "Yellow"
    {MODIFIER_SHIFT, VK_F4, 0xE0003},   // "Blue"
    {MODIFIER_ALT, VK_LEFT, 0xE0020},   // "BrowserBack"
    {MODIFIER_ALT, VK_RIGHT, 0xE0021},  // "BrowserForward"
    {MODIFIER_NONE, VK_F1, 0xE0033},    // "Menu"
    {MODIFIER_NONE, VK_F2, 0xE0032},    // "TV"
    {MODIFIER_NONE, VK_F3, 0xE0111},    // "Teletext"
    {MODIFIER_NONE, VK_F4, 0xE0034},    // "Info"
};

// The character of a numeric-keypad key, 0 for any other key.
uint32_t keypadCharacter(uint32_t code) {
  if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9)
    return '0' + (code - VK_NUMPAD0);
  switch (code) {
  case VK_MULTIPLY: return '*';
  case VK_ADD: return '+';
  case VK_SUBTRACT: return '-';
  case VK_DECIMAL: return '.';
  case VK_DIVIDE: return '/';
  default: return 0;
  }
}

// Pointer flags from a message's MK_ bits, with the button of the message.
uint32_t pointerFlags(WPARAM keys, uint32_t button) {
  uint32_t flags = button;
  if (keys & MK_LBUTTON)
    flags |= ZVAppView::POINTER_LEFT;
  if (keys & MK_RBUTTON)
    flags |= ZVAppView::POINTER_RIGHT;
  if (keys & MK_SHIFT)
    flags |= ZVAppView::POINTER_SHIFT;
  if (keys & MK_CONTROL)
    flags |= ZVAppView::POINTER_CONTROL;
  return flags;
}

int lowX(LPARAM lParam) { return static_cast<int16_t>(LOWORD(lParam)); }
int highY(LPARAM lParam) { return static_cast<int16_t>(HIWORD(lParam)); }

}  // namespace

WinCEPlatformView::WinCEPlatformView(WinCEPlatform &platform)
    : ZVPlatformView(platform),
      m_platform(&platform),
      m_window(nullptr),
      m_modifiers(0),
      m_windowPixMap(nullptr),
      m_dirty(kNoDirt),
      m_updateNow(false),
      m_flushing(false),
      m_destroying(false),
      m_pressX(0),
      m_pressY(0),
      m_moved(false),
      m_moreFrames(*this) {}

WinCEPlatformView *WinCEPlatformView::create(WinCEPlatform &platform) {
  WinCEPlatformView *view = new WinCEPlatformView(platform);
  if (view && !view->createWindow()) {
    delete view;
    return nullptr;
  }
  return view;
}

WinCEPlatformView::~WinCEPlatformView() {
  m_destroying = true;
  m_moreFrames.disable();
  releaseAppView();
  if (m_window)
    DestroyWindow(m_window);  // WM_DESTROY lets go of it
  m_windowPixMap = nullptr;   // the base deletes it
}

bool WinCEPlatformView::createWindow() {
  RECT area;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
    return false;
  const int64_t width = static_cast<int64_t>(area.right) - area.left;
  const int64_t height = static_cast<int64_t>(area.bottom) - area.top;
  const bool owner = m_platform->ownsLoop();
  m_window = CreateWindowExW(0, kWindowClassName, owner ? TEXT("Zorva: Untitled") : nullptr,
                             owner ? WS_SYSMENU : 0, area.left, area.top, static_cast<int>(width),
                             static_cast<int>(height), nullptr, nullptr,
                             m_platform->getInstanceHandle(), nullptr);
  if (!m_window)
    return false;
  SetWindowLongPtrW(m_window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
  WinCEPixMap *pixmap = WinCEPixMap::createForWindow(static_cast<uint32_t>(width) & 0xFFFF,
                                                     static_cast<uint32_t>(height) & 0xFFFF, 32,
                                                     m_window);
  if (!pixmap)
    return false;
  m_windowPixMap = pixmap;
  setPixMap(pixmap);
  return true;
}

// --- platform view operations ---------------------------------------------------

ZVVideoPlayer *WinCEPlatformView::createVideoPlayer(ZVMediaListener &listener, ZVMediaDecoderType,
                                                    uint32_t) {
  return WinCEVideoPlayer::create(listener, m_window);
}

ZVAudioPlayer *WinCEPlatformView::createAudioPlayer(ZVMediaListener &listener, ZVMediaDecoderType,
                                                    uint32_t) {
  return WinCEVideoPlayer::create(listener, m_window);
}

void WinCEPlatformView::setTitle(const ZVSubString &title) {
  if (!m_platform->ownsLoop() || !m_window)
    return;
  static const WCHAR kNone[] = {0};
  const ZVWString wide(title);  // UTF-8, as every text of the library
  const WCHAR *units = wide.getChars() ? zv_wide(wide) : kNone;
  WCHAR text[kTitleUnits];
  const int written = _snwprintf(text, kTitleUnits - 1, TEXT("Zorva: %.*s"),
                                 static_cast<int>(wide.getLength()), units);
  text[kTitleUnits - 1] = 0;
  // A cut through a surrogate pair leaves no half of it behind.
  if (written < 0 && text[kTitleUnits - 2] >= 0xD800 && text[kTitleUnits - 2] < 0xDC00)
    text[kTitleUnits - 2] = 0;
  SetWindowTextW(m_window, text);
}

void WinCEPlatformView::invalidate(const ZVRect<int> &area, bool updateNow) {
  if (!area.isEmpty())  // an empty area changes nothing, and must not stretch the union
    m_dirty.unite(area);
  if (updateNow)
    m_updateNow = true;
}

bool WinCEPlatformView::show() {
  ZVDeletedCheck guard(m_deleted);
  if (m_window)
    ShowWindow(m_window, m_platform->takeShowCommand());  // may focus the view
  if (guard.wasDeleted())
    return false;
  ZVPlatformView::show();
  m_platform->publishMainWindow();
  return true;
}

// --- the window --------------------------------------------------------------------

void WinCEPlatformView::windowGone(HWND window) {
  SetWindowLongPtrW(window, GWL_USERDATA, 0);
  if (window == m_window)
    m_window = nullptr;
  m_moreFrames.disable();
}

void WinCEPlatformView::onSize(LPARAM lParam) {
  if (!getPixMap())
    return;
  WinCEPixMap *pixmap = WinCEPixMap::createForWindow(LOWORD(lParam), HIWORD(lParam), 32, m_window);
  if (!pixmap)
    return;  // the old pixmap stays
  m_windowPixMap = pixmap;
  setPixMap(pixmap);  // deletes the old one and tells the application view
}

intptr_t WinCEPlatformView::windowProc(HWND window, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam) {
  ZVAppView *view = getAppView();
  switch (message) {
  case WM_PAINT: {
    PAINTSTRUCT paint;
    if (BeginPaint(window, &paint)) {
      if (m_windowPixMap && !m_destroying) {
        const RECT &r = paint.rcPaint;
        m_windowPixMap->blitToDC(paint.hdc, ZVRect<int>(r.left, r.top, r.right, r.bottom));
      }
      EndPaint(window, &paint);
    }
    return 0;
  }
  case WM_DESTROY:
    // Only the loop that runs now ends: a window that goes before the loop
    // (its view could not be made whole) or after it (at shut-down) leaves
    // no quit message to end the next start's loop at once.
    if (m_platform->isRunningLoop())
      PostQuitMessage(0);
    windowGone(window);
    return 0;
  case WM_SIZE:
    if (!m_destroying)
      onSize(lParam);
    return 0;
  case WM_SETFOCUS:
  case WM_KILLFOCUS:
    if (view)
      view->setFocus(message == WM_SETFOCUS);
    return 0;
  case WM_ERASEBKGND:
    return 1;  // the paint covers everything
  case WM_KEYDOWN:
  case WM_SYSKEYDOWN:
    trackModifiers(static_cast<uint32_t>(wParam), true);
    if (view)
      view->keyEvent(translateKey(static_cast<uint32_t>(wParam), ZVKey::KEY_DOWN));
    return 0;
  case WM_KEYUP:
  case WM_SYSKEYUP:
    trackModifiers(static_cast<uint32_t>(wParam), false);
    if (view)
      view->keyEvent(translateKey(static_cast<uint32_t>(wParam), ZVKey::KEY_UP));
    return 0;
  case WM_CHAR:
  case WM_SYSCHAR:
    if (view)
      view->keyEvent(translateKey(static_cast<uint32_t>(wParam), ZVKey::KEY_CHARACTER));
    return 0;
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN: {
    ZVDeletedCheck guard(m_deleted);
    SetFocus(window);  // the focus messages reach the application view first
    if (guard.wasDeleted() || !m_window)
      return 0;
    SetCapture(window);
    m_pressX = lowX(lParam);
    m_pressY = highY(lParam);
    m_moved = false;
    view = getAppView();
    if (view)
      view->pointerDown(m_pressX, m_pressY,
                        pointerFlags(wParam, message == WM_LBUTTONDOWN ? ZVAppView::POINTER_LEFT
                                                                       : ZVAppView::POINTER_RIGHT));
    return 0;
  }
  case WM_LBUTTONUP:
  case WM_RBUTTONUP:
    ReleaseCapture();
    if (view)
      view->pointerUp(lowX(lParam), highY(lParam),
                      pointerFlags(wParam, message == WM_LBUTTONUP ? ZVAppView::POINTER_LEFT
                                                                   : ZVAppView::POINTER_RIGHT));
    return 0;
  case WM_MOUSEMOVE: {
    const int x = lowX(lParam), y = highY(lParam);
    // The move a press reports at its own position is not a move.
    if (!m_moved && x == m_pressX && y == m_pressY) {
      m_moved = true;
      return 0;
    }
    if (view)
      view->pointerMove(x, y, pointerFlags(wParam, 0));
    return 0;
  }
  case WM_MOUSEWHEEL: {
    // The position comes in screen coordinates.
    POINT p = {lowX(lParam), highY(lParam)};
    ScreenToClient(window, &p);
    const int notches = static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA;  // toward zero
    if (view)
      view->wheel(p.x, p.y, pointerFlags(LOWORD(wParam), 0), notches);
    return 0;
  }
  default:
    return DefWindowProcW(window, message, wParam, lParam);
  }
}

void WinCEPlatformView::flush() {
  if (m_flushing || m_destroying || !m_window || !needsRedraw())
    return;
  ZVDeletedCheck guard(m_deleted);
  m_flushing = true;
  // The frames one at a time: a frame may delete the view.
  for (uint32_t frames = 0; frames < kMaxFramesPerFlush && needsRedraw(); ++frames) {
    frameTick();
    if (guard.wasDeleted())
      return;
  }
  if (m_window && needsRedraw())
    m_moreFrames.triggerIn(1);  // the frames owed are drawn at the next pass
  if (m_window && !m_dirty.isEmpty()) {
    const RECT r = {m_dirty.left, m_dirty.top, m_dirty.right, m_dirty.bottom};
    m_dirty = kNoDirt;
    InvalidateRect(m_window, &r, FALSE);
    if (m_updateNow) {
      m_updateNow = false;
      UpdateWindow(m_window);
      if (guard.wasDeleted())
        return;
    }
  }
  m_flushing = false;
}

void WinCEPlatformView::timerFired(ZVTimer &, uint32_t) { flush(); }

// --- keys ---------------------------------------------------------------------------

void WinCEPlatformView::trackModifiers(uint32_t code, bool down) {
  uint32_t bit = 0;
  switch (code) {
  case VK_SHIFT: bit = MODIFIER_SHIFT; break;
  case VK_CONTROL: bit = MODIFIER_CONTROL; break;
  case VK_MENU: bit = MODIFIER_ALT; break;
  default: return;
  }
  m_modifiers = down ? m_modifiers | bit : m_modifiers & ~bit;
}

ZVKey WinCEPlatformView::translateKey(uint32_t code, ZVKey::KeyState state) const {
  uint32_t modifiers = m_modifiers, character = 0, key = code;
  if (state == ZVKey::KEY_CHARACTER) {
    character = code >= 32 || code == 8 || code == 13 ? code : 0;
  } else {
    if (const uint32_t c = keypadCharacter(code)) {
      character = c;
      modifiers |= MODIFIER_KEYPAD;
    } else if (code == VK_F7) {
      key = kPortal;
    }
    // Only virtual keys are remapped: a typed 'p' (112) stays a 'p'.
    for (const Remap &r : kRemaps)
      if (r.modifiers == modifiers && r.code == code)
        key = r.key;
  }
  return ZVKey(character, key, static_cast<ModifierKey>(modifiers), state);
}

}  // namespace zorva
