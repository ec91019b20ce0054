// The large world files are read and written as streams: the text stays what the document
// functions write and accept, digests of files written before still match, and what the
// stream reads in another order than it writes comes out as the document gives it.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/sim/Json.h"
#include "platform/sim/JsonStream.h"
#include "platform/sim/World.h"
#include "unit/platform/OutlookWorld.h"
#include "unit/platform/SimTestFolder.h"

namespace {

// An item's digest as the document functions give it: FNV-1a of the compact text with the
// members sorted, without the digest and the modification time.
std::string DocumentDigest(nlohmann::json item) {
    // The item is taken by value, so these erasures change only a copy. Erasing
    // "LastModificationTime" needs the contains() test first: operator[] would otherwise insert a
    // null "fields" member into an item that has none, and erasing by name from a null value
    // throws.
    item.erase("digest");
    if (item.contains("fields")) item["fields"].erase("LastModificationTime");
    uint64_t h = 1469598103934665603ULL;
    // The loop variable is an unsigned char so that bytes from 0x80 up are mixed in as 0x80 to
    // 0xFF. A signed char would be sign-extended and flip the upper bits of the hash as well. The
    // product wraps modulo 2^64, as unsigned arithmetic does.
    for (unsigned char c : item.dump()) h = (h ^ c) * 1099511628211ULL;
    char buf[20];
    // Sixteen upper-case digits with leading zeros, plus the terminating NUL, take 17 of the 20
    // bytes. The padding matters because the result is compared as text with the digest in the
    // file.
    snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(h));
    return buf;
}

// Walks depth first and adds a folder's own items before those of its subfolders. The const
// operator[] does not create missing members, so each folder must have both "items" and "folders",
// even when they are empty.
void CollectItems(const nlohmann::json& folder, std::vector<nlohmann::json>& out) {
    for (const auto& i : folder["items"]) out.push_back(i);
    for (const auto& f : folder["folders"]) CollectItems(f, out);
}

// A world with a value of every kind that the two large files keep.
void Populate(outlook_test::World& w) {
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // the "c" of "control" is one. Strings here hold single code page bytes, such as 0xFC for the
    // u umlaut, which the files have to carry as JSON text.
    sim::Item& c = w.contact("M\xFCller \"quoted\" \\ back", "Tab\tand\x01" "control",
                             {{"Body", "line one\r\nline two \xE9\x80\x9F"}, {"Birthday", "1970-03-04"}});
    auto named = [](int32_t lid) { return sim::PropKey::Named(sim::kPsetidCommon, lid); };
    sim::Value i2;
    i2.type = sim::kPtI2;
    i2.i = -5;
    sim::Value r4;
    r4.type = sim::kPtR4;
    // The value is the double nearest to the float 0.1f, about 0.10000000149, and not the double
    // 0.1. It therefore stays the same if it passes through a float on the way.
    r4.d = 0.1f;
    sim::Value app;
    app.type = sim::kPtAppTime;
    app.d = 38000.25;
    sim::Value i8;
    i8.type = sim::kPtI8;
    // INT64_MAX needs 63 bits, more than the 53 a double can hold exactly. A path that read this
    // number as a double would return another value, and the comparison after loading would show
    // it.
    i8.i = INT64_MAX;
    sim::Value clsid;
    clsid.type = sim::kPtClsid;
    clsid.bin = sim::Bytes(16, 0xAB);
    sim::Value mvb;
    mvb.type = sim::kPtMvBinary;
    // One empty entry and one with the bytes 0, 1 and 0xFF: an empty element must not vanish from
    // the list, and a zero byte must not end one.
    mvb.mvb = {{}, {0, 1, 0xFF}};
    sim::Value unnamedType;  // a type the file has no name for: left out
    unnamedType.type = sim::kPtError;
    c.props[named(0x8101)] = i2;
    c.props[named(0x8102)] = sim::Value::Long(INT32_MIN);
    c.props[named(0x8103)] = r4;
    c.props[named(0x8104)] = sim::Value::Double(1e300);
    c.props[named(0x8105)] = sim::Value::Double(-2.5e-7);
    c.props[named(0x8106)] = sim::Value::Double(100.0);
    c.props[named(0x8107)] = sim::Value::Currency(INT64_MIN);
    c.props[named(0x8108)] = app;
    c.props[named(0x8109)] = sim::Value::Bool(true);
    c.props[named(0x810A)] = i8;
    // JSON requires an escape for 0x1F but not for 0x7F, and the two bytes from 0x80 up lie
    // outside ASCII, so this one string meets three different treatments.
    c.props[named(0x810B)] = sim::Value::Str("\x7F\x1F\x80\xFF");
    c.props[named(0x810C)] = sim::Value::Time(sim::FileTimeFromUtc(1999, 12, 31, 23, 59, 59));
    c.props[named(0x810D)] = clsid;
    c.props[named(0x810E)] = sim::Value::Bin({});
    c.props[named(0x810F)] = sim::Value::MvLong({INT32_MIN, 0, INT32_MAX});
    c.props[named(0x8110)] = sim::Value::MvStr({"", "\xE4\xF6\xFC", "a\"b"});
    c.props[named(0x8111)] = mvb;
    c.props[sim::PropKey::Named(sim::kPsPublicStrings, std::string("Name with \xE9"))] = sim::Value::Str("x");
    c.props[sim::PropKey::Tag(0x6001)] = unnamedType;
    // The definition of the user field and its value are separate. The value below has a type that
    // is left out of the file, yet the definition must still be there after loading, which the
    // first test checks through userProps.
    c.userProps.push_back({"Odd \xE9", 3});
    c.props[sim::keys::UserField("Odd \xE9")] = unnamedType;  // left out, as in props
    c.attachments.push_back({"p\xE9.jpg", "p.jpg", {0xFF, 0xD8}, 1, -1, true});
    c.locked = true;
    w.o.mapNames(*w.store, c.props);
    w.contacts->props[sim::PropKey::Tag(0x3613)] = sim::Value::Str("IPF.Contact");

    sim::Handheld& h = sim::world().handheld;
    h.freeBytes = 123456;
    sim::HandheldDatabase& db = h.contacts();
    pim::ContactData pc;
    pc.lastName = "\xC5ngstr\xF6m";
    pc.note = "quote \" backslash \\ newline \n tab \t";
    pc.custom[8] = "last";
    pc.birthday = pim::MakeDeviceDate(1960, 2, 29);
    pc.birthdayAlarm = true;
    // 0xFFFF is the largest value that fits in 16 bits.
    pc.birthdayAlarmMinutes = 0xFFFF;
    pc.picture = {1, 2, 3};
    h.addContact(db, pc, 3, true);
    sim::HandheldRecord raw;
    raw.id = 0xFFFFFE;
    // These three bytes do not decode as a contact, so the file must keep them in a form that
    // gives back exactly the same bytes, zero included.
    raw.data = {0, 1, 2};  // not a contact
    raw.attributes = 0x10;
    db.records.push_back(raw);
    // A record with an id and attributes but no data at all. It must come back as a record with
    // empty data and not be dropped.
    sim::HandheldRecord gone;
    gone.id = 77;
    gone.attributes = 0x80 | 0x08;
    db.records.push_back(gone);
    db.nextId = 0xFFFFFF;
}

// All the tests work on the one object that sim::world() returns. SetUp empties it before a test
// body builds its own locals, so nothing a previous test stored or loaded can reach the next one.
class SimWorldStream : public ::testing::Test {
protected:
    void SetUp() override { sim::world().reset(); }
};

// Fills the world, saves it and compares the text and the digests with what the document functions
// give. It then loads the files into the same world, compares the values, and saves once more to
// see that the second set of files equals the first.
TEST_F(SimWorldStream, TheFilesAreTheDocumentsTextAndKeepEveryValue) {
    outlook_test::World w;
    Populate(w);
    // Properties and records are copied before the save, because the later load fills the same
    // world they come from. References would then compare the loaded data with itself or point at
    // objects that are gone.
    const sim::PropMap props = w.contacts->items.at(0)->props;
    const std::vector<sim::HandheldRecord> records = sim::world().handheld.contacts().records;
    SimTestFolder dir;
    sim::world().save(dir.path());

    for (const char* file : {"outlook.json", "handheld.json"}) {
        SCOPED_TRACE(file);
        const std::string text = ReadFile(dir.path() / file);
        // Parsing the file and writing it again with an indent of two must give the identical
        // text. That pins down spacing, member order, escapes and number format, not just the
        // values.
        EXPECT_EQ(sim::Json::parse(text).dump(2) + "\n", text);
    }
    std::vector<nlohmann::json> items;
    CollectItems(nlohmann::json::parse(ReadFile(dir.path() / "outlook.json"))["stores"][0]["root"], items);
    // Without a minimum, an empty list would let the digest loop below pass without checking
    // anything.
    ASSERT_GE(items.size(), 2u);  // the contact and its birthday
    for (const auto& item : items) EXPECT_EQ(DocumentDigest(item), item["digest"]) << item.dump();

    sim::world().load(dir.path());
    sim::Outlook& o = sim::world().outlook;
    // Nothing touched the files between saving and loading, so no item may be reported as edited.
    EXPECT_TRUE(o.editedOnLoad.empty());
    const sim::Item& c = *o.stores.at(0)->defaultFolder(sim::kFolderContacts)->items.at(0);
    sim::PropMap expected = props;
    // Both removed properties hold the kPtError value, which the file leaves out. Everything else
    // must compare equal, type and value.
    expected.erase(sim::PropKey::Tag(0x6001));
    expected.erase(sim::keys::UserField("Odd \xE9"));
    EXPECT_EQ(expected, c.props);
    EXPECT_TRUE(c.locked);
    ASSERT_EQ(1u, c.userProps.size());
    EXPECT_EQ("Odd \xE9", c.userProps[0].name);
    const auto& loaded = sim::world().handheld.contacts().records;
    // The sizes must agree before the loop indexes both lists. Comparing position by position also
    // requires the order of the records to survive.
    ASSERT_EQ(records.size(), loaded.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].id, loaded[i].id);
        EXPECT_EQ(records[i].attributes, loaded[i].attributes);
        EXPECT_EQ(records[i].data, loaded[i].data);
    }
    SimTestFolder again;
    sim::world().save(again.path());
    for (const char* file : {"outlook.json", "handheld.json", "world.json", "registry.json"})
        EXPECT_EQ(ReadFile(dir.path() / file), ReadFile(again.path() / file)) << file;
}

// Text the document reader accepts reads the same through the stream (a NUL byte ends it).
TEST_F(SimWorldStream, EscapesAndAByteOrderMarkReadAsTheDocumentReadsThem) {
    SimTestFolder dir;
    // The tail is built with an explicit length of 14, the NUL plus 13 characters, since a plain
    // literal would end at the NUL. The text also starts with a three-byte mark and has escapes in
    // both a name and a contact.
    WriteFile(dir.path() / "handheld.json",
              "\xEF\xBB\xBF{\"databases\": [{\"name\": \"D\\u00e9\\/x\", \"creator\": \"PAdd\", \"type\": \"DATA\", "
              "\"records\": [{\"id\": 5, \"contact\": {\"lastName\": \"\\ud83d\\ude00 \\u0041\\t\"}}]}], "
              "\"freeBytes\": -0}" + std::string("\0after the end", 14));
    sim::world().load(dir.path());
    const sim::Handheld& h = sim::world().handheld;
    ASSERT_EQ(1u, h.databases.size());
    EXPECT_EQ("D\xE9/x", h.databases[0].name);
    EXPECT_EQ(0, h.freeBytes);
    pim::ContactData c;
    ASSERT_TRUE(pim::DecodeContact(h.databases[0].records.at(0).data.data(), h.databases[0].records[0].data.size(), c));
    EXPECT_EQ("? A\t", c.lastName);  // a character outside the code page becomes '?'
}

// A text the stream refuses gets the document reader's own message, even when the stream
// met a fault of content before the fault of syntax.
TEST_F(SimWorldStream, MalformedTextGivesTheDocumentReadersMessage) {
    const std::string item = R"({"stores": [{"uid": "00112233445566778899AABBCCDDEEFF", "name": "S", "root": {"name": "S", "items": [ITEM]}}]})";
    auto outlook = [&](const std::string& itemText) {
        std::string t = item;
        // The search is case-sensitive, so it finds the placeholder ITEM and not the member name
        // "items" before it. The same holds for REC and "records" below.
        return t.replace(t.find("ITEM"), 4, itemText);
    };
    const std::string db = R"({"databases": [{"name": "D", "creator": "PAdd", "type": "DATA", "records": [REC]}]})";
    auto handheld = [&](const std::string& rec) {
        std::string t = db;
        return t.replace(t.find("REC"), 3, rec);
    };
    // Members k0..k(n-1), then k<again> once more.
    auto many = [](int n, int again) {
        // For example, many(3, 0) gives "k0": 1, "k1": 1, "k2": 1, "k0": 2. With 40 members the
        // repeated name is found only after a long run of different ones.
        std::string t;
        for (int i = 0; i < n; ++i) t += "\"k" + std::to_string(i) + "\": 1, ";
        return t + "\"k" + std::to_string(again) + "\": 2";
    };
    // Each row names the file that gets the text, as the two files are read by different code. In
    // "cut in an item" the 120 characters end inside the member name "LastName". The two rows with
    // a content fault hold an unknown field or a text as id ahead of the syntax fault, and the
    // message must still be about the syntax.
    struct Case {
        const char* name;
        const char* file;
        std::string text;
    } cases[] = {
        {"name twice in a large object", "handheld.json", handheld("{\"contact\": {" + many(40, 0) + "}}")},
        {"name twice in a large streamed object", "handheld.json", "{" + many(40, 35) + "}"},
        {"cut in an item", "outlook.json", outlook(R"({"fields": {"LastName": "A)").substr(0, 120)},
        {"comma before a brace", "outlook.json", outlook(R"({"number": 5,})")},
        {"field twice in an item", "outlook.json", outlook(R"({"fields": {"LastName": "A", "LastName": "B"}})")},
        {"member twice at the top", "outlook.json", R"({"stores": [], "stores": []})"},
        {"text after the document", "outlook.json", outlook("{}") + " x"},
        {"content fault before a cut", "outlook.json", outlook(R"({"fields": {"NoSuchField": 1}}, {"number": )")},
        {"content fault before a twice", "handheld.json", handheld(R"({"id": "x"}, {"id": 1, "id": 2})")},
        {"lone low surrogate", "handheld.json", handheld(R"({"contact": {"lastName": "\udc00"}})")},
        {"high surrogate alone", "handheld.json", handheld(R"({"contact": {"lastName": "\ud800x"}})")},
        {"byte that is not UTF-8", "handheld.json", handheld("{\"contact\": {\"lastName\": \"\xFF\"}}")},
        {"overlong UTF-8", "handheld.json", handheld("{\"contact\": {\"lastName\": \"\xC0\xAF\"}}")},
        {"control character", "handheld.json", handheld("{\"contact\": {\"lastName\": \"a\x01\"}}")},
        {"leading zero", "handheld.json", handheld(R"({"id": 01})")},
        {"number too large for a double", "handheld.json", handheld(R"({"id": 1e999})")},
        {"NUL inside the document", "handheld.json", handheld(R"({"id": 1)") + std::string("\0}]}]}", 6)},
        {"bare minus", "handheld.json", handheld(R"({"id": -})")},
        {"fraction without digits", "handheld.json", handheld(R"({"id": 1.})")},
        {"broken literal", "handheld.json", handheld(R"({"dirty": tru})")},
        {"half a byte-order mark", "handheld.json", "\xEF\xBB{}"},
        {"empty", "handheld.json", ""},
        {"nested too deep in a record", "handheld.json",
         handheld(R"({"contact": {"phones": )" + std::string(60, '[') + std::string(60, ']') + "}}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder holds just the one file of this case, so the message can only come from that
        // file.
        SimTestFolder dir;
        WriteFile(dir.path() / c.file, c.text);
        std::string expected;
        // The expected message is taken from the document reader at run time and not written into
        // the table. If that reader accepts a text, the case fails here, which proves that each
        // row really is malformed.
        try {
            sim::Json doc;
            sim::ReadJsonFile(dir.path() / c.file, doc);
            ADD_FAILURE() << "the document reader accepts it";
        } catch (const sim::WorldFileError& e) {
            expected = e.what();
        }
        try {
            sim::world().load(dir.path());
            ADD_FAILURE() << "accepted";
        } catch (const sim::WorldFileError& e) {
            EXPECT_EQ(expected, e.what());
        }
        // A refused load must leave nothing half read, whichever of the two files was at fault.
        // That also gives the next case an empty world to start from.
        EXPECT_TRUE(sim::world().outlook.stores.empty());
        EXPECT_TRUE(sim::world().handheld.databases.empty());
    }
}

// Members the stream takes as they come may stand in any order: folders and items without
// a number are numbered folders first, in the order the folders begin, then items, those
// of subfolders before their folder's own; records without an id follow the database's
// next id wherever it stands.
TEST_F(SimWorldStream, MembersInAnotherOrderReadAsInTheWrittenOrder) {
    outlook_test::FixTimeZone();
    SimTestFolder dir;
    // The root has number 1, and "nextNumber" comes only after the whole tree. Folders get X 2, Y
    // 3 and Z 4 in the order they begin, then the items get C 5 from Y, B 6 from X and A 7 from
    // the root, although A stands first in the text.
    WriteFile(dir.path() / "outlook.json", R"({"stores": [{"root": {
        "items": [{"fields": {"Subject": "A"}}],
        "folders": [{"items": [{"fields": {"Subject": "B"}}], "name": "X",
                     "folders": [{"name": "Y", "items": [{"fields": {"Subject": "C"}}]}]},
                    {"name": "Z"}],
        "name": "Root", "number": 1},
      "nextNumber": 1, "uid": "00112233445566778899AABBCCDDEEFF", "name": "S"}]})");
    // The record without an id comes first, before "nextId" is known. It must get 50 and ends up
    // behind the record that brought its own id 7.
    WriteFile(dir.path() / "handheld.json", R"({"databases": [{"records": [{"hex": "00"}, {"id": 7, "hex": "01"}],
        "nextId": 50, "name": "D", "creator": "PAdd", "type": "DATA"}]})");
    sim::world().load(dir.path());

    const sim::Folder& root = *sim::world().outlook.stores.at(0)->root;
    const sim::Folder& x = *root.folders.at(0);
    const sim::Folder& y = *x.folders.at(0);
    EXPECT_EQ(2u, x.num);
    EXPECT_EQ(3u, y.num);
    EXPECT_EQ(4u, root.folders.at(1)->num);
    EXPECT_EQ(5u, y.items.at(0)->num);
    EXPECT_EQ(6u, x.items.at(0)->num);
    EXPECT_EQ(7u, root.items.at(0)->num);
    const auto& recs = sim::world().handheld.databases.at(0).records;
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ(7u, recs[0].id);
    EXPECT_EQ(50u, recs[1].id);
}

// The digest hashes the sorted text as it is produced: the same value as Json's own sorted
// compact text hashed, for trees read from a file and trees built in memory, whose strings
// and names need escapes or none, long or short, and objects of one shape met again.
TEST_F(SimWorldStream, TheStreamedDigestIsTheHashOfTheSortedText) {
    auto fnv = [](std::string_view text) {
        uint64_t h = 1469598103934665603ULL;
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
        return h;
    };
    // A raw string, so the backslashes reach the JSON text and are escapes for the JSON reader,
    // not for the compiler. They sit between long stretches of plain characters.
    const std::string longText = R"(a long run of plain text, \"then a quote\", a tab\t, \u00e9 and a \\ at the end)";
    // Rows with several objects repeat a set of names, change its order, or keep the count but
    // change the names. An order worked out for one object may be used for another only if the
    // names match one by one. The last row needs whole names compared: a, aa, ab, abc, b.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"scalars", R"({"z": null, "t": true, "f": false, "i": -12, "u": 18446744073709551615, "d": 2.5, "e": 1e20})"},
        {"empty containers", R"({"o": {}, "a": [], "s": ""})"},
        {"escapes in strings", R"({"s": "q\"b\\s\/c\u0001\b\f\n\r\t", "u": "\u00e9\ud83d\ude00"})"},
        {"escapes in names", R"({"b\"q": 1, "a\n": 2, "\u00e9": 3, "\u0000": 4})"},
        {"long strings", "{\"l\": \"" + longText + "\", \"p\": \"" + std::string(70, 'x') + "\"}"},
        {"bytes of several", "{\"s\": \"M\xC3\xBCller \xE2\x82\xAC\", \"\xC3\xA9\": \"x\"}"},
        {"nested out of order", R"({"b": {"y": [3, {"k": 1, "a": 2}], "x": "v"}, "a": [[], [{"d": 1, "c": 2}]]})"},
        {"one shape again",
         R"({"items": [{"n": 1, "f": {"Z": 1, "B": 2, "M": 3}}, {"n": 2, "f": {"Z": 4, "B": 5, "M": 6}}]})"},
        {"the same names in another order", R"({"x": [{"Z": 1, "B": 2, "M": 3}, {"M": 1, "Z": 2, "B": 3}]})"},
        {"as many names, others", R"({"x": [{"Z": 1, "B": 2, "M": 3}, {"C": 1, "Y": 2, "N": 3}]})"},
        {"names sharing a first byte", R"({"ab": 1, "a": 2, "abc": 3, "aa": 4, "b": 5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::JsonTree t;
        sim::JsonIn in(c.text);
        ASSERT_TRUE(in.beginDocument());
        // With kNone as parent and no name, the value becomes the root at index 0, which the calls
        // below pass as 0.
        in.valueInto(t, sim::JsonTree::kNone, {});
        sim::JsonOut compact(false);
        compact.tree(t, 0);
        // The tree is written in the order of the text, while nlohmann::json sorts its members.
        // The first check therefore covers the written form and the second the sorted hash.
        EXPECT_EQ(sim::Json::parse(c.text).dump(), compact.text());
        nlohmann::json sorted = nlohmann::json::parse(c.text);
        EXPECT_EQ(fnv(sorted.dump()), sim::SortedTreeFnv(t, 0));
        // Without two members, as the items' digest leaves out the digest and the time.
        const uint32_t a = t.first(0), b = t.after(0, a);
        // In "empty containers" a is "o" and b is "a", which leaves {"s":""}. An object with one
        // member gives b as 0, the root's own index, meaning no second member. key() has to return
        // the name without escapes, or nothing would be erased here.
        sorted.erase(std::string(t.key(a)));
        if (b) sorted.erase(std::string(t.key(b)));
        EXPECT_EQ(fnv(sorted.dump()), sim::SortedTreeFnv(t, 0, a, b));
    }
    // A tree built in memory, whose strings are checked for escapes when they are added.
    sim::JsonTree t;
    const uint32_t top = t.add(sim::JsonTree::kNone, sim::JsonTree::Kind::Object, {});
    t.addString(top, "plain", "text");
    // The characters that need escapes lie between two runs of 20 plain ones, so neither the start
    // nor the end of the string gives them away.
    t.addString(top, "quote\"", std::string(20, 'x') + "\"\\\x01" + std::string(20, 'y'));
    const uint32_t list = t.add(top, sim::JsonTree::Kind::Array, "list");
    t.addString(list, {}, "\t");
    // The inner list is closed before the object that contains it, and only after its last element
    // was added.
    t.close(list);
    t.close(top);
    sim::JsonOut compact(false);
    compact.tree(t, 0);
    EXPECT_EQ(R"({"plain":"text","quote\"":"xxxxxxxxxxxxxxxxxxxx\"\\\u0001yyyyyyyyyyyyyyyyyyyy","list":["\t"]})", compact.text());
    EXPECT_EQ(fnv(nlohmann::json::parse(compact.text()).dump()), sim::SortedTreeFnv(t, 0));
}

TEST_F(SimWorldStream, ASaveThatCannotWriteAFileLeavesTheOldOne) {
    outlook_test::World w;
    w.contact("Able");
    SimTestFolder dir;
    sim::world().save(dir.path());
    const std::string before = ReadFile(dir.path() / "outlook.json");
    // A folder that already has the name of the temporary file prevents that file from being
    // opened for writing, so the save fails before it can replace outlook.json.
    std::filesystem::create_directory(dir.path() / "outlook.json.tmp");  // the file beside cannot be made
    // The second contact makes the new text differ from the old one. Otherwise the final
    // comparison would also pass if the file had been overwritten.
    w.contact("Baker");
    try {
        sim::world().save(dir.path());
        ADD_FAILURE() << "saved";
    } catch (const sim::WorldFileError& e) {
        EXPECT_STREQ("outlook.json: cannot be written", e.what());
    }
    EXPECT_EQ(before, ReadFile(dir.path() / "outlook.json"));
}

}  // namespace
