// Application and NameSpace.
#include "platform/com/combase.h"
#include "platform/mapi/mapicode.h"
#include "platform/outlookom/OlObjects.h"
#include "platform/outlookom/OutlookApp.h"
#include "platform/sim/World.h"

namespace olom {

namespace {

// Supplies the entry points of the object model: the application object, the name space under it,
// and the COM registration through which clients get the first of them. A client's request runs
// through the registered factory into OlGetApplication, which refuses it unless Outlook is
// running. From there the name space leads to default folders, to the stores' folders, and to
// single items or folders by entry ID. Both objects are stateless and take everything from the
// simulated Outlook and its running profile on each call.
const char* VersionText(sim::OutlookVersion v) {
    switch (v) {
    case sim::OutlookVersion::TooOld: return "7.0.0.1234";
    case sim::OutlookVersion::V98: return "8.5.5104";
    case sim::OutlookVersion::V2000: return "9.0.0.2711";
    case sim::OutlookVersion::V2002: return "10.0.2627";
    case sim::OutlookVersion::V2003: return "11.0.5510";
    case sim::OutlookVersion::TooNew: return "12.0.4518";
    }
    return "11.0.5510";
}

// The message class that Items.Add and CreateItem give an item type.
const char* ClassOfItemType(LONG type) {
    // A type without an entry gives nullptr, which both users, CreateItem and Items.Add, must test
    // before taking it as text.
    switch (type) {
    case 0: return "IPM.Note";
    case 1: return "IPM.Appointment";
    case 2: return "IPM.Contact";
    case 3: return "IPM.Task";
    case 5: return "IPM.StickyNote";
    case 6: return "IPM.Post";
    case 7: return "IPM.DistList";
    default: return nullptr;
    }
}

// Chooses the folder a new item from CreateItem belongs to. Types such as 0 and 6 share the Drafts
// folder, and so does an unknown type, so it is ClassOfItemType that decides whether a type is
// valid.
int DefaultFolderOfItemType(LONG type) {
    switch (type) {
    case 1: return sim::kFolderCalendar;
    case 2:
    case 7: return sim::kFolderContacts;
    case 3: return sim::kFolderTasks;
    case 5: return sim::kFolderNotes;
    default: return sim::kFolderDrafts;
    }
}

class Application final : public OlObject {
public:
    Application() : OlObject(kTypeApplication, "Application") {}

protected:
    std::span<const DispMember> Members() const override {
        static const DispMember m[] = {
            {"Application", oldisp::Application}, {"Class", oldisp::Class},
            {"Session", oldisp::Session},         {"Parent", oldisp::Parent},
            {"GetNamespace", oldisp::GetNamespace}, {"Version", oldisp::Version},
            {"Name", oldisp::Name},               {"CreateItem", oldisp::CreateItem},
        };
        return m;
    }
    HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) override {
        switch (id) {
        case oldisp::Application:
            // No object is created here, so there is no creating reference to release, unlike in
            // the name space case below.
            SetResult(result, static_cast<IDispatch*>(this));
            return S_OK;
        case oldisp::Parent: SetResult(result, static_cast<IDispatch*>(nullptr)); return S_OK;
        case oldisp::Class: SetResult(result, static_cast<LONG>(kClassApplication)); return S_OK;
        case oldisp::Version: SetResult(result, VersionText(O().version)); return S_OK;
        case oldisp::Name: SetResult(result, "Outlook"); return S_OK;
        case oldisp::Session:
        case oldisp::GetNamespace: {
            // Session and GetNamespace give the same object, but only GetNamespace takes an
            // argument, which must be "MAPI" in upper or lower case.
            if (id == oldisp::GetNamespace) {
                args.Require(1);
                if (args.String(0).CompareNoCase("MAPI") != 0) Raise(E_INVALIDARG, "The name space is not known.");
            }
            IDispatch* ns = NewNameSpace();
            SetResult(result, ns);
            ns->Release();
            return S_OK;
        }
        case oldisp::CreateItem: {
            args.Require(1);
            const LONG type = args.Long(0);
            const char* cls = ClassOfItemType(type);
            sim::Profile& p = RunningProfile();
            sim::Store* st = O().defaultStore(p);
            sim::Folder* f = st ? st->defaultFolder(DefaultFolderOfItemType(type)) : nullptr;
            // One error covers an unknown type, a profile without a default store and a store
            // without the wanted folder. Past this line st is not null either, since f could only
            // come from it.
            if (!cls || !f) Raise(E_INVALIDARG, "The item type is not known.");
            IDispatch* item =
                NewItem(std::make_shared<sim::ItemEdit>(sim::ItemEdit::NewItem(st->uid, f->num, cls)));
            SetResult(result, item);
            item->Release();
            return S_OK;
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

class NameSpace final : public OlObject {
public:
    NameSpace() : OlObject(kTypeNameSpace, "NameSpace") {}

protected:
    std::span<const DispMember> Members() const override {
        static const DispMember m[] = {
            {"Application", oldisp::Application},
            {"Class", oldisp::Class},
            {"Session", oldisp::Session},
            {"Parent", oldisp::Parent},
            {"Type", oldisp::Type},
            {"Folders", oldisp::Folders},
            {"GetDefaultFolder", oldisp::GetDefaultFolder},
            {"GetItemFromID", oldisp::GetItemFromID},
            {"GetFolderFromID", oldisp::GetFolderFromID},
            {"Offline", oldisp::Offline},
            {"Logon", oldisp::Logon},
            {"Logoff", oldisp::Logoff},
        };
        return m;
    }
    HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) override {
        switch (id) {
        case oldisp::Application:
        case oldisp::Parent: {
            IDispatch* app = NewApplication();
            SetResult(result, app);
            app->Release();
            return S_OK;
        }
        case oldisp::Session: SetResult(result, static_cast<IDispatch*>(this)); return S_OK;
        case oldisp::Class: SetResult(result, static_cast<LONG>(kClassNameSpace)); return S_OK;
        case oldisp::Type: SetResult(result, "MAPI"); return S_OK;
        case oldisp::Offline:
            RunningProfile();
            SetResult(result, O().offline);
            return S_OK;
        case oldisp::Logon:
        // Both succeed without looking at their arguments or at the profile.
        case oldisp::Logoff: return S_OK;
        case oldisp::Folders: {
            RunningProfile();
            // An empty UID with parent number 0 asks for the list of the stores' top folders.
            IDispatch* f = NewFolders({}, 0);
            SetResult(result, f);
            f->Release();
            return S_OK;
        }
        case oldisp::GetDefaultFolder: {
            args.Require(1);
            sim::Profile& p = RunningProfile();
            sim::Store* st = O().defaultStore(p);
            sim::Folder* f = st ? st->defaultFolder(args.Long(0)) : nullptr;
            // A missing default store and a folder number the store does not have end in the same
            // error; a folder found implies a store.
            if (!f) Raise(MAPI_E_NOT_FOUND, "The default folder could not be found.");
            IDispatch* d = NewFolder(st->uid, f->num);
            SetResult(result, d);
            d->Release();
            return S_OK;
        }
        case oldisp::GetItemFromID:
        case oldisp::GetFolderFromID: {
            args.Require(1, 2);
            sim::Profile& p = RunningProfile();
            const sim::Bytes entry = BytesOfHex(args.String(0));
            sim::Store* st = nullptr;
            // A store ID given by the client decides the store. Without one, the store is worked
            // out from the entry ID itself, and st stays null if that fails.
            if (args.Has(1)) {
                st = O().storeByEntryId(BytesOfHex(args.String(1)));
                if (!st) Raise(MAPI_E_NOT_FOUND, "The message store could not be found.");
            } else if (auto uid = O().storeUidOfObjectId(entry)) {
                st = O().storeByUid(*uid);
            }
            // The store must also belong to the running profile; one that is known but not part of
            // it is reported as not found.
            if (!st || std::find(p.stores.begin(), p.stores.end(), st->uid) == p.stores.end())
                Raise(MAPI_E_NOT_FOUND, "The operation failed. An object could not be found.");
            sim::Outlook::Found f = O().find(*st, entry);
            IDispatch* d = nullptr;
            // The kind of object must fit the method called. An item's ID passed to
            // GetFolderFromID is refused even if the lookup also filled in a folder, and a
            // folder's ID passed to GetItemFromID leaves d null.
            if (id == oldisp::GetItemFromID && f.item) {
                O().opened(*f.item);
                d = NewItem(std::make_shared<sim::ItemEdit>(st->uid, f.item->num));
            } else if (id == oldisp::GetFolderFromID && f.folder && !f.item)
                d = NewFolder(st->uid, f.folder->num);
            if (!d) Raise(MAPI_E_NOT_FOUND, "The operation failed. An object could not be found.");
            SetResult(result, d);
            d->Release();
            return S_OK;
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

}  // namespace

// Each call makes a new object whose first reference belongs to the caller. Two application
// pointers obtained separately are therefore different objects, though they act alike.
IDispatch* NewApplication() { return new Application(); }
IDispatch* NewNameSpace() { return new NameSpace(); }

// Gives Items.Add the same mapping that CreateItem uses, so both accept the same item types.
const char* ClassOfItemTypeForItems(LONG type) { return ClassOfItemType(type); }

}  // namespace olom

// Hands the caller an owned application object. The output is cleared before any other check, so
// it is null whenever the call fails, and MK_E_UNAVAILABLE says that Outlook is not running.
HRESULT OlGetApplication(IDispatch** application) {
    if (!application) return E_POINTER;
    *application = nullptr;
    if (HRESULT hr = sim::PlatformCall("Outlook.Application")) return hr;
    if (!olom::O().running) return MK_E_UNAVAILABLE;
    *application = olom::NewApplication();
    return S_OK;
}

namespace {
constexpr CLSID kOutlookClsid = {0x0006F03A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}

HRESULT OlRegisterServer() {
    return ComRegisterServer(
        "Outlook.Application", kOutlookClsid,
        [](IUnknown* outer, REFIID iid, void** object) -> HRESULT {
            if (!object) return E_POINTER;
            *object = nullptr;
            // Aggregation is refused, so a caller that passes an outer object gets no instance.
            if (outer) return CLASS_E_NOAGGREGATION;
            IDispatch* app = nullptr;
            HRESULT hr = OlGetApplication(&app);
            // The factory reports one code for every failure, so a client creating the object sees
            // a server that did not start, not the MK_E_UNAVAILABLE of OlGetApplication.
            if (FAILED(hr)) return CO_E_SERVER_EXEC_FAILURE;
            hr = app->QueryInterface(iid, object);
            // A successful QueryInterface holds its own reference for the caller. If the interface
            // is not supported, this release frees the object.
            app->Release();
            return hr;
        },
        CLSCTX_LOCAL_SERVER);
}
