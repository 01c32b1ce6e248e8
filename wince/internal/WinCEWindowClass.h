// The name of the window class that every view window belongs to.
// Include after <windows.h>.
#ifndef ZV_WINCE_INTERNAL_WINCEWINDOWCLASS_H
#define ZV_WINCE_INTERNAL_WINCEWINDOWCLASS_H

namespace zorva {

const WCHAR kWindowClassName[] = TEXT("ZorvaAppClass");

}  // namespace zorva

#endif  // ZV_WINCE_INTERNAL_WINCEWINDOWCLASS_H
