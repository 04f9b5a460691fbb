// The Windows API as the Windows sources of the program include it: without
// the rarely used parts and the min/max macros, at the Windows 7 API level,
// with Winsock 2 before <windows.h> (which would otherwise pull in the old
// Winsock and clash with it).
#pragma once
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#endif
