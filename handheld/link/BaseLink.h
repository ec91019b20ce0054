// BaseLink: the handheld side's converter base class. It owns the PIM adaptor wrapper;
// the record conversions belong to the record type's link (AbLink for contacts).
#pragma once
#include "handheld/adaptor/kdAdaptorLink.h"
#include "platform/win/wintypes.h"

class CkdError;

constexpr DWORD kdLinkTextBufferSize = 8192;

class BaseLink {
public:
    BaseLink(CkdError* errors, HINSTANCE instance);
    // Virtual, so that deleting a derived link through this class destroys all of it.
    virtual ~BaseLink();
    BaseLink(const BaseLink&) = delete;
    BaseLink& operator=(const BaseLink&) = delete;

    kdAdaptorLink m_adaptor;
    char* m_pTextBuffer;
    HINSTANCE m_hInstance;
    CkdError* m_pErrors;
};
