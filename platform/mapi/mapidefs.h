// MAPI's data types: property tags and values, tag arrays, rows, restrictions, sort
// orders, address lists, named-property ids and flags.
#pragma once
#include <cstddef>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/win/wintypes.h"

using ULONG_PTR = uintptr_t;
using LPCIID = const IID*;

// ---- Property types and tags ----
#define PROP_TYPE_MASK ((ULONG)0x0000FFFF)
// A tag packs the property id in its high 16 bits and the value type in its low 16.
// PROP_TAG(PT_BOOLEAN, 0x3D04) is 0x3D04000B, from which PROP_TYPE gives 0x000B (11) and PROP_ID
// gives 0x3D04.
#define PROP_TYPE(tag) ((ULONG)(tag) & PROP_TYPE_MASK)
#define PROP_ID(tag) (((ULONG)(tag)) >> 16)
// The type is ORed in without a mask, so a value above 0xFFFF would spill into the id half.
#define PROP_TAG(type, id) ((((ULONG)(id)) << 16) | ((ULONG)(type)))
// Keeps the id and swaps the type: 0x3D04000B changed to PT_ERROR becomes 0x3D04000A. That is the
// form MAPI gives a property it could not return, so a lookup by the full original tag misses it.
#define CHANGE_PROP_TYPE(tag, type) (((ULONG)0xFFFF0000 & (ULONG)(tag)) | (ULONG)(type))
#define PROP_ID_NULL 0
#define PROP_ID_INVALID 0xFFFF
// Both ends belong to the range, which therefore spans 16 ids.
#define PROP_ID_SECURE_MIN 0x67F0
#define PROP_ID_SECURE_MAX 0x67FF

// One bit ORed into a single-value type makes its multi-value form, for example PT_LONG (3)
// becomes PT_MV_LONG (0x1003). Clearing the bit gives the element type back.
#define MV_FLAG 0x1000
#define PT_UNSPECIFIED ((ULONG)0)
#define PT_NULL ((ULONG)1)
#define PT_I2 ((ULONG)2)
#define PT_SHORT PT_I2
#define PT_LONG ((ULONG)3)
#define PT_I4 PT_LONG
#define PT_R4 ((ULONG)4)
#define PT_FLOAT PT_R4
#define PT_DOUBLE ((ULONG)5)
#define PT_R8 PT_DOUBLE
#define PT_CURRENCY ((ULONG)6)
#define PT_APPTIME ((ULONG)7)
#define PT_ERROR ((ULONG)10)
#define PT_BOOLEAN ((ULONG)11)
#define PT_OBJECT ((ULONG)13)
#define PT_I8 ((ULONG)20)
#define PT_LONGLONG PT_I8
#define PT_STRING8 ((ULONG)30)
#define PT_UNICODE ((ULONG)31)
#define PT_SYSTIME ((ULONG)64)
#define PT_CLSID ((ULONG)72)
#define PT_BINARY ((ULONG)258)
#define PT_MV_I2 (MV_FLAG | PT_I2)
#define PT_MV_LONG (MV_FLAG | PT_LONG)
#define PT_MV_R4 (MV_FLAG | PT_R4)
#define PT_MV_DOUBLE (MV_FLAG | PT_DOUBLE)
#define PT_MV_CURRENCY (MV_FLAG | PT_CURRENCY)
#define PT_MV_APPTIME (MV_FLAG | PT_APPTIME)
#define PT_MV_SYSTIME (MV_FLAG | PT_SYSTIME)
#define PT_MV_STRING8 (MV_FLAG | PT_STRING8)
#define PT_MV_BINARY (MV_FLAG | PT_BINARY)
#define PT_MV_UNICODE (MV_FLAG | PT_UNICODE)
#define PT_MV_CLSID (MV_FLAG | PT_CLSID)
#define PT_MV_I8 (MV_FLAG | PT_I8)
// The T types are fixed to 8-bit strings here, so such a value is read through lpszA or MVszA,
// whatever the build's character setting.
#define PT_TSTRING PT_STRING8
#define PT_MV_TSTRING PT_MV_STRING8

// ---- Values ----
struct ENTRYID {
    // The array length of 1 is only nominal: the id's bytes run on past the struct, so
    // sizeof(ENTRYID) does not give its size. The length travels beside the pointer as a cbEntryId
    // argument or in SBinary::cb.
    BYTE abFlags[4];
    BYTE ab[1];
};
using LPENTRYID = ENTRYID*;
// Takes the size of the ab part alone and adds the 4 flag bytes, so CbNewENTRYID(16) is 20.
#define CbNewENTRYID(cb) (offsetof(ENTRYID, ab) + (cb))

struct MAPIUID {
    BYTE ab[16];
};
using LPMAPIUID = MAPIUID*;

// The two views share storage. LowPart comes first, which matches QuadPart on a little-endian
// machine: LowPart 0 with HighPart 1 reads as 4294967296. HighPart is signed, so it carries the
// sign of the whole number.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    ULONGLONG QuadPart;
};

// cb counts bytes and the data may contain zeros, so it must not be handled as a string. The
// struct only points at the bytes: copying it copies the pointer, and both copies then depend on
// the same buffer.
struct SBinary {
    ULONG cb;
    LPBYTE lpb;
};
using LPSBinary = SBinary*;

// In this and the following array structs cValues counts elements, not bytes.
struct SShortArray {
    ULONG cValues;
    short* lpi;
};
struct SLongArray {
    ULONG cValues;
    LONG* lpl;
};
struct SRealArray {
    ULONG cValues;
    float* lpflt;
};
struct SDoubleArray {
    ULONG cValues;
    double* lpdbl;
};
struct SCurrencyArray {
    ULONG cValues;
    CY* lpcur;
};
struct SAppTimeArray {
    ULONG cValues;
    double* lpat;
};
struct SDateTimeArray {
    ULONG cValues;
    FILETIME* lpft;
};
// Two levels of pointers: lpbin leads to cValues SBinary structs, each with its own length and
// data pointer. A deep copy has to follow both. ENTRYLIST is the same type, used for lists of
// entry ids.
struct SBinaryArray {
    ULONG cValues;
    SBinary* lpbin;
};
using ENTRYLIST = SBinaryArray;
using LPENTRYLIST = SBinaryArray*;
// No lengths are stored for the strings, so each one ends at its NUL.
struct SLPSTRArray {
    ULONG cValues;
    LPSTR* lppszA;
};
struct SWStringArray {
    ULONG cValues;
    LPWSTR* lppszW;
};
struct SGuidArray {
    ULONG cValues;
    GUID* lpguid;
};
struct SLargeIntegerArray {
    ULONG cValues;
    LARGE_INTEGER* lpli;
};

// The union does not record which member is live; the type half of the accompanying ulPropTag
// decides that. Reading another member reinterprets the bytes, and for strings, binaries and
// arrays that can mean following a garbage pointer.
union _PV {
    short i;
    LONG l;
    ULONG ul;
    float flt;
    double dbl;
    // PT_BOOLEAN uses this 16-bit member. Reading l or ul instead can pick up bytes that setting b
    // never wrote.
    unsigned short b;
    CY cur;
    double at;
    FILETIME ft;
    LPSTR lpszA;
    SBinary bin;
    LPWSTR lpszW;
    LPGUID lpguid;
    LARGE_INTEGER li;
    SShortArray MVi;
    SLongArray MVl;
    SRealArray MVflt;
    SDoubleArray MVdbl;
    SCurrencyArray MVcur;
    SAppTimeArray MVat;
    SDateTimeArray MVft;
    SBinaryArray MVbin;
    SLPSTRArray MVszA;
    SWStringArray MVszW;
    SGuidArray MVguid;
    SLargeIntegerArray MVli;
    // Holds the reason when the tag's type is PT_ERROR, so the type must be checked before a data
    // member is used.
    SCODE err;
    LONG x;
};

struct SPropValue {
    ULONG ulPropTag;
    // Carries no data. It fills the gap after the 4-byte tag so that Value starts at offset 8, as
    // its 8-byte members need.
    ULONG dwAlignPad;
    union _PV Value;
};
using LPSPropValue = SPropValue*;

// Variable-length: cValues tags follow, although the array is declared with one. Allocate it with
// CbNewSPropTagArray or declare it with SizedSPropTagArray.
struct SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[1];
};
using LPSPropTagArray = SPropTagArray*;
// Counts from the start of the array, because sizeof(SPropTagArray) already includes one tag. With
// 4-byte ULONGs, three tags need 4 + 3 x 4 = 16 bytes.
#define CbNewSPropTagArray(n) (offsetof(SPropTagArray, aulPropTag) + (n) * sizeof(ULONG))
#define CbSPropTagArray(p) CbNewSPropTagArray((p)->cValues)
// Declares a variable with room for n tags and the same layout as SPropTagArray, so its address
// can be cast to LPSPropTagArray. The macro does not set cValues; the initialiser must, and its
// value must not exceed n.
#define SizedSPropTagArray(n, name) \
    struct _SPropTagArray_##name {  \
        ULONG cValues;              \
        ULONG aulPropTag[n];        \
    } name

// Describes one property that failed inside a call that otherwise succeeded. ulIndex is the
// zero-based position in the array the caller passed, not in the problem array.
struct SPropProblem {
    ULONG ulIndex;
    ULONG ulPropTag;
    SCODE scode;
};
struct SPropProblemArray {
    ULONG cProblem;
    SPropProblem aProblem[1];
};
using LPSPropProblemArray = SPropProblemArray*;

// Has the same layout as ADRENTRY, with ulAdrEntryPad in the place of ulReserved1. MAPI code
// relies on this to treat a row set as an address list, so the two must change together.
struct SRow {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    LPSPropValue lpProps;
};
using LPSRow = SRow*;
struct SRowSet {
    ULONG cRows;
    SRow aRow[1];
};
using LPSRowSet = SRowSet*;
// offsetof includes any padding before the first row. With 4-byte ULONGs and 8-byte pointers aRow
// starts at 8 and a row takes 16, so two rows need 8 + 2 x 16 = 40 bytes, not 36.
#define CbNewSRowSet(n) (offsetof(SRowSet, aRow) + (n) * sizeof(SRow))

// In MAPI rgPropVals is an allocation of its own, not chained to the list, because name resolution
// may free it and put a larger array in its place.
struct ADRENTRY {
    ULONG ulReserved1;
    ULONG cValues;
    LPSPropValue rgPropVals;
};
using LPADRENTRY = ADRENTRY*;
struct ADRLIST {
    ULONG cEntries;
    ADRENTRY aEntries[1];
};
using LPADRLIST = ADRLIST*;
#define CbNewADRLIST(n) (offsetof(ADRLIST, aEntries) + (n) * sizeof(ADRENTRY))

// Runs parallel to an ADRLIST in ResolveNames: ulFlag[i] is the state of aEntries[i], so both need
// the same count and order.
struct FlagList {
    ULONG cFlags;
    ULONG ulFlag[1];
};
using LPFlagList = FlagList*;
#define CbNewFlagList(n) (offsetof(FlagList, ulFlag) + (n) * sizeof(ULONG))
#define MAPI_UNRESOLVED ((ULONG)0)
#define MAPI_AMBIGUOUS ((ULONG)1)
#define MAPI_RESOLVED ((ULONG)2)

#define MNID_ID 0
#define MNID_STRING 1
// ulKind selects the union member: lID for MNID_ID, lpwstrName for MNID_STRING. The id or name
// means something only together with the property set in lpguid, and the name is wide text even
// where other strings are 8-bit.
struct MAPINAMEID {
    LPGUID lpguid;
    ULONG ulKind;
    union {
        LONG lID;
        LPWSTR lpwstrName;
    } Kind;
};
using LPMAPINAMEID = MAPINAMEID*;

struct MAPIERROR {
    ULONG ulVersion;
    LPSTR lpszError;
    LPSTR lpszComponent;
    ULONG ulLowLevelError;
    ULONG ulContext;
};
using LPMAPIERROR = MAPIERROR*;

struct SSortOrder {
    ULONG ulPropTag;
    ULONG ulOrder;
};
// cSorts is the length of aSort. The first cCategories keys also group the rows, and cExpanded of
// those groups start open, so cExpanded <= cCategories <= cSorts. A plain sort sets both to 0.
// With 4-byte ULONGs two keys need 12 + 2 x 8 = 28 bytes.
struct SSortOrderSet {
    ULONG cSorts;
    ULONG cCategories;
    ULONG cExpanded;
    SSortOrder aSort[1];
};
using LPSSortOrderSet = SSortOrderSet*;
#define TABLE_SORT_ASCEND ((ULONG)0)
#define TABLE_SORT_DESCEND ((ULONG)1)

// ---- Restrictions ----
struct SRestriction;
using LPSRestriction = SRestriction*;

// lpRes points to cRes restrictions lying one after another, not to an array of pointers. The
// earlier forward declaration lets these structs point back to SRestriction and so form a tree.
struct SAndRestriction {
    ULONG cRes;
    LPSRestriction lpRes;
};
struct SOrRestriction {
    ULONG cRes;
    LPSRestriction lpRes;
};
struct SNotRestriction {
    ULONG ulReserved;
    LPSRestriction lpRes;
};
// Two tags are involved: ulPropTag names the property to test in the row, and lpProp carries the
// text or bytes to look for along with a tag of its own. Their types need to agree.
struct SContentRestriction {
    ULONG ulFuzzyLevel;
    ULONG ulPropTag;
    LPSPropValue lpProp;
};
// Reads as "property relop value", with the row's property on the left: RELOP_GT matches when the
// property is greater than lpProp.
struct SPropertyRestriction {
    ULONG relop;
    ULONG ulPropTag;
    LPSPropValue lpProp;
};
struct SComparePropsRestriction {
    ULONG relop;
    ULONG ulPropTag1;
    ULONG ulPropTag2;
};
// ANDs the property with ulMask and tests the result for zero. A value of 5 with mask 4 gives 4,
// which matches BMR_NEZ and not BMR_EQZ.
struct SBitMaskRestriction {
    ULONG relBMR;
    ULONG ulPropTag;
    ULONG ulMask;
};
struct SSizeRestriction {
    ULONG relop;
    ULONG ulPropTag;
    ULONG cb;
};
struct SExistRestriction {
    ULONG ulReserved1;
    ULONG ulPropTag;
    ULONG ulReserved2;
};
// ulSubObject is the tag of a table inside the object, such as its recipients or attachments, and
// lpRes is applied to the rows of that table.
struct SSubRestriction {
    ULONG ulSubObject;
    LPSRestriction lpRes;
};
// cValues counts the properties in lpProp, not restrictions; lpRes is a single child. The
// properties are annotations and do not affect which rows match.
struct SCommentRestriction {
    ULONG cValues;
    LPSRestriction lpRes;
    LPSPropValue lpProp;
};

struct SRestriction {
    ULONG rt;
    // rt must be set to match the member filled in. The members are not in RES_ order:
    // resCompareProps comes first but its code is 5, so a plain brace initialiser fills that
    // member whatever rt says.
    union {
        SComparePropsRestriction resCompareProps;
        SAndRestriction resAnd;
        SOrRestriction resOr;
        SNotRestriction resNot;
        SContentRestriction resContent;
        SPropertyRestriction resProperty;
        SBitMaskRestriction resBitMask;
        SSizeRestriction resSize;
        SExistRestriction resExist;
        SSubRestriction resSub;
        SCommentRestriction resComment;
    } res;
};

#define RES_AND ((ULONG)0)
#define RES_OR ((ULONG)1)
#define RES_NOT ((ULONG)2)
#define RES_CONTENT ((ULONG)3)
#define RES_PROPERTY ((ULONG)4)
#define RES_COMPAREPROPS ((ULONG)5)
#define RES_BITMASK ((ULONG)6)
#define RES_SIZE ((ULONG)7)
#define RES_EXIST ((ULONG)8)
#define RES_SUBRESTRICTION ((ULONG)9)
#define RES_COMMENT ((ULONG)10)

#define RELOP_LT ((ULONG)0)
#define RELOP_LE ((ULONG)1)
#define RELOP_GT ((ULONG)2)
#define RELOP_GE ((ULONG)3)
#define RELOP_EQ ((ULONG)4)
#define RELOP_NE ((ULONG)5)
#define RELOP_RE ((ULONG)6)

#define BMR_EQZ ((ULONG)0)
#define BMR_NEZ ((ULONG)1)

// The low half holds one choice and the high half holds flags to add to it, for example
// FL_SUBSTRING | FL_IGNORECASE = 0x10001. FL_FULLSTRING is 0, so it is recognised by the low half
// being zero, not by a bit test.
#define FL_FULLSTRING ((ULONG)0x00000)
#define FL_SUBSTRING ((ULONG)0x00001)
#define FL_PREFIX ((ULONG)0x00002)
#define FL_IGNORECASE ((ULONG)0x10000)
#define FL_IGNORENONSPACE ((ULONG)0x20000)
#define FL_LOOSE ((ULONG)0x40000)

// ---- Flags ----
#define MAPI_MODIFY ((ULONG)0x00000001)
// Flag values are reused from here on, and a bit has meaning only for the method that receives it.
// MAPI_CREATE and MAPI_ACCESS_READ are both 2, and MAPI_DEFERRED_ERRORS and MAPI_DIALOG are both
// 8.
#define MAPI_ACCESS_MODIFY ((ULONG)0x00000001)
#define MAPI_CREATE ((ULONG)0x00000002)
#define MAPI_ACCESS_READ ((ULONG)0x00000002)
#define MAPI_DEFERRED_ERRORS ((ULONG)0x00000008)
#define MAPI_BEST_ACCESS ((ULONG)0x00000010)
// Says that strings passed as LPSTR really point to wide characters, so the caller casts. Setting
// it without wide text, or the reverse, makes the text unreadable to the callee.
#define MAPI_UNICODE ((ULONG)0x80000000)
#define MAPI_DIALOG ((ULONG)0x00000008)

#define MAPI_LOGON_UI ((ULONG)0x00000001)
#define MAPI_NEW_SESSION ((ULONG)0x00000002)
#define MAPI_ALLOW_OTHERS ((ULONG)0x00000008)
#define MAPI_EXPLICIT_PROFILE ((ULONG)0x00000010)
#define MAPI_EXTENDED ((ULONG)0x00000020)
#define MAPI_USE_DEFAULT ((ULONG)0x00000040)
#define MAPI_NO_MAIL ((ULONG)0x00008000)

#define KEEP_OPEN_READONLY ((ULONG)0x00000001)
#define KEEP_OPEN_READWRITE ((ULONG)0x00000002)
#define FORCE_SAVE ((ULONG)0x00000004)

#define MESSAGE_MOVE ((ULONG)0x00000001)
#define MESSAGE_DIALOG ((ULONG)0x00000002)
#define FOLDER_MOVE ((ULONG)0x00000001)
#define FOLDER_DIALOG ((ULONG)0x00000002)
#define OPEN_IF_EXISTS ((ULONG)0x00000001)
// Has the same value as DEL_ASSOCIATED: in DeleteFolder the bit covers the folder's messages, in
// EmptyFolder its associated items.
#define DEL_MESSAGES ((ULONG)0x00000008)
#define DEL_FOLDERS ((ULONG)0x00000004)
#define DEL_ASSOCIATED ((ULONG)0x00000008)
#define FOLDER_GENERIC ((ULONG)1)
#define FOLDER_SEARCH ((ULONG)2)

#define CONVENIENT_DEPTH ((ULONG)0x00000001)
#define SHOW_SOFT_DELETES ((ULONG)0x00000002)
#define TBL_BATCH ((ULONG)0x00000002)
#define TBL_ASYNC ((ULONG)0x00000001)
// These fixed positions can be passed as a BOOKMARK without calling CreateBookmark, and they are
// not given to FreeBookmark.
#define BOOKMARK_BEGINNING ((ULONG)0)
#define BOOKMARK_CURRENT ((ULONG)1)
#define BOOKMARK_END ((ULONG)2)

#define AB_NO_DIALOG ((ULONG)0x00000001)

// Object types are consecutive numbers, not bits, so compare them with ==. MAPI_MESSAGE is 5, and
// a bit test against MAPI_STORE (1) would wrongly succeed on it.
#define MAPI_STORE ((ULONG)0x00000001)
#define MAPI_ADDRBOOK ((ULONG)0x00000002)
#define MAPI_FOLDER ((ULONG)0x00000003)
#define MAPI_ABCONT ((ULONG)0x00000004)
#define MAPI_MESSAGE ((ULONG)0x00000005)
#define MAPI_MAILUSER ((ULONG)0x00000006)
#define MAPI_ATTACH ((ULONG)0x00000007)
#define MAPI_DISTLIST ((ULONG)0x00000008)
#define MAPI_PROFSECT ((ULONG)0x00000009)
#define MAPI_STATUS ((ULONG)0x0000000A)
#define MAPI_SESSION ((ULONG)0x0000000B)

#define MAPI_ORIG ((ULONG)0)
#define MAPI_TO ((ULONG)1)
#define MAPI_CC ((ULONG)2)
#define MAPI_BCC ((ULONG)3)

#define MAPI_ERROR_VERSION ((ULONG)0)

// Structured-storage access modes used with property streams.
#define STGM_READ ((DWORD)0x00000000)
// The access mode is a number in the low bits: read is 0, write 1, read-write 2. Read-write is not
// read ORed with write, and read cannot be found by a bit test.
#define STGM_WRITE ((DWORD)0x00000001)
#define STGM_READWRITE ((DWORD)0x00000002)
#define STGM_SHARE_EXCLUSIVE ((DWORD)0x00000010)
#define STGM_CREATE ((DWORD)0x00001000)
#define STGM_DIRECT ((DWORD)0x00000000)
#define STGM_TRANSACTED ((DWORD)0x00010000)
#define STGC_DEFAULT ((DWORD)0)
#define STREAM_SEEK_SET ((DWORD)0)
#define STREAM_SEEK_CUR ((DWORD)1)
#define STREAM_SEEK_END ((DWORD)2)

// Filled by IStream::Stat. STATFLAG_NONAME asks for pwcsName to be left out, which spares the
// caller from freeing a name when only cbSize is wanted.
struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};
#define STATFLAG_DEFAULT 0
#define STATFLAG_NONAME 1
#define STGTY_STREAM 2

// Progress and advise sinks are accepted as arguments and never called.
class IMAPIProgress;
using LPMAPIPROGRESS = IMAPIProgress*;
// Only declared, so a pointer can pass through the signatures while code that sees just this
// declaration cannot call a member.
class IMAPIAdviseSink;
using LPMAPIADVISESINK = IMAPIAdviseSink*;
struct NOTIFICATION;
using LPNOTIFICATION = NOTIFICATION*;
