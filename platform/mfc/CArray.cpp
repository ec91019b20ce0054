/*
 * Stores typed arrays in an archive as a count followed by the elements, and loads them back.
 * Bytes travel in blocks; the other serializable types go element by element and share one loader.
 * Loading checks the count before the old contents are dropped.
 */
#include "platform/mfc/CArray.h"

#include "platform/mfc/CArchive.h"

IMPLEMENT_SERIAL(CByteArray, CObject, 0)
IMPLEMENT_SERIAL(CWordArray, CObject, 0)
IMPLEMENT_SERIAL(CDWordArray, CObject, 0)
IMPLEMENT_DYNAMIC(CUIntArray, CObject)
IMPLEMENT_SERIAL(CStringArray, CObject, 0)
IMPLEMENT_DYNAMIC(CPtrArray, CObject)
IMPLEMENT_DYNAMIC(CObArray, CObject)

namespace {
// Loads count elements of at least minBytes each. The count is checked against what
// the archive still holds; when the archive cannot tell, the array grows only as
// elements actually arrive.
template <class ARRAY, class ELEMENT>
void LoadElements(CArchive& ar, ARRAY& array, ULONGLONG minBytes) {
    DWORD count = ar.ReadCount();
    // Multiplied in 64 bits, so a huge count cannot wrap: 1000 DWORDs need 4000 bytes. A throw
    // here leaves the array unchanged.
    BOOL verified = ar.CheckAvailable(static_cast<ULONGLONG>(count) * minBytes);
    array.RemoveAll();
    if (verified) array.SetSize(static_cast<int>(count));
    for (DWORD i = 0; i < count; ++i) {
        ELEMENT e;
        ar >> e;
        if (verified)
            array[static_cast<int>(i)] = e;
        else
            array.Add(e);
    }
}
}  // namespace

void CByteArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetSize()));
        ar.Write(GetData(), static_cast<UINT>(GetSize()));
        return;
    }
    DWORD count = ar.ReadCount();
    ar.CheckAvailable(count);
    RemoveAll();
    constexpr DWORD kStep = 1u << 20;
    // Grows by at most 1 MiB per round, so an unverified count costs memory only as data arrives.
    // GetData is called again each time because SetSize may move the storage.
    for (DWORD done = 0; done < count;) {
        DWORD n = count - done < kStep ? count - done : kStep;
        SetSize(static_cast<int>(done + n));
        ar.ReadExact(GetData() + done, n);
        done += n;
    }
}

void CWordArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetSize()));
        for (int i = 0; i < GetSize(); ++i) ar << m_data[static_cast<size_t>(i)];
        return;
    }
    LoadElements<CWordArray, WORD>(ar, *this, 2);
}

void CDWordArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetSize()));
        for (int i = 0; i < GetSize(); ++i) ar << m_data[static_cast<size_t>(i)];
        return;
    }
    LoadElements<CDWordArray, DWORD>(ar, *this, 4);
}

void CStringArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetSize()));
        for (int i = 0; i < GetSize(); ++i) ar << m_data[static_cast<size_t>(i)];
        return;
    }
    // Even an empty string takes one byte, its length, hence the minimum of 1.
    LoadElements<CStringArray, CString>(ar, *this, 1);
}
