// JSON documents of the world folder: reading and writing files, hex text for bytes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sim {

// Keeps members in the order they were written, so the files stay readable.
using Json = nlohmann::ordered_json;

// A world file that cannot be read as the world expects; what() names the file.
class WorldFileError : public std::runtime_error {
public:
    WorldFileError(const std::string& file, const std::string& what)
        : std::runtime_error(file + ": " + what) {}
};

// No world file nests deeper than this; a deeper one is refused.
constexpr int kMaxJsonDepth = 64;

// Reads a JSON file into out; false when the file does not exist. Throws WorldFileError
// when it exists but is not valid JSON, nests deeper than kMaxJsonDepth or gives a field
// twice in one object.
bool ReadJsonFile(const std::filesystem::path& file, Json& out);
// Writes the document indented, replacing the file through a temporary one.
void WriteJsonFile(const std::filesystem::path& file, const Json& doc);

// Lower-case hex, two digits a byte.
std::string HexFromBytes(const std::vector<uint8_t>& bytes);
// Accepts either case and ignores blanks; false on any other character or an odd count.
bool BytesFromHex(std::string_view text, std::vector<uint8_t>& out);

// A path written into a world file: relative to dir when it lies below it.
std::string PathForWorldFile(const std::filesystem::path& dir, const std::string& path);
// The inverse: a relative path from a world file is taken below dir.
std::string PathFromWorldFile(const std::filesystem::path& dir, const std::string& text);

}  // namespace sim
