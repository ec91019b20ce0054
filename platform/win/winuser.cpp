/*
 * Turns a message box into a prompt put to the simulated world's user and returns the button of
 * the answer; the two window queries return fixed handles.
 */
#include "platform/win/winuser.h"

#include "platform/sim/World.h"

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    if (sim::PlatformCall("MessageBoxA")) return 0;
    sim::Prompt p;
    p.kind = "MessageBox";
    p.text = text ? text : "";
    p.caption = caption ? caption : "Error";  // the system's caption when none is given
    p.type = type;
    return sim::world().user.ask(p).button;
}

HWND GetActiveWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x00010010u)); }

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x00010014u)); }
