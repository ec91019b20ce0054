// The category links file "QLCats.dat" as the scenarios read and write it, field by field.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// One category link as "QLCats.dat" stores it, every field in its order, with the values a
// new link has.
struct LinkRecord {
    BYTE id = 0xFF, index = 0xFF;
    DWORD state = 0;
    std::string name, entryId, oldName, storeId, path, prevEntryId, prevStoreId;
    DWORD firstSyncAction = 0, action = 3, extra3 = 0, extra4 = 0, extra2 = 0;
    std::string strExtra4, strExtra3, strExtra2, strExtra5;
    DWORD extra1 = 0;
    std::vector<std::string> filters;
    DWORD filterSense = 1, flags = 0, kind = 1;
    std::string outlookCategories;
};

// "QLCats.dat": a DWORD version 1001, the store id, a DWORD count and the link records.
struct LinksFile {
    std::string storeId;
    std::vector<LinkRecord> links;

    // Loads the whole file, then decodes it through small lambdas that share pos, so each read
    // starts where the last one ended. A version other than 1001 gives a default LinksFile, and a
    // number cut off by the end of the file makes at() throw std::out_of_range.
    static LinksFile Read(const std::filesystem::path& path) {
        LinksFile f;
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened also yields no bytes, so a missing file and an empty one
        // both return no links.
        if (b.empty()) return f;
        size_t pos = 0;
        auto byte = [&]() { return b.at(pos++); };
        auto word = [&]() {
            // Low byte first: E9 03 gives 0x03E9, which is 1001.
            const unsigned v = b.at(pos) | (b.at(pos + 1) << 8);
            pos += 2;
            return v;
        };
        auto dword = [&]() {
            // The low half is read in a statement of its own, because the order of two word()
            // calls inside one expression is not fixed.
            const DWORD v = word();
            return v | (static_cast<DWORD>(word()) << 16);
        };
        auto text = [&]() {
            size_t n = byte();
            // A length byte of 0xFF means that the real length follows as a word: 300 characters
            // are stored as FF 2C 01.
            if (n == 0xFF) n = word();
            std::string t(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
            pos += n;
            return t;
        };
        if (dword() != 1001) return f;
        f.storeId = text();
        for (DWORD n = dword(); n > 0; --n) {
            LinkRecord l;
            l.id = byte();
            l.index = byte();
            l.state = dword();
            for (std::string* s : {&l.name, &l.entryId, &l.oldName, &l.storeId, &l.path, &l.prevEntryId, &l.prevStoreId})
                *s = text();
            for (DWORD* d : {&l.firstSyncAction, &l.action, &l.extra3, &l.extra4, &l.extra2}) *d = dword();
            for (std::string* s : {&l.strExtra4, &l.strExtra3, &l.strExtra2, &l.strExtra5}) *s = text();
            l.extra1 = dword();
            // The filter count is a word, unlike the DWORD count of the links.
            for (unsigned count = word(); count > 0; --count) l.filters.push_back(text());
            for (DWORD* d : {&l.filterSense, &l.flags, &l.kind}) *d = dword();
            l.outlookCategories = text();
            f.links.push_back(l);
        }
        return f;
    }

    // Must keep to the order and widths that Read expects: the format has no field tags, so one
    // field moved or resized shifts all that follow it.
    void Write(const std::filesystem::path& path) const {
        std::string out;
        auto byte = [&](unsigned v) { out += static_cast<char>(v & 0xFF); };
        auto word = [&](unsigned v) {
            byte(v);
            byte(v >> 8);
        };
        auto dword = [&](DWORD v) {
            word(v & 0xFFFF);
            word(v >> 16);
        };
        auto text = [&](const std::string& t) {
            // The limit is 255 because 0xFF is the marker: 254 characters take one length byte,
            // 255 are written as FF FF 00.
            if (t.size() < 255) {
                byte(static_cast<unsigned>(t.size()));
            } else {
                byte(0xFF);
                word(static_cast<unsigned>(t.size()));
            }
            out += t;
        };
        dword(1001);
        text(storeId);
        dword(static_cast<DWORD>(links.size()));
        for (const LinkRecord& l : links) {
            byte(l.id);
            byte(l.index);
            dword(l.state);
            for (const std::string* s : {&l.name, &l.entryId, &l.oldName, &l.storeId, &l.path, &l.prevEntryId, &l.prevStoreId})
                text(*s);
            for (DWORD d : {l.firstSyncAction, l.action, l.extra3, l.extra4, l.extra2}) dword(d);
            for (const std::string* s : {&l.strExtra4, &l.strExtra3, &l.strExtra2, &l.strExtra5}) text(*s);
            dword(l.extra1);
            word(static_cast<unsigned>(l.filters.size()));
            for (const std::string& s : l.filters) text(s);
            for (DWORD d : {l.filterSense, l.flags, l.kind}) dword(d);
            text(l.outlookCategories);
        }
        // The temporary stream closes at the end of this statement, so the file is complete when
        // Write returns. Binary mode keeps 0x0A bytes from becoming CR LF on Windows.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
    }
};
