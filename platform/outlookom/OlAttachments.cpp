// Attachments and Attachment over an item's unsaved changes (the item's Save writes them).
#include <fstream>
#include <iterator>

#include "platform/mapi/mapicode.h"
#include "platform/outlookom/OlObjects.h"

namespace olom {

namespace {

// Refers to an attachment by the shared edit and a zero-based position, and holds no copy of its
// data. Member calls read the edit's list as it stands at that moment, unsaved additions and
// removals included.
class AttachmentObject final : public OlObject {
public:
    AttachmentObject(std::shared_ptr<sim::ItemEdit> edit, size_t index)
        : OlObject(kTypeAttachment, "Attachment"), m_edit(std::move(edit)), m_index(index) {}

protected:
    std::span<const DispMember> Members() const override {
        static const DispMember m[] = {
            {"Application", oldisp::Application}, {"Class", oldisp::Class},
            {"Session", oldisp::Session},         {"Parent", oldisp::Parent},
            {"DisplayName", oldisp::DisplayName}, {"FileName", oldisp::FileName},
            {"PathName", oldisp::PathName},       {"Type", oldisp::AttachmentType},
            {"Position", oldisp::Position},       {"Index", oldisp::Index},
            {"SaveAsFile", oldisp::SaveAsFile},   {"Delete", oldisp::AttachmentDelete},
        };
        return m;
    }

    // Both checks run before the switch, so even Application and Class raise once the item or the
    // position is gone. With two attachments, m_index 1 passes and m_index 2 raises
    // MAPI_E_NOT_FOUND.
    HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) override {
        if (!m_edit->alive()) Raise(MAPI_E_OBJECT_DELETED, "The item has been moved or deleted.");
        if (m_index >= m_edit->attachments().size()) Raise(MAPI_E_NOT_FOUND, "The attachment has been deleted.");
        // Valid only until the list is edited. The two cases that edit go through
        // editAttachments() and do not touch this reference afterwards; a new case must keep to
        // that.
        const sim::Attachment& a = m_edit->attachments()[m_index];
        // Hands a newly made object to the caller. The result takes it first and the creation
        // reference is released second; in the reverse order the object could be destroyed before
        // it is stored.
        auto give = [&](IDispatch* d) {
            SetResult(result, d);
            d->Release();
            return S_OK;
        };
        switch (id) {
        case oldisp::Application: return give(NewApplication());
        case oldisp::Session: return give(NewNameSpace());
        case oldisp::Parent: return give(NewItem(m_edit));
        case oldisp::Class: SetResult(result, static_cast<LONG>(kClassAttachment)); return S_OK;
        case oldisp::DisplayName:
            // The same id serves get and put. A put changes the name in the edit's list, while the
            // file name stays as it was.
            if (args.IsPut()) m_edit->editAttachments()[m_index].displayName = args.String(DispatchArgs::kValue).str();
            else SetResult(result, CString(a.displayName));
            return S_OK;
        case oldisp::FileName: SetResult(result, CString(a.fileName)); return S_OK;
        case oldisp::PathName: SetResult(result, ""); return S_OK;
        case oldisp::AttachmentType: SetResult(result, static_cast<LONG>(a.type)); return S_OK;
        case oldisp::Position: SetResult(result, static_cast<LONG>(a.position)); return S_OK;
        // Callers count from 1: m_index 0 is reported as 1, the number that Attachments.Item
        // accepts for the same entry.
        case oldisp::Index: SetResult(result, static_cast<LONG>(m_index + 1)); return S_OK;
        case oldisp::SaveAsFile: {
            args.Require(1);
            // Binary mode keeps the bytes unchanged on platforms that translate line ends, and
            // trunc replaces the content of an existing file.
            std::ofstream out(args.String(0).str(), std::ios::binary | std::ios::trunc);
            if (out) out.write(reinterpret_cast<const char*>(a.data.data()), static_cast<std::streamsize>(a.data.size()));
            // A failed open skips the write and arrives at this same test, so it raises just as a
            // write that put the stream in an error state does.
            if (!out) Raise(E_FAIL, "Cannot save the attachment. Cannot create file.");
            return S_OK;
        }
        case oldisp::AttachmentDelete: {
            auto& list = m_edit->editAttachments();
            // The range check at the top of Member guarantees that this iterator points at an
            // element.
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(m_index));
            return S_OK;
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::shared_ptr<sim::ItemEdit> m_edit;
    size_t m_index;
};

// Keeps only the edit and builds a new AttachmentObject for each request, so two calls of Item(1)
// give two objects over the same entry.
class AttachmentsObject final : public OlObject {
public:
    explicit AttachmentsObject(std::shared_ptr<sim::ItemEdit> edit)
        : OlObject(kTypeAttachments, "Attachments"), m_edit(std::move(edit)) {}

protected:
    std::span<const DispMember> Members() const override {
        static const DispMember m[] = {
            {"Application", oldisp::Application}, {"Class", oldisp::Class}, {"Session", oldisp::Session},
            {"Parent", oldisp::Parent},           {"Count", oldisp::Count}, {"Item", oldisp::Item},
            {"Add", oldisp::Add},                 {"Remove", oldisp::Remove},
        };
        return m;
    }
    // Lets InvokeMember turn a call without a member name, such as attachments(1), into Item.
    DISPID DefaultMember() const override { return oldisp::Item; }

    HRESULT Member(DISPID id, DispatchArgs& args, VARIANT& result) override {
        if (!m_edit->alive()) Raise(MAPI_E_OBJECT_DELETED, "The item has been moved or deleted.");
        auto give = [&](IDispatch* d) {
            SetResult(result, d);
            d->Release();
            return S_OK;
        };
        const size_t count = m_edit->attachments().size();
        switch (id) {
        case oldisp::Application: return give(NewApplication());
        case oldisp::Session: return give(NewNameSpace());
        case oldisp::Parent: return give(NewItem(m_edit));
        case oldisp::Class: SetResult(result, static_cast<LONG>(kClassAttachments)); return S_OK;
        case oldisp::Count: SetResult(result, static_cast<LONG>(count)); return S_OK;
        case oldisp::Item: {
            args.Require(1);
            const LONG i = args.Long(0);
            // The test for i < 1 comes first, so a negative number never reaches the cast to
            // size_t. With three attachments, 0 and 4 raise, and 3 becomes position 2.
            if (i < 1 || static_cast<size_t>(i) > count) Raise(DISP_E_BADINDEX, "Array index out of bounds.");
            return give(new AttachmentObject(m_edit, static_cast<size_t>(i - 1)));
        }
        case oldisp::Remove: {
            args.Require(1);
            const LONG i = args.Long(0);
            if (i < 1 || static_cast<size_t>(i) > count) Raise(DISP_E_BADINDEX, "Array index out of bounds.");
            auto& list = m_edit->editAttachments();
            list.erase(list.begin() + (i - 1));
            return S_OK;
        }
        case oldisp::Add: {
            args.Require(1, 4);
            const std::string path = args.String(0).str();
            std::ifstream in(path, std::ios::binary);
            // Raised before the list is touched, so a file that cannot be opened leaves the
            // attachments as they were.
            if (!in) Raise(E_FAIL, "Cannot add the attachment; the file could not be found.");
            sim::Attachment a;
            // Reads the whole file into memory now; the attachment does not need the file
            // afterwards.
            a.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // Either kind of slash ends the folder part: "docs/a.txt" gives "a.txt", and a path
            // without a slash is used whole.
            const size_t slash = path.find_last_of("/\\");
            a.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
            a.type = args.Long(1, 1);
            a.position = args.Long(2, -1);
            // Needs a.fileName, which is the default when the fourth argument is left out, so it
            // has to come after the path is split.
            a.displayName = args.String(3, CString(a.fileName)).str();
            auto& list = m_edit->editAttachments();
            list.push_back(std::move(a));
            return give(new AttachmentObject(m_edit, list.size() - 1));
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::shared_ptr<sim::ItemEdit> m_edit;
};

}  // namespace

// The caller owns the reference of the returned object and has to release it, as the give helpers
// above do.
IDispatch* NewAttachments(std::shared_ptr<sim::ItemEdit> edit) { return new AttachmentsObject(std::move(edit)); }

}  // namespace olom
