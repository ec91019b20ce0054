// A small automation object for the dispatch tests: a "Contact" with properties, an
// arithmetic method, an out parameter, a default value and a failing member.
#pragma once
#include "ComTestSupport.h"

namespace comtest {

// Each id is used twice, beside its name in the Members table and as a case label in InvokeMember.
// A name left in the table without a case ends in the default branch with DISP_E_MEMBERNOTFOUND.
enum : DISPID {
    kIdName = 1,     // property, text
    kIdAge = 2,      // property, long
    kIdSubtract = 3, // method (a, b) -> a - b
    kIdSave = 4,     // method; fails with the object's exception when Locked
    kIdLocked = 5,   // property, bool
    kIdSplit = 6,    // method (text, out first word) -> word count
    kIdBirthday = 7, // property, date
    kIdParent = 8,   // property, object
    kIdGone = 9,     // method; a plain failure HRESULT
    kIdEcho = 10,    // method (value) -> a copy of the value
};

inline constexpr GUID kContactGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
inline constexpr GUID kFolderGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x66}};
inline constexpr ComTypeDesc kTestTypes[] = {{"Folder", kFolderGuid}, {"Contact", kContactGuid}};
// The 2 is the element count of kTestTypes and has to follow any entry added to or taken from that
// array.
inline constexpr ComTypeLibDesc kTestLib = {"TestLib", {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}}, kTestTypes, 2};

class TestContact : public DispatchObject {
public:
    // The 1 matches the position of Contact in kTestTypes, with Folder at 0, so the order of that
    // array matters here. With typed false the base class gets a null library description instead.
    explicit TestContact(bool typed = true) : DispatchObject(typed ? &kTestLib : nullptr, 1) {}
    ~TestContact() override {
        if (m_parent) m_parent->Release();
    }

    CString name = "Smith";
    LONG age = 42;
    bool locked = false;
    DATE birthday = 0;
    // Holds one counted reference, taken in the put branch of kIdParent and given back there on
    // replacement or in the destructor.
    IDispatch* m_parent = nullptr;
    // Recorded before the id is looked at, so a call that fails or names an unknown member updates
    // it too.
    WORD lastFlags = 0;

protected:
    std::span<const DispMember> Members() const override {
        // Static storage keeps the array alive after the return, as the span handed out merely
        // points at it.
        static const DispMember kMembers[] = {
            {"Name", kIdName},       {"Age", kIdAge},       {"Subtract", kIdSubtract},
            {"Save", kIdSave},       {"Locked", kIdLocked}, {"Split", kIdSplit},
            {"Birthday", kIdBirthday}, {"Parent", kIdParent}, {"Gone", kIdGone},
            {"Echo", kIdEcho},
        };
        return kMembers;
    }

    HRESULT InvokeMember(DISPID id, DispatchArgs& args, VARIANT& result) override {
        lastFlags = args.Flags();
        switch (id) {
            // The default value shares the branch of Name, so reading or writing the object itself
            // reads or writes its name.
            case DISPID_VALUE:
            case kIdName:
                if (args.IsPut()) {
                    args.Require(0);
                    name = args.String(DispatchArgs::kValue);
                } else {
                    SetResult(result, name);
                }
                return S_OK;
            case kIdAge:
                if (args.IsPut()) age = args.Long(DispatchArgs::kValue);
                else SetResult(result, age);
                return S_OK;
            case kIdLocked:
                if (args.IsPut()) locked = args.Bool(DispatchArgs::kValue);
                else SetResult(result, locked);
                return S_OK;
            case kIdBirthday:
                if (args.IsPut()) birthday = args.Date(DispatchArgs::kValue);
                else SetResultDate(result, birthday);
                return S_OK;
            case kIdSubtract:
                // Reading Subtract as a property is refused, unlike the other members here, which
                // don't check for a method call.
                if (!args.IsMethod()) return DISP_E_MEMBERNOTFOUND;
                args.Require(2);
                // Subtraction shows up swapped arguments: (10, 3) must give 7, and reversed
                // positions would give -7.
                SetResult(result, args.Long(0) - args.Long(1));
                return S_OK;
            case kIdSave:
                if (locked) throw DispatchError(E_ACCESSDENIED, "TestApp", "The item is read-only.");
                return S_OK;
            case kIdSplit: {
                args.Require(2);
                CString text = args.String(0);
                // With "ann lee" the blank is at 3, so the first word is "ann" and the result 2.
                // With "ann" Find gives -1, the whole text is the word and the result is 1.
                int blank = text.Find(' ');
                CString first = blank < 0 ? text : text.Left(blank);
                Var word;
                word.v.vt = VT_BSTR;
                word.v.bstrVal = first.AllocSysString();
                args.SetOut(1, word.v);
                SetResult(result, static_cast<LONG>(blank < 0 ? 1 : 2));
                return S_OK;
            }
            case kIdParent:
                if (args.IsPut()) {
                    IDispatch* p = args.Dispatch(DispatchArgs::kValue);
                    // The new parent gains its reference before the old one loses its own. Putting
                    // the same object again would otherwise drop what may be its last reference.
                    if (p) p->AddRef();
                    if (m_parent) m_parent->Release();
                    m_parent = p;
                } else {
                    SetResult(result, m_parent);
                }
                return S_OK;
            case kIdEcho:
                args.Require(1);
                SetResultCopy(result, args.At(0));
                return S_OK;
            case kIdGone:
                // Carries just the HRESULT, without the source and description that Save supplies.
                throw DispatchError(RPC_E_DISCONNECTED);
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }
};

}  // namespace comtest
