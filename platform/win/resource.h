// Resources of a module: lookup by type, name and language.
#pragma once
#include <string>

#include "platform/win/module.h"

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_VERSION MAKEINTRESOURCEA(16)

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// The module whose resources CString::LoadString and the dialogs use.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);

// LoadStringA: the string in any language (1033 preferred); returns its length, 0 when missing.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int maxLength);
// The same into a std::string; false when the string is missing or empty.
bool LoadStringFromModule(HMODULE module, UINT id, std::string& out);
