// Message stores, folders, messages and property streams over the simulated store.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/mapi/MapiImpl.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/win/codepage.h"

namespace mapi_impl {

namespace {

// Rows are keyed by the 16-bit id alone and the value keeps the type, so tags that differ only in
// type meet the same entry: 0x0037001E and 0x0037001F both give 0x0037.
uint16_t Id(ULONG tag) { return static_cast<uint16_t>(PROP_ID(tag)); }

// Properties the store computes; writing them is refused.
bool IsComputed(ULONG tag) {
    // Only ids are compared, so a computed property can't be written by asking for it under
    // another type.
    switch (PROP_ID(tag)) {
    case PROP_ID(PR_ENTRYID):
    case PROP_ID(PR_RECORD_KEY):
    case PROP_ID(PR_PARENT_ENTRYID):
    case PROP_ID(PR_STORE_ENTRYID):
    case PROP_ID(PR_STORE_RECORD_KEY):
    case PROP_ID(PR_OBJECT_TYPE):
    case PROP_ID(PR_INSTANCE_KEY):
    case PROP_ID(PR_MAPPING_SIGNATURE):
    case PROP_ID(PR_HASATTACH):
    case PROP_ID(PR_ACCESS_LEVEL):
    case PROP_ID(PR_LONGTERM_ENTRYID_FROM_TABLE):
    case PROP_ID(PR_CONTENT_COUNT):
    case PROP_ID(PR_SUBFOLDERS): return true;
    default: return false;
    }
}

// What a property stream writes back to.
class StreamOwner {
public:
    // Gets the stream's whole contents on each commit, not just the part that changed.
    virtual void storeStream(ULONG tag, const sim::Bytes& bytes) = 0;

protected:
    // Protected and not virtual, so nobody can delete an owner through this interface; its life is
    // governed by the COM reference count.
    ~StreamOwner() = default;
};

// IMAPIProp for one kind of object; I is its interface.
template <class I>
class PropObject : public ComObject<I> {
public:
    // Reports the last failure that enter or fail noted, whatever code the caller passes in. A
    // later success doesn't clear the text.
    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
        return MakeError(m_lastError.empty() ? "No error." : m_lastError, error);
    }
    // The public method adds the simulated fault and the error text; what saving means is left to
    // the virtual saveChanges of each kind of object.
    HRESULT SaveChanges(ULONG flags) override {
        if (HRESULT hr = enter("SaveChanges")) return hr;
        return fail(saveChanges(flags), "SaveChanges");
    }
    // A null tag list asks for each property the object has. Otherwise the values come back in the
    // order asked, repeats included, and missing ones turn the result into a warning instead of a
    // failure.
    HRESULT GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) override {
        if (!count || !values) return MAPI_E_INVALID_PARAMETER;
        *count = 0;
        *values = nullptr;
        if (HRESULT hr = enter("GetProps")) return hr;
        std::vector<ULONG> list = TagsOf(tags);
        std::optional<RowMap> row;
        if (tags) {
            std::vector<uint16_t> ids;
            for (ULONG tag : list) ids.push_back(Id(tag));
            // currentOnly needs its ids sorted, as Message searches them by halves. list itself
            // stays as the caller gave it, because it sets the order of the answer.
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            row = currentOnly(ids);
        } else {
            row = current();
        }
        if (!row) return fail(MAPI_E_OBJECT_DELETED, "GetProps");
        // Without a request the tags come from the row itself. Values of type PT_ERROR are left
        // out here, while a caller who names such a property still reaches its entry.
        if (!tags)
            for (const auto& [id, v] : *row)
                if (v.type != PT_ERROR) list.push_back(PROP_TAG(v.type, id));
        return BuildValuesFrom(
            list,
            [&](ULONG tag) -> const sim::Value* {
                // The pointer leads into row, which stays alive and unchanged until
                // BuildValuesFrom has copied what it needs.
                auto it = row->find(Id(tag));
                return it == row->end() ? nullptr : &it->second;
            },
            count, values);
    }
    HRESULT GetPropList(ULONG, LPSPropTagArray* tags) override {
        if (!tags) return MAPI_E_INVALID_PARAMETER;
        *tags = nullptr;
        if (HRESULT hr = enter("GetPropList")) return hr;
        std::optional<RowMap> row = current();
        if (!row) return MAPI_E_OBJECT_DELETED;
        void* buf = nullptr;
        // Sized for the whole row; cValues can end up smaller, since properties of type PT_ERROR
        // are skipped while filling.
        SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(row->size())), &buf);
        if (FAILED(sc)) return sc;
        auto* t = static_cast<LPSPropTagArray>(buf);
        t->cValues = 0;
        for (const auto& [id, v] : *row)
            if (v.type != PT_ERROR) t->aulPropTag[t->cValues++] = PROP_TAG(v.type, id);
        *tags = t;
        return S_OK;
    }
    HRESULT OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN* object) override {
        if (object) *object = nullptr;
        if (HRESULT hr = enter("OpenProperty")) return hr;
        return MAPI_E_NO_SUPPORT;
    }
    // Each value is handled on its own, so one refusal doesn't stop the rest and the call still
    // succeeds. With three values of which the second is computed, the first and third are written
    // and the problem list holds one entry with index 1.
    HRESULT SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override {
        if (problems) *problems = nullptr;
        if (HRESULT hr = enter("SetProps")) return hr;
        if (count && !values) return MAPI_E_INVALID_PARAMETER;
        sim::Store* st = store();
        if (!st || !exists()) return fail(MAPI_E_OBJECT_DELETED, "SetProps");
        std::vector<SPropProblem> found;
        for (ULONG i = 0; i < count; ++i) {
            const ULONG tag = values[i].ulPropTag;
            SCODE sc = S_OK;
            sim::Value v;
            std::optional<sim::PropKey> key = KeyOfTag(*st, tag);
            // These types carry nothing to store and are passed over without a problem. The first
            // branch that applies decides, so a failed conversion leaves its code in sc and write
            // isn't reached.
            if (PROP_TYPE(tag) == PT_ERROR || PROP_TYPE(tag) == PT_UNSPECIFIED || PROP_TYPE(tag) == PT_NULL) sc = S_OK;
            else if (IsComputed(tag)) sc = MAPI_E_COMPUTED;
            else if (!key) sc = MAPI_E_UNEXPECTED_ID;
            else if (FAILED(sc = ToSim(values[i], &v))) {
            } else {
                // v lasts only for this pass of the loop, so write must keep a copy and not the
                // pointer.
                sc = write(*key, &v);
            }
            if (FAILED(sc)) found.push_back({i, tag, sc});
        }
        return problemsOut(found, problems);
    }
    // Deleting is a write with a null value, which gives it the same refusals and the same problem
    // list as SetProps.
    HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override {
        if (problems) *problems = nullptr;
        if (HRESULT hr = enter("DeleteProps")) return hr;
        if (!tags) return MAPI_E_INVALID_PARAMETER;
        sim::Store* st = store();
        if (!st || !exists()) return fail(MAPI_E_OBJECT_DELETED, "DeleteProps");
        std::vector<SPropProblem> found;
        for (ULONG i = 0; i < tags->cValues; ++i) {
            const ULONG tag = tags->aulPropTag[i];
            std::optional<sim::PropKey> key = KeyOfTag(*st, tag);
            SCODE sc = IsComputed(tag) ? MAPI_E_COMPUTED : (key ? write(*key, nullptr) : MAPI_E_UNEXPECTED_ID);
            if (FAILED(sc)) found.push_back({i, tag, sc});
        }
        return problemsOut(found, problems);
    }
    HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                   LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetNamesFromIDs(LPSPropTagArray* tags, LPGUID, ULONG, ULONG* count, LPMAPINAMEID** names) override {
        if (HRESULT hr = enter("GetNamesFromIDs")) return hr;
        sim::Store* st = store();
        // Names belong to the store, so only the store has to exist; the object itself may already
        // be deleted.
        if (!st) return MAPI_E_OBJECT_DELETED;
        return GetNamesFromIDsIn(*st, tags, count, names);
    }
    HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) override {
        if (tags) *tags = nullptr;
        if (HRESULT hr = enter("GetIDsFromNames")) return hr;
        sim::Store* st = store();
        if (!st) return MAPI_E_OBJECT_DELETED;
        return GetIDsFromNamesIn(*st, count, names, flags, tags);
    }

protected:
    PropObject(sim::Bytes storeUid, const char* name) : m_store(std::move(storeUid)), m_name(name) {}

    // Looked up by uid on each call and never kept, because the store can go away while this
    // object lives. Callers must test for null.
    sim::Store* store() const { return O().storeByUid(m_store); }
    // Builds the row afresh from the present state; no value means that the object or its store is
    // gone.
    virtual std::optional<RowMap> current() = 0;
    // The same, where only the properties of wanted (sorted ids) are needed.
    virtual std::optional<RowMap> currentOnly(const std::vector<uint16_t>&) { return current(); }
    // The default builds a full row just to see whether there is one, so a class with a cheaper
    // test should override it.
    virtual bool exists() { return current().has_value(); }
    virtual SCODE write(const sim::PropKey& key, const sim::Value* value) = 0;  // null: delete
    virtual HRESULT saveChanges(ULONG) { return exists() ? S_OK : MAPI_E_OBJECT_DELETED; }

    // Called before the real work, with a name such as "IMessage::GetProps". Any non-zero result
    // ends the calling method at once, which is how an injected fault stops it before it changes
    // something.
    HRESULT enter(const char* method) {
        const std::string op = m_name + "::" + method;
        HRESULT hr = Call(op.c_str());
        if (hr) m_lastError = op + " failed.";
        return hr;
    }
    // Passes the code through unchanged, so it can wrap a return. Warnings aren't failures and
    // leave the error text alone.
    HRESULT fail(HRESULT hr, const char* method) {
        if (FAILED(hr)) m_lastError = m_name + "::" + method + " failed.";
        return hr;
    }

    sim::Bytes m_store;
    std::string m_name;
    std::string m_lastError;

private:
    // Refused properties are reported only through the list: the result is S_OK whether there were
    // any or not, and a caller who passes no list isn't told. The caller frees the list.
    static HRESULT problemsOut(const std::vector<SPropProblem>& found, LPSPropProblemArray* problems) {
        if (!problems || found.empty()) return S_OK;
        void* buf = nullptr;
        // Measured from the start of the array, so that exactly the entries found are counted.
        // With 4-byte fields, two problems take 4 + 2 * 12 = 28 bytes.
        SCODE sc = MAPIAllocateBuffer(
            static_cast<ULONG>(offsetof(SPropProblemArray, aProblem) + found.size() * sizeof(SPropProblem)), &buf);
        if (FAILED(sc)) return sc;
        auto* p = static_cast<LPSPropProblemArray>(buf);
        p->cProblem = static_cast<ULONG>(found.size());
        for (size_t i = 0; i < found.size(); ++i) p->aProblem[i] = found[i];
        *problems = p;
        return S_OK;
    }
};

// ---- Property stream ----

class PropertyStream final : public ComObject<IStream> {
public:
    // The stream works on its own copy of the data, and the owner sees nothing before Commit. The
    // reference taken here keeps the owner alive, even if the caller releases the message first.
    PropertyStream(IUnknown* ownerObject, StreamOwner* owner, ULONG tag, sim::Bytes data, bool writable)
        : m_ownerObject(ownerObject), m_owner(owner), m_tag(tag), m_data(std::move(data)), m_writable(writable) {
        m_ownerObject->AddRef();
    }
    // Doesn't commit, so writes that no Commit followed are lost with the stream.
    ~PropertyStream() override { m_ownerObject->Release(); }

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        if (read) *read = 0;
        if (HRESULT hr = Call("IStream::Read")) return hr;
        if (!buffer && count) return STG_E_INVALIDPOINTER;
        // The first test matters when Seek has moved past the end, where the unsigned subtraction
        // would wrap to a huge number. With 10 bytes and the position at 8, a request for 5 gives
        // 2; at the end it gives 0 and still succeeds.
        const size_t n = m_pos >= m_data.size() ? 0 : std::min<size_t>(count, m_data.size() - m_pos);
        if (n) std::memcpy(buffer, m_data.data() + m_pos, n);
        m_pos += n;
        if (read) *read = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
        if (written) *written = 0;
        if (HRESULT hr = Call("IStream::Write")) return hr;
        if (!m_writable) return STG_E_ACCESSDENIED;
        if (!buffer && count) return STG_E_INVALIDPOINTER;
        // Writing beyond the end grows the data, and the gap is filled with zeros: 4 bytes,
        // position 6 and 2 written make 8 bytes, with bytes 4 and 5 zero. Writing inside the data
        // overwrites and never shortens it.
        if (m_pos + count > m_data.size()) m_data.resize(m_pos + count);
        if (count) std::memcpy(m_data.data() + m_pos, buffer, count);
        m_pos += count;
        m_changed = true;
        if (written) *written = count;
        return S_OK;
    }
    // The target may lie past the end, but not before the start. Moving by -3 from the end of 10
    // bytes gives 7, while -11 is refused and leaves the position alone.
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        int64_t base = origin == STREAM_SEEK_SET ? 0
                       : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(m_pos)
                       : origin == STREAM_SEEK_END ? static_cast<int64_t>(m_data.size())
                                                   : -1;
        // Only an unknown origin gives a negative base.
        if (base < 0) return STG_E_INVALIDFUNCTION;
        const int64_t to = base + move.QuadPart;
        if (to < 0) return STG_E_INVALIDFUNCTION;
        m_pos = static_cast<size_t>(to);
        if (newPosition) newPosition->QuadPart = m_pos;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        if (!m_writable) return STG_E_ACCESSDENIED;
        // The position isn't adjusted: after a cut it may lie past the end, where Read returns
        // nothing and Write fills the gap.
        m_data.resize(static_cast<size_t>(size.QuadPart));
        m_changed = true;
        return S_OK;
    }
    // Passes on what is left from the current position, at most count bytes, in a single Write.
    // read tells how much was taken from here, written how much the target reported.
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        if (!target) return STG_E_INVALIDPOINTER;
        const size_t n = m_pos >= m_data.size() ? 0 : std::min<size_t>(count.QuadPart, m_data.size() - m_pos);
        ULONG w = 0;
        HRESULT hr = target->Write(m_data.data() + m_pos, static_cast<ULONG>(n), &w);
        m_pos += n;
        if (read) read->QuadPart = n;
        if (written) written->QuadPart = w;
        return hr;
    }
    // Hands the full contents to the owner. For a message that only changes its pending edit, so
    // the message still needs its own SaveChanges.
    HRESULT Commit(DWORD) override {
        if (HRESULT hr = Call("IStream::Commit")) return hr;
        if (!m_writable) return STG_E_ACCESSDENIED;
        m_owner->storeStream(m_tag, m_data);
        m_changed = false;
        return S_OK;
    }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        // Cleared first, so the name pointer is null and the caller has no string to free.
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_data.size();
        stat->grfMode = m_writable ? STGM_READWRITE : STGM_READ;
        return S_OK;
    }
    HRESULT Clone(IStream** clone) override {
        if (clone) *clone = nullptr;
        return STG_E_INVALIDFUNCTION;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (IsEqualIID(riid, IID_ISequentialStream)) return static_cast<ISequentialStream*>(this);
        return ComObject<IStream>::FindInterface(riid);
    }

private:
    // Both pointers lead to the same object: this one for counting references, m_owner for the
    // call back. m_owner is valid only because of the reference held here.
    IUnknown* m_ownerObject;
    StreamOwner* m_owner;
    ULONG m_tag;
    sim::Bytes m_data;
    bool m_writable;
    size_t m_pos = 0;
    bool m_changed = false;
};

// ---- Message ----

class Message final : public PropObject<IMessage>, public StreamOwner {
public:
    // The base class is built before m_edit, so the uid is read from edit before its contents are
    // moved away.
    explicit Message(sim::ItemEdit edit) : PropObject(edit.storeUid(), "IMessage"), m_edit(std::move(edit)) {}

    // Offers streams over binary and ANSI string properties only. The stream starts with a copy of
    // the value, so later changes to the message don't show in it.
    HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, LPUNKNOWN* object) override {
        if (!object) return MAPI_E_INVALID_PARAMETER;
        *object = nullptr;
        if (HRESULT hr = enter("OpenProperty")) return hr;
        if (!iid || !(IsEqualIID(*iid, IID_IStream) || IsEqualIID(*iid, IID_ISequentialStream)))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        const ULONG type = PROP_TYPE(tag);
        if (type != PT_BINARY && type != PT_STRING8) return MAPI_E_NO_SUPPORT;
        sim::Store* st = store();
        if (!st || !m_edit.alive()) return fail(MAPI_E_OBJECT_DELETED, "OpenProperty");
        std::optional<sim::PropKey> key = KeyOfTag(*st, tag);
        if (!key) return fail(MAPI_E_NOT_FOUND, "OpenProperty");
        // Creating starts with an empty stream and doesn't look at a present value, which stays as
        // it is until the stream is committed. Without this flag the property must already exist.
        const bool create = (flags & MAPI_CREATE) != 0;
        // Creating implies writing. Otherwise either the MAPI flag or the storage mode in options
        // is enough.
        const bool writable = create || (flags & MAPI_MODIFY) || (options & (STGM_WRITE | STGM_READWRITE));
        sim::Bytes initial;
        if (!create) {
            const sim::Value* v = m_edit.get(*key);
            // A value of another type counts as not found; it isn't converted.
            if (!v || v->type != type) return fail(MAPI_E_NOT_FOUND, "OpenProperty");
            // A string goes in without its terminating zero, as the stream knows its own length.
            initial = type == PT_BINARY ? v->bin : sim::Bytes(v->s.begin(), v->s.end());
        }
        *object = new PropertyStream(static_cast<IMessage*>(this), this, tag, std::move(initial), writable);
        return S_OK;
    }

    HRESULT GetAttachmentTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = enter("GetAttachmentTable")) return hr;
        if (!m_edit.alive()) return MAPI_E_OBJECT_DELETED;
        // The rows are taken now and the table keeps this copy, so attachments added or removed
        // later don't appear in it.
        std::vector<RowMap> rows;
        const auto& atts = m_edit.attachments();
        for (size_t i = 0; i < atts.size(); ++i) {
            RowMap r;
            // The number is simply the place in the list, starting at 0.
            r[Id(PR_ATTACH_NUM)] = sim::Value::Long(static_cast<int32_t>(i));
            r[Id(PR_DISPLAY_NAME)] = sim::Value::Str(atts[i].displayName);
            r[Id(PR_ATTACH_LONG_FILENAME)] = sim::Value::Str(atts[i].fileName);
            r[Id(PR_ATTACH_METHOD)] = sim::Value::Long(atts[i].type);
            r[Id(PR_ATTACH_SIZE)] = sim::Value::Long(static_cast<int32_t>(atts[i].data.size()));
            r[Id(PR_RENDERING_POSITION)] = sim::Value::Long(atts[i].position);
            r[Id(PR_ATTACHMENT_CONTACTPHOTO)] = sim::Value::Bool(atts[i].contactPhoto);
            rows.push_back(std::move(r));
        }
        *table = NewTable([rows] { return rows; }, {PR_ATTACH_NUM, PR_DISPLAY_NAME});
        return S_OK;
    }
    HRESULT OpenAttach(ULONG, LPCIID, ULONG, LPATTACH* attach) override {
        if (attach) *attach = nullptr;
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CreateAttach(LPCIID, ULONG, ULONG*, LPATTACH* attach) override {
        if (attach) *attach = nullptr;
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT DeleteAttach(ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetRecipientTable(ULONG, LPMAPITABLE* table) override {
        // The table has no rows, so callers can read it in the usual way and find no recipients.
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = NewTable([] { return std::vector<RowMap>(); }, {PR_DISPLAY_NAME});
        return S_OK;
    }
    HRESULT ModifyRecipients(ULONG, LPADRLIST) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SubmitMessage(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetReadFlag(ULONG) override { return S_OK; }

    void storeStream(ULONG tag, const sim::Bytes& bytes) override {
        sim::Store* st = store();
        if (!st) return;
        std::optional<sim::PropKey> key = KeyOfTag(*st, tag);
        if (!key) return;
        // The tag's type picks the form of the value. Text is rebuilt from the bytes as they are,
        // so a zero that the writer put at the end would become part of it.
        if (PROP_TYPE(tag) == PT_BINARY) m_edit.set(*key, sim::Value::Bin(bytes));
        else m_edit.set(*key, sim::Value::Str(std::string(bytes.begin(), bytes.end())));
    }

protected:
    std::optional<RowMap> current() override {
        sim::Store* st = store();
        if (!st || !m_edit.alive()) return std::nullopt;
        // ItemRow works on an item, so the edit's present state is put into a temporary one. That
        // way unsaved changes show in the row, and computed properties are made from them.
        sim::Item view;
        view.num = m_edit.num();
        view.props = m_edit.props();
        view.attachments = m_edit.attachments();
        // A new message isn't an item of the folder yet, so the row holds only what was set plus
        // its type, parent and store. No entry id is added.
        if (m_edit.isNew()) {
            RowMap row;
            // A key for which namedId gives 0 has no place in a row keyed by id and is left out.
            for (const auto& [k, v] : view.props)
                if (uint16_t id = O().namedId(*st, k, false)) row[id] = v;
            row[Id(PR_OBJECT_TYPE)] = sim::Value::Long(MAPI_MESSAGE);
            // Without a folder the parent entry id is omitted and the rest of the row still comes.
            if (sim::Folder* f = m_edit.folder())
                row[Id(PR_PARENT_ENTRYID)] = sim::Value::Bin(O().folderEntryId(*st, *f));
            row[Id(PR_STORE_ENTRYID)] = sim::Value::Bin(O().storeEntryId(*st));
            return row;
        }
        return ItemRow(*st, *m_edit.folder(), view, false);
    }
    // Saves GetProps from building a full row for a few properties. New messages and those without
    // a stored item fall back to current(), an unchanged one reads the stored item directly, and a
    // changed one gets a view with just the wanted values.
    std::optional<RowMap> currentOnly(const std::vector<uint16_t>& wanted) override {
        sim::Store* st = store();
        if (!st || m_edit.isNew()) return current();
        sim::Folder* folder = nullptr;
        const sim::Item* stored = m_edit.stored(&folder);
        if (!stored) return current();
        // Without changes the row is the stored item's own.
        if (!m_edit.dirty()) return ItemRow(*st, *folder, *stored, false, &wanted);
        sim::Item view;
        view.num = m_edit.num();
        // An id that has no key in the store, or no value in the message, is simply not put in the
        // view.
        for (uint16_t id : wanted)
            if (std::optional<sim::PropKey> key = KeyOfId(*st, id))
                if (const sim::Value* v = m_edit.get(*key, stored)) view.props[*key] = *v;
        // Attachments carry their whole data, so they are copied only when the one property here
        // that depends on them is wanted. The search needs wanted to be sorted.
        if (std::binary_search(wanted.begin(), wanted.end(), Id(PR_HASATTACH))) view.attachments = m_edit.attachments();
        return ItemRow(*st, *folder, view, false, &wanted);
    }
    // Answers without building a row, as the base version would.
    bool exists() override { return store() && m_edit.alive(); }
    // Touches only the edit, so nothing is refused at this point; a problem in saving shows up in
    // saveChanges.
    SCODE write(const sim::PropKey& key, const sim::Value* value) override {
        if (value) m_edit.set(key, *value);
        else m_edit.erase(key);
        return S_OK;
    }
    HRESULT saveChanges(ULONG) override { return m_edit.save(false); }

    void* FindInterface(REFIID riid) override {
        if (IsEqualIID(riid, IID_IMAPIProp)) return static_cast<IMAPIProp*>(this);
        return PropObject<IMessage>::FindInterface(riid);
    }

private:
    // Collects the changes of SetProps, DeleteProps and committed streams, which saveChanges then
    // saves together. Reads go through it as well, so callers see their own unsaved values.
    sim::ItemEdit m_edit;
};

// ---- Folder ----

class FolderObject final : public PropObject<IMAPIFolder> {
public:
    // Keeps the store's uid and the folder's number, not a pointer. The object can so outlive its
    // folder, and its methods then report that it was deleted.
    FolderObject(sim::Bytes storeUid, uint64_t num) : PropObject(std::move(storeUid), "IMAPIFolder"), m_num(num) {}

    uint64_t num() const { return m_num; }
    const sim::Bytes& storeUid() const { return m_store; }

    HRESULT GetContentsTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = enter("GetContentsTable")) return hr;
        if (!folder()) return fail(MAPI_E_OBJECT_DELETED, "GetContentsTable");
        // Copied to locals so that the table's function holds the values and not this object,
        // which may be released before the table.
        sim::Bytes uid = m_store;
        uint64_t num = m_num;
        *table = NewSelectiveTable(
            [uid, num](const std::vector<uint16_t>& wanted) {
                std::vector<RowMap> rows;
                // Store and folder are looked up each time rows are taken. If either has gone by
                // then, the table is empty and not an error.
                sim::Store* st = O().storeByUid(uid);
                sim::Folder* f = st ? st->folder(num) : nullptr;
                if (f) {
                    rows.reserve(f->items.size());
                    for (const auto& item : f->items) rows.push_back(ItemRow(*st, *f, *item, true, &wanted));
                }
                return rows;
            },
            {PR_ENTRYID, PR_MESSAGE_CLASS, PR_SUBJECT, PR_LAST_MODIFICATION_TIME, PR_INSTANCE_KEY});
        return S_OK;
    }
    HRESULT GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = enter("GetHierarchyTable")) return hr;
        if (!folder()) return fail(MAPI_E_OBJECT_DELETED, "GetHierarchyTable");
        sim::Bytes uid = m_store;
        uint64_t num = m_num;
        // Without this flag the table lists direct subfolders only.
        const bool deep = (flags & CONVENIENT_DEPTH) != 0;
        *table = NewTable(
            [uid, num, deep] {
                std::vector<RowMap> rows;
                sim::Store* st = O().storeByUid(uid);
                sim::Folder* f = st ? st->folder(num) : nullptr;
                // A std::function because the walk calls itself. Each folder comes before its own
                // subfolders, with depth counted from 1: for A holding A1, followed by B, the rows
                // are A at 1, A1 at 2 and B at 1.
                std::function<void(sim::Folder&, int)> walk = [&](sim::Folder& parent, int depth) {
                    for (const auto& c : parent.folders) {
                        RowMap r = FolderRow(*st, *c);
                        r[Id(PR_DEPTH)] = sim::Value::Long(depth);
                        rows.push_back(std::move(r));
                        if (deep) walk(*c, depth + 1);
                    }
                };
                if (f) walk(*f, 1);
                return rows;
            },
            {PR_ENTRYID, PR_DISPLAY_NAME, PR_CONTAINER_CLASS, PR_DEPTH, PR_INSTANCE_KEY});
        return S_OK;
    }
    HRESULT OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG, ULONG* type, LPUNKNOWN* object) override {
        if (!object) return MAPI_E_INVALID_PARAMETER;
        *object = nullptr;
        if (HRESULT hr = enter("OpenEntry")) return hr;
        // An empty entry id stands for this folder and gives a second object for it. Any other id
        // is looked up in the whole store, not just below this folder.
        if (!cb || !id) {
            if (!folder()) return MAPI_E_OBJECT_DELETED;
            if (type) *type = MAPI_FOLDER;
            return HandOut(static_cast<IMAPIFolder*>(new FolderObject(m_store, m_num)), iid, object);
        }
        return fail(OpenInStore(m_store, cb, id, iid, type, object), "OpenEntry");
    }
    HRESULT SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override { return MAPI_E_NO_SUPPORT; }

    HRESULT CreateMessage(LPCIID iid, ULONG, LPMESSAGE* message) override {
        if (!message) return MAPI_E_INVALID_PARAMETER;
        *message = nullptr;
        if (HRESULT hr = enter("CreateMessage")) return hr;
        sim::Folder* f = folder();
        if (!f) return fail(MAPI_E_OBJECT_DELETED, "CreateMessage");
        // The message starts as an edit of a new item, with the message class that the folder
        // prescribes. It is the message's SaveChanges that saves it.
        IMessage* m = NewMessageObject(sim::ItemEdit::NewItem(m_store, m_num, f->defaultMessageClass()));
        LPUNKNOWN out = nullptr;
        HRESULT hr = HandOut(m, iid, &out);
        *message = static_cast<LPMESSAGE>(out);
        return hr;
    }
    // Items are handled one at a time and nothing is rolled back, so after a failure the earlier
    // ones stay copied or moved. An id that isn't in this folder is skipped: of three ids with the
    // second unknown, two are copied and the result is the partial warning.
    HRESULT CopyMessages(LPENTRYLIST list, LPCIID, LPVOID destination, ULONG_PTR, LPMAPIPROGRESS,
                         ULONG flags) override {
        if (HRESULT hr = enter("CopyMessages")) return hr;
        if (!list || !destination) return MAPI_E_INVALID_PARAMETER;
        // destination must point to an IMAPIFolder, and it has to be turned back into exactly that
        // type first. The dynamic_cast then rejects folders of another implementation, whose store
        // and number couldn't be read.
        auto* dest = dynamic_cast<FolderObject*>(static_cast<IMAPIFolder*>(destination));
        sim::Store* st = store();
        sim::Folder* from = folder();
        if (!dest || !st || !from) return fail(MAPI_E_INVALID_PARAMETER, "CopyMessages");
        sim::Store* toStore = O().storeByUid(dest->storeUid());
        sim::Folder* to = toStore ? toStore->folder(dest->num()) : nullptr;
        if (!to) return fail(MAPI_E_NOT_FOUND, "CopyMessages");
        bool partial = false;
        for (ULONG i = 0; i < list->cValues; ++i) {
            sim::Bytes id(list->lpbin[i].lpb, list->lpbin[i].lpb + list->lpbin[i].cb);
            sim::Outlook::Found f = O().find(*st, id);
            // The search covers the whole store, so the folder is compared too; otherwise ids from
            // other folders would be acted on.
            if (!f.item || f.folder != from) {
                partial = true;
                continue;
            }
            HRESULT hr = (flags & MESSAGE_MOVE) ? O().moveItem(*st, *f.item, *toStore, *to, nullptr)
                                                : O().copyItem(*st, *f.item, *toStore, *to, nullptr);
            if (FAILED(hr)) return fail(hr, "CopyMessages");
        }
        return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
    }
    HRESULT DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        if (HRESULT hr = enter("DeleteMessages")) return hr;
        if (!list) return MAPI_E_INVALID_PARAMETER;
        sim::Store* st = store();
        sim::Folder* from = folder();
        if (!st || !from) return MAPI_E_OBJECT_DELETED;
        // Refused before the first deletion, so a read-only folder is never left half done.
        if (from->readOnly) return fail(MAPI_E_NO_ACCESS, "DeleteMessages");
        bool partial = false;
        for (ULONG i = 0; i < list->cValues; ++i) {
            sim::Bytes id(list->lpbin[i].lpb, list->lpbin[i].lpb + list->lpbin[i].cb);
            sim::Outlook::Found f = O().find(*st, id);
            // As in CopyMessages, an id from elsewhere doesn't stop the others but makes the
            // result a warning.
            if (!f.item || f.folder != from) partial = true;
            else O().deleteItem(*st, *f.item);
        }
        return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
    }
    HRESULT CreateFolder(ULONG, LPSTR name, LPSTR, LPCIID iid, ULONG flags, LPMAPIFOLDER* out) override {
        if (!out) return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        if (HRESULT hr = enter("CreateFolder")) return hr;
        if (!name) return MAPI_E_INVALID_PARAMETER;
        // With this flag the pointer really leads to wide characters, in spite of its type. Store
        // names are ANSI, so it is converted.
        std::string n = (flags & MAPI_UNICODE) ? WideToAnsi(std::u16string(reinterpret_cast<LPWSTR>(name)))
                                               : std::string(name);
        sim::Store* st = store();
        sim::Folder* f = folder();
        if (!st || !f) return MAPI_E_OBJECT_DELETED;
        sim::Folder* child = f->child(n);
        // With OPEN_IF_EXISTS a present subfolder is opened as it is, and no second one with that
        // name is made.
        if (child && !(flags & OPEN_IF_EXISTS)) return fail(MAPI_E_COLLISION, "CreateFolder");
        if (!child) child = &O().createFolder(*st, *f, n, std::nullopt);
        LPUNKNOWN u = nullptr;
        HRESULT hr = HandOut(static_cast<IMAPIFolder*>(new FolderObject(m_store, child->num)), iid, &u);
        *out = static_cast<LPMAPIFOLDER>(u);
        return hr;
    }
    HRESULT CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPSTR, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT DeleteFolder(ULONG cb, LPENTRYID id, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override {
        if (HRESULT hr = enter("DeleteFolder")) return hr;
        sim::Store* st = store();
        sim::Folder* f = folder();
        if (!st || !f) return MAPI_E_OBJECT_DELETED;
        sim::Outlook::Found found = O().find(*st, BytesOf(cb, id));
        // Only a direct subfolder can be deleted. An id that names a message or a folder elsewhere
        // in the store is reported as not found.
        if (!found.folder || found.item || found.folder->parent != f) return fail(MAPI_E_NOT_FOUND, "DeleteFolder");
        // Contents are deleted only with the matching flag. Messages are checked first, so a
        // folder that holds both and is deleted without flags reports its messages.
        if (!found.folder->items.empty() && !(flags & DEL_MESSAGES)) return fail(MAPI_E_HAS_MESSAGES, "DeleteFolder");
        if (!found.folder->folders.empty() && !(flags & DEL_FOLDERS)) return fail(MAPI_E_HAS_FOLDERS, "DeleteFolder");
        return O().deleteFolder(*st, *found.folder);
    }
    HRESULT SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return S_OK; }
    HRESULT GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG* status) override {
        if (status) *status = 0;
        return S_OK;
    }
    HRESULT SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG* old) override {
        if (old) *old = 0;
        return S_OK;
    }
    HRESULT SaveContentsSort(LPSSortOrderSet, ULONG) override { return S_OK; }
    // Takes the front entry again and again and doesn't iterate, because a deletion changes the
    // list being walked. Subfolders stay unless DEL_FOLDERS is given.
    HRESULT EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override {
        if (HRESULT hr = enter("EmptyFolder")) return hr;
        sim::Store* st = store();
        sim::Folder* f = folder();
        if (!st || !f) return MAPI_E_OBJECT_DELETED;
        while (!f->items.empty()) O().deleteItem(*st, *f->items.front());
        if (flags & DEL_FOLDERS)
            while (!f->folders.empty()) O().deleteFolder(*st, *f->folders.front());
        return S_OK;
    }

protected:
    std::optional<RowMap> current() override {
        sim::Store* st = store();
        sim::Folder* f = folder();
        if (!st || !f) return std::nullopt;
        return FolderRow(*st, *f);
    }
    // Changes the folder in the store at once; unlike a message there is no edit to save, and
    // SaveChanges only checks that the folder exists. Three properties live in fields of their own
    // and the rest in props.
    SCODE write(const sim::PropKey& key, const sim::Value* value) override {
        sim::Folder* f = folder();
        if (!f) return MAPI_E_OBJECT_DELETED;
        if (!key.named() && key.id == PROP_ID(PR_DISPLAY_NAME)) {
            // A folder must have a name, so deleting it is refused along with a value of the wrong
            // type.
            if (!value || value->type != PT_STRING8) return MAPI_E_INVALID_PARAMETER;
            f->name = value->s;
        } else if (!key.named() && key.id == PROP_ID(PR_CONTAINER_CLASS)) {
            // The class may be removed, which leaves the field without a value, but a value given
            // must be a string. The offline flags follow the same rule with a number.
            if (value && value->type != PT_STRING8) return MAPI_E_INVALID_TYPE;
            f->containerClass = value ? std::optional<std::string>(value->s) : std::nullopt;
        } else if (!key.named() && key.id == PROP_ID(PR_OFFLINE_FLAGS)) {
            if (value && value->type != PT_LONG) return MAPI_E_INVALID_TYPE;
            f->offlineFlags = value ? std::optional<int32_t>(static_cast<int32_t>(value->i)) : std::nullopt;
        } else if (value) {
            f->props[key] = *value;
            // Runs after the value is in props, so that a named property used for the first time
            // is among those passed on.
            if (sim::Store* st = store()) O().mapNames(*st, f->props);
        } else {
            f->props.erase(key);
        }
        return S_OK;
    }

    // IMAPIFolder builds on these two interfaces, so one object answers for all of them; other ids
    // go up to the base.
    void* FindInterface(REFIID riid) override {
        if (IsEqualIID(riid, IID_IMAPIProp)) return static_cast<IMAPIProp*>(this);
        if (IsEqualIID(riid, IID_IMAPIContainer)) return static_cast<IMAPIContainer*>(this);
        return PropObject<IMAPIFolder>::FindInterface(riid);
    }

private:
    uint64_t m_num;
    sim::Folder* folder() const {
        sim::Store* st = store();
        return st ? st->folder(m_num) : nullptr;
    }
};

// ---- Message store ----

class StoreObject final : public PropObject<IMsgStore> {
public:
    explicit StoreObject(sim::Bytes uid) : PropObject(std::move(uid), "IMsgStore") {}

    HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    // The result is cleared first, so a caller who ignores a failure reads the ids as different.
    // The store itself isn't needed and may be gone.
    HRESULT CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG, ULONG* result) override {
        if (!result) return MAPI_E_INVALID_PARAMETER;
        *result = FALSE;
        if (HRESULT hr = enter("CompareEntryIDs")) return hr;
        *result = O().sameEntry(BytesOf(cb1, id1), BytesOf(cb2, id2)) ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG, ULONG* type, LPUNKNOWN* object) override {
        if (!object) return MAPI_E_INVALID_PARAMETER;
        *object = nullptr;
        if (HRESULT hr = enter("OpenEntry")) return hr;
        sim::Store* st = store();
        if (!st) return MAPI_E_OBJECT_DELETED;
        // An empty entry id opens the root folder of the store.
        if (!cb || !id) {
            if (type) *type = MAPI_FOLDER;
            return HandOut(static_cast<IMAPIFolder*>(new FolderObject(m_store, st->root->num)), iid, object);
        }
        return fail(OpenInStore(m_store, cb, id, iid, type, object), "OpenEntry");
    }
    HRESULT SetReceiveFolder(LPSTR, ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    // The message class isn't looked at: each one is received in the inbox, and no explicit class
    // is returned.
    HRESULT GetReceiveFolder(LPSTR, ULONG, ULONG* cb, LPENTRYID* id, LPSTR* explicitClass) override {
        if (!cb || !id) return MAPI_E_INVALID_PARAMETER;
        *cb = 0;
        *id = nullptr;
        if (explicitClass) *explicitClass = nullptr;
        if (HRESULT hr = enter("GetReceiveFolder")) return hr;
        sim::Store* st = store();
        sim::Folder* inbox = st ? st->defaultFolder(sim::kFolderInbox) : nullptr;
        if (!inbox) return MAPI_E_NOT_FOUND;
        return AllocCopy(O().folderEntryId(*st, *inbox), cb, id);
    }
    HRESULT GetReceiveFolderTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT StoreLogoff(ULONG* flags) override {
        if (flags) *flags = 0;
        return S_OK;
    }
    HRESULT AbortSubmit(ULONG, LPENTRYID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetOutgoingQueue(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetLockState(LPMESSAGE, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT FinishedMsg(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    HRESULT NotifyNewMail(LPNOTIFICATION) override { return MAPI_E_NO_SUPPORT; }

protected:
    std::optional<RowMap> current() override {
        sim::Store* st = store();
        if (!st) return std::nullopt;
        RowMap row = StoreRow(*st);
        // An error value replaces whatever the row held for this property. GetPropList, and
        // GetProps without a tag list, then leave the property out.
        if (st->offlineDenied) {
            sim::Value denied;
            denied.type = PT_ERROR;
            denied.i = E_ACCESSDENIED;
            row[Id(PR_STORE_OFFLINE)] = denied;
        }
        return row;
    }
    // No property of a store can be changed through this object. SetProps and DeleteProps still
    // return success and name the refusal in their problem lists.
    SCODE write(const sim::PropKey&, const sim::Value*) override { return MAPI_E_NO_ACCESS; }
};

}  // namespace

LPMDB NewStoreObject(const sim::Bytes& storeUid) { return new StoreObject(storeUid); }

IMAPIFolder* NewFolderObject(const sim::Bytes& storeUid, uint64_t folderNum) {
    // The folder isn't looked for here; if it doesn't exist, the object's methods report that when
    // they are called.
    return new FolderObject(storeUid, folderNum);
}

IMessage* NewMessageObject(sim::ItemEdit edit) { return new Message(std::move(edit)); }

// Does the work for OpenEntry of both stores and folders. The object returned is always a new one,
// even when the same entry is already open.
HRESULT OpenInStore(const sim::Bytes& storeUid, ULONG cb, LPENTRYID id, LPCIID iid, ULONG* type, LPUNKNOWN* object) {
    *object = nullptr;
    sim::Store* st = O().storeByUid(storeUid);
    if (!st) return MAPI_E_OBJECT_DELETED;
    const sim::Bytes bytes = BytesOf(cb, id);
    std::optional<sim::Bytes> owner = O().storeUidOfObjectId(bytes);
    // An id of another store, or one whose store can't be told, is invalid here, while an id of
    // this store that matches nothing ends as not found.
    if (!owner || *owner != storeUid) return MAPI_E_INVALID_ENTRYID;
    sim::Outlook::Found f = O().find(*st, bytes);
    // Tested before the folder, because a result for a message names its folder as well and would
    // otherwise open that.
    if (f.item) {
        // Set before the interface is asked for, so type is filled in even if HandOut fails.
        if (type) *type = MAPI_MESSAGE;
        O().opened(*f.item);
        return HandOut(static_cast<IMessage*>(new Message(sim::ItemEdit(storeUid, f.item->num))), iid, object);
    }
    if (f.folder) {
        if (type) *type = MAPI_FOLDER;
        return HandOut(static_cast<IMAPIFolder*>(new FolderObject(storeUid, f.folder->num)), iid, object);
    }
    return MAPI_E_NOT_FOUND;
}

}  // namespace mapi_impl
