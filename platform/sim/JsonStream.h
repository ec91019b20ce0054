// The large world files (outlook.json, handheld.json) read and written as streams: a pull
// reader that takes the outer levels member by member and each small part (an item, a
// record) into a compact tree, and a writer that prints straight into a buffer flushed to
// the file. Both keep the text exactly as the document functions of Json.h print and accept
// it: the same indentation and escapes, the same numbers, the same refusals (a file the
// reader refuses is read once more by ReadJsonFile for its message).
#pragma once
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/sim/Json.h"

namespace sim {

// Text between the files' UTF-8 and the ANSI code page; plain ASCII is the same in both and
// is not converted.
bool IsAscii(std::string_view s);
std::string AnsiOfUtf8(std::string_view utf8);
std::string Utf8OfAnsi(std::string_view ansi);

// A small JSON value held as nodes in document order; strings and keys in one arena.
class JsonTree {
public:
    enum class Kind : uint8_t { Null, Bool, Int, Uint, Double, String, Array, Object };
    struct Node {
        Kind kind = Kind::Null;
        bool b = false;
        // The name, the string hold no byte that is written escaped.
        bool keyPlain = false;
        bool strPlain = false;
        uint32_t count = 0;   // members or elements
        uint32_t next = 0;    // the node after this value's subtree
        uint32_t keyOff = 0;  // the member name, when the parent is an object
        uint32_t keyLen = 0;
        uint32_t strOff = 0;
        uint32_t strLen = 0;
        union {
            int64_t i;
            uint64_t u;
            double d;
        };
        Node() : u(0) {}
    };

    void clear() {
        m_nodes.clear();
        m_text.clear();
    }
    bool empty() const { return m_nodes.empty(); }
    const Node& node(uint32_t n) const { return m_nodes[n]; }
    std::string_view key(uint32_t n) const { return {m_text.data() + m_nodes[n].keyOff, m_nodes[n].keyLen}; }
    std::string_view str(uint32_t n) const { return {m_text.data() + m_nodes[n].strOff, m_nodes[n].strLen}; }
    // The first child of a container and the one after a child (0: none).
    uint32_t first(uint32_t n) const { return m_nodes[n].count ? n + 1 : 0; }
    uint32_t after(uint32_t parent, uint32_t child) const {
        uint32_t x = m_nodes[child].next;
        return x < m_nodes[parent].next ? x : 0;
    }
    // The member of an object by name (0: absent).
    uint32_t member(uint32_t obj, std::string_view name) const;

    // Building, in document order: add a value (a member of parent, or the root when parent
    // is kNone), fill it, close it once its subtree is complete.
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t add(uint32_t parent, Kind kind, std::string_view key);
    uint32_t addString(uint32_t parent, std::string_view key, std::string_view value);
    void close(uint32_t n) { m_nodes[n].next = static_cast<uint32_t>(m_nodes.size()); }
    // The arena, for text decoded in chunks.
    uint32_t arenaSize() const { return static_cast<uint32_t>(m_text.size()); }
    std::string& arena() { return m_text; }
    Node& at(uint32_t n) { return m_nodes[n]; }
    uint32_t size() const { return static_cast<uint32_t>(m_nodes.size()); }
    // Whether an open object already has a member of this name.
    bool hasKey(uint32_t obj, std::string_view name) const;
    // A node whose key is already at the end of the arena (off, len).
    uint32_t addWithKey(uint32_t parent, Kind kind, uint32_t keyOff, uint32_t keyLen, bool keyPlain = false);

private:
    std::vector<Node> m_nodes;
    std::string m_text;
};

// The member names of one object, to refuse a name given twice: a list while the object is
// small, a hash set once it is large.
class KeySet {
public:
    bool insert(std::string_view key);  // false when the name is there already
private:
    std::vector<std::string> m_few;
    std::unordered_set<std::string> m_many;
};

// A malformed text: the file is read once more by ReadJsonFile, whose message is given.
struct JsonSyntaxError {};

// Pull reader over a file, read in chunks.
class JsonIn {
public:
    explicit JsonIn(std::FILE* file);
    explicit JsonIn(std::string_view text);  // a text in memory
    // A chunk of a text in memory that sits depth containers deep in its file (an element
    // that splitArray gave): the same depth limit holds.
    JsonIn(std::string_view text, int depth);

    // The document's one value must be an object; false when it is something else (nothing
    // read then).
    bool beginDocument();
    // After the document's value: only white space up to the end.
    void endDocument();

    // The next char that is not white space; -1 at the end.
    int peek() {
        if (m_p < m_end && static_cast<unsigned char>(*m_p) > ' ') return static_cast<unsigned char>(*m_p);
        return peekAfterSpace();
    }
    // Streamed containers. nextMember gives the next member's name (false after the last);
    // the caller then reads or keeps its value.
    void beginObject();
    bool nextMember(std::string& key);
    void beginArray();
    bool nextElement();
    // The next value into tree: as a member of obj (key) or as the root value (obj = none).
    static constexpr uint32_t kNone = JsonTree::kNone;
    void valueInto(JsonTree& tree, uint32_t obj, std::string_view key);
    // The next value, checked and dropped.
    void skipValue();

    // The elements of the array that is the next value, by a quick scan of its strings and
    // brackets that checks nothing else (each element is parsed later as a chunk, at depth()
    // + 1, and must then be one value and white space). False, nothing read, when the text
    // is not in memory, is short (less than minBytes left), or the scan finds no end of the
    // array: the caller reads it as usual. resumeAt(after) then goes on behind it.
    bool splitArray(size_t minBytes, std::vector<std::string_view>& elements, const char*& after);
    void resumeAt(const char* after) { m_p = after; }
    int depth() const { return m_depth; }
    // After a chunk's value: only white space up to its end.
    void endChunk();

private:
    std::FILE* m_file = nullptr;
    std::vector<char> m_buf;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    int m_depth = 0;
    // Open streamed containers: whether the next value is the first, the names seen so far.
    struct Frame {
        bool first = true;
        KeySet keys;
    };
    std::vector<Frame> m_frames;
    std::string m_scratch;

    bool refill();
    int peekAfterSpace();
    int get();
    void ws();
    void expect(char c);
    void literal(const char* rest);
    void open();
    // Before a member or element of the open container: true, and the container left, at
    // the closing bracket; else the comma that must follow each earlier one is taken.
    bool closes(char close, bool& first);
    int peekRaw();  // the next char, white space too
    // After the opening quote: appended to out, or checked only; true when it held no escape.
    bool string(std::string* out);
    void number(JsonTree::Node& out);
    void value(JsonTree* tree, uint32_t parent, uint32_t keyOff, uint32_t keyLen, bool keyPlain);
};

// Streaming writer: the text that Json's dump(2) prints, or its compact form (dump()).
class JsonOut {
public:
    explicit JsonOut(bool pretty = true) : m_pretty(pretty) {}
    // A writer for values of the open array apart from this one (on another thread), after
    // skipped more values than this one has written: the text it prints is what this one
    // would print there; append adds it in its place (the chunks in turn).
    JsonOut chunkOf(size_t skipped) const;
    // Room for a text of this size, taken on the calling thread.
    void reserve(size_t bytes) { m_out.reserve(bytes); }
    void append(const JsonOut& chunk);
    // Flushes the text to file whenever the buffer grows past a megabyte.
    void sinkTo(std::FILE* file) { m_file = file; }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view k);  // then the member's value
    void string(std::string_view utf8);
    void ansiString(const std::string& ansi);  // ANSI text, written as UTF-8
    void integer(int64_t v);
    void unsignedInteger(uint64_t v);
    void boolean(bool v);
    void null();
    void number(double v);
    void newline() { m_out.push_back('\n'); }
    // A tree's value.
    void tree(const JsonTree& t, uint32_t n);

    const std::string& text() const { return m_out; }
    void clear() { m_out.clear(); }
    // Writes what is buffered; false on a write error.
    bool flush();
    bool ok() const { return m_ok; }  // no write error so far

private:
    bool m_pretty;
    std::FILE* m_file = nullptr;
    std::string m_out;
    std::vector<uint32_t> m_counts;  // values written in each open container
    bool m_afterKey = false;
    bool m_ok = true;

    void item();  // before a value or a member
    void close(char c);
    void escaped(std::string_view s);
    void escaped(std::string_view s, bool plain);  // plain: nothing to escape
    void maybeFlush();
};

// The threads worth starting for units of work of a file (items, records): the machine's
// threads, at least one, and none beyond the first for fewer than minUnits units each.
unsigned ChunkThreads(size_t units, size_t minUnits);
// Runs chunk(i) once for each i below n, on the calling thread and threads - 1 more, which
// take the indexes in turn. What a chunk throws is kept at its index; the rest run on. The
// calling thread calls done(i) for each chunk in order once it is finished (while later
// ones run), until done throws; what it throws is thrown once all have run.
std::vector<std::exception_ptr> RunChunks(size_t n, unsigned threads, const std::function<void(size_t)>& chunk,
                                          const std::function<void(size_t)>& done = {});
// The room a chunk of a file's text is given for each of its units (an item, a record).
constexpr size_t kChunkBytesPerUnit = 16 << 10;
// Contiguous ranges of the units for threads: a few per thread, so that uneven ones even out.
std::vector<std::pair<size_t, size_t>> ChunkRanges(size_t units, unsigned threads);
// Units of a file (items, records) below this many are read and written on one thread.
constexpr size_t kUnitsPerThread = 256;
// An array in less text than this is not split.
constexpr size_t kSplitBytes = size_t{256} << 10;

// Writes units [0, count) into out by write(out, first, last); many are written in chunks
// on threads, each into a text of its own, put in order into out.
void WriteInChunks(JsonOut& out, size_t count, const std::function<void(JsonOut&, size_t, size_t)>& write);

// A large array at in split into its elements and read in chunks on threads: read(tree, i,
// state) makes element i's T from its tree (state: one State per chunk), copy(t) makes it
// again on the calling thread, so that what is kept lives in this thread's heap as when it is
// read on one thread (a helper's heap keeps only what reading needs), and add takes the
// copies in file order. The error of the first element that fails is thrown, after the
// elements before it are added. False (nothing read) when the array is to be read element
// by element instead: too small, not split cleanly, or over most elements.
template <class T, class State, class Read, class Copy, class Add>
bool ReadInChunks(JsonIn& in, size_t most, Read read, Copy copy, Add add) {
    std::vector<std::string_view> elements;
    const char* after = nullptr;
    if (!in.splitArray(kSplitBytes, elements, after) || elements.size() > most) return false;
    const int depth = in.depth() + 1;
    const unsigned threads = ChunkThreads(elements.size(), kUnitsPerThread);
    const auto ranges = ChunkRanges(elements.size(), threads);
    std::vector<std::vector<T>> made(ranges.size()), copies(ranges.size());
    const auto errors = RunChunks(
        ranges.size(), threads,
        [&](size_t k) {
            State state;
            JsonTree tree;
            for (size_t i = ranges[k].first; i < ranges[k].second; ++i) {
                JsonIn element(elements[i], depth);
                tree.clear();
                element.valueInto(tree, JsonTree::kNone, {});
                element.endChunk();
                made[k].push_back(read(tree, i, state));
            }
        },
        [&](size_t k) {
            for (const T& t : made[k]) copies[k].push_back(copy(t));
        });
    for (size_t k = 0; k < ranges.size(); ++k) {
        for (T& t : copies[k]) add(std::move(t));
        if (errors[k]) std::rethrow_exception(errors[k]);
    }
    RunChunks(made.size(), threads, [&](size_t k) { std::vector<T>().swap(made[k]); });
    in.resumeAt(after);
    return true;
}

// A digest as sixteen hex digits, upper or lower case.
std::string DigestText(uint64_t h, bool upper);

// FNV-1a (64 bits) of the tree's compact text with the members of every object in name
// order (Json's own order), without the members at nodes skipA and skipB (0: none), hashed
// as the text is produced.
uint64_t SortedTreeFnv(const JsonTree& t, uint32_t n, uint32_t skipA = 0, uint32_t skipB = 0);

// Reads a world file through read(in) (in is at the document's start); false when the file
// does not exist. A malformed text gives ReadJsonFile's WorldFileError; an error that read
// throws for a well-formed text is passed on.
bool ReadJsonStream(const std::filesystem::path& file, const std::function<void(JsonIn&)>& read);
// Writes a world file through write(out), beside the old one and then moved over it.
void WriteJsonStream(const std::filesystem::path& file, const std::function<void(JsonOut&)>& write);
// The same in two steps, so that files written at once are put in place in a set order:
// the text beside the file (nothing left behind when it fails), then moved over it, or
// dropped.
void WriteJsonStreamBeside(const std::filesystem::path& file, const std::function<void(JsonOut&)>& write);
void CommitJsonStream(const std::filesystem::path& file);
void DiscardJsonStream(const std::filesystem::path& file);

// A value of a JsonTree with the file's name and a path to it, the same accessors and the
// same messages as JsonField. The path is built only for a message: a field holds its
// parent, which must outlive it.
class TreeField {
public:
    TreeField(const JsonTree& tree, uint32_t node, const std::string& file, std::string path);

    const std::string& file() const { return *m_file; }
    std::string path() const;
    [[noreturn]] void fail(const std::string& what) const;

    bool isNull() const { return kind() == JsonTree::Kind::Null; }
    bool isString() const { return kind() == JsonTree::Kind::String; }
    bool isObject() const { return kind() == JsonTree::Kind::Object; }
    void object(std::initializer_list<std::string_view> keys) const;
    void object() const;
    bool has(std::string_view key) const;
    TreeField at(std::string_view key) const;
    // f(key, value) for each member in turn.
    template <class F>
    void members(F&& f) const {
        object();
        std::string key;
        for (uint32_t c = m_tree->first(m_node); c; c = m_tree->after(m_node, c)) {
            key.assign(m_tree->key(c));
            f(static_cast<const std::string&>(key), TreeField(*this, c, m_tree->key(c), 0, false));
        }
    }

    size_t array(size_t max) const;
    TreeField operator[](size_t i) const;

    std::string text() const;
    std::string_view str() const;  // the text, held by the tree
    std::string ansi() const;
    bool boolean() const;
    int64_t integer(int64_t lo, int64_t hi) const;
    uint64_t unsignedInteger(uint64_t hi) const;
    double number() const;

    std::string text(std::string_view key, const std::string& def) const;
    std::string ansi(std::string_view key, const std::string& def) const;
    bool boolean(std::string_view key, bool def) const;
    int64_t integer(std::string_view key, int64_t lo, int64_t hi, int64_t def) const;

    const JsonTree& tree() const { return *m_tree; }
    uint32_t node() const { return m_node; }

private:
    TreeField(const TreeField& parent, uint32_t node, std::string_view key, size_t index, bool isIndex);
    JsonTree::Kind kind() const { return m_tree->node(m_node).kind; }
    uint32_t find(std::string_view key) const;
    const char* typeName() const;

    const JsonTree* m_tree;
    uint32_t m_node;
    const std::string* m_file;
    const TreeField* m_parent = nullptr;
    std::string m_path;  // the root's
    std::string_view m_key;
    size_t m_index = 0;
    bool m_isIndex = false;
    // The last element handed out, so that walking an array in order is linear.
    mutable size_t m_lastIndex = 0;
    mutable uint32_t m_lastNode = 0;
};

}  // namespace sim
