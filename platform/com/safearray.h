// SAFEARRAY: a self-describing array of VARIANT-compatible elements with bounds per
// dimension and a lock count. As on the platform, rgsabound holds the dimensions in
// reverse order (rgsabound[0] is the last dimension given at creation), while index
// vectors (rgIndices) list the indexes in creation order, the first varying fastest.
#pragma once
#include "platform/com/variant.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

// Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8,
// VT_UI8, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_DISPATCH, VT_UNKNOWN, VT_VARIANT,
// VT_ERROR, VT_BOOL. Creation returns null for any other type or more than 64
// dimensions. Elements start zeroed (empty VARIANTs, null BSTRs and interfaces).
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Frees the elements (BSTRs, VARIANTs, interface references) and the array;
// DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// A deep copy (BSTRs keep their byte length, VARIANTs are copied, interfaces AddRef'd).
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** out);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// dim counts from 1 (the first dimension given at creation); DISP_E_BADINDEX otherwise.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayLock(SAFEARRAY* array);
// E_UNEXPECTED when the array is not locked.
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks the array and gives its data.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// The address of one element (the array should be locked); DISP_E_BADINDEX outside.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indexes, void** element);
// Copies one element out: a BSTR is a new copy (free it), a VARIANT a copy into *value
// (which is overwritten, not cleared), an interface AddRef'd. DISP_E_BADINDEX outside
// the bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indexes, void* value);
// Stores a copy of *value (for VT_BSTR value is the BSTR itself, for interfaces the
// pointer itself), releasing the element it replaces.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indexes, const void* value);
// Changes the bounds of the last dimension given at creation (rgsabound[0]); elements
// past the new end are freed, new ones are zeroed. DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* bound);
// Number of arrays currently allocated (for leak checks in tests).
long SafeArrayLiveCount();
