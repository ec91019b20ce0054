// rcgen: builds the conduit's resources (string table and version block) as a C++ source.
//   rcgen --strings strings.txt --version version.txt --module NAME --output file.cpp [--names file.h]
// Any fault in the sources fails with a message naming the file and line; the output is
// then left untouched.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/rcgen/RcGen.h"

namespace {
// Binary mode hands the parsers the bytes as stored, line endings included. An empty file gives an
// empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw rcgen::Error(path + ": cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the content to a sibling ".tmp" file and renames it over the target, so a failed write
// leaves the old file in place.
void WriteFile(const std::string& path, const std::string& content) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        // Closing flushes the buffer, so a late failure such as a full disk shows in the check
        // below, before the rename.
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            throw rcgen::Error(path + ": cannot be written");
        }
    }
    // The non-throwing overload lets the temp file be removed before the error is raised.
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        throw rcgen::Error(path + ": cannot be written (" + ec.message() + ")");
    }
}

int Usage() {
    std::cerr << "usage: rcgen --strings FILE --version FILE --module NAME --output FILE [--names FILE]\n";
    // Exit code 2 marks a bad command line; 1 marks a failed run.
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string strings, version, module, output, names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option needs a value, so this guards every argv[++i] below. With "--strings a.txt
        // --version", argc is 4 and i reaches 3, which ends in usage.
        if (i + 1 >= argc) return Usage();
        if (arg == "--strings") strings = argv[++i];
        else if (arg == "--version") version = argv[++i];
        else if (arg == "--module") module = argv[++i];
        else if (arg == "--output") output = argv[++i];
        else if (arg == "--names") names = argv[++i];
        else return Usage();
    }
    if (strings.empty() || version.empty() || module.empty() || output.empty()) return Usage();
    try {
        // Parsing and building finish before any directory or file is touched.
        const auto entries = rcgen::ParseStringTable(ReadFile(strings), strings);
        const auto info = rcgen::ParseVersion(ReadFile(version), version);
        const std::string source =
            rcgen::EmitSource(rcgen::BuildStringBlocks(entries), rcgen::BuildVersionBlock(info), module);
        std::filesystem::create_directories(std::filesystem::path(output).parent_path());
        if (!names.empty()) std::filesystem::create_directories(std::filesystem::path(names).parent_path());
        WriteFile(output, source);
        if (!names.empty()) WriteFile(names, rcgen::EmitNames(entries));
    } catch (const std::exception& e) {
        std::cerr << "rcgen: error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
