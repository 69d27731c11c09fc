// pipl-gen: writes the property list as the Windows resource bytes (little
// endian) and a resource script that attaches them to the module.
//   pipl-gen <out.bin> <out.rc>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "resources/PiPL.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void Put32(Bytes& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The property's data, unpadded.
bool PropertyData(const corvane::pipl::Property& p, Bytes& data) {
    using corvane::pipl::Data;
    switch (p.data) {
        case Data::Code:
        case Data::Long:
            Put32(data, p.number);
            return true;
        case Data::Short:
            Put16(data, p.number);
            return true;
        case Data::TwoShorts:
            Put16(data, p.number);
            Put16(data, p.minor);
            return true;
        case Data::Pascal: {
            const size_t n = std::strlen(p.text);
            if (n > 255) return false;
            data.push_back(static_cast<unsigned char>(n));
            data.insert(data.end(), p.text, p.text + n);
            return true;
        }
        case Data::Text:
            data.insert(data.end(), p.text, p.text + std::strlen(p.text) + 1);
            return true;
    }
    return false;
}

bool BuildPiPL(Bytes& out) {
    namespace pipl = corvane::pipl;
    Put16(out, pipl::kLeadingWord);
    Put32(out, pipl::kListVersion);
    Put32(out, static_cast<uint32_t>(pipl::kProperties.size()));
    for (const pipl::Property& p : pipl::kProperties) {
        Bytes data;
        if (!PropertyData(p, data)) return false;
        // Strings count their padding; a 16-bit number keeps its own length of
        // 2 and is followed by two zero bytes all the same.
        const bool text = p.data == pipl::Data::Pascal || p.data == pipl::Data::Text;
        const size_t padded = (data.size() + 3) & ~size_t{3};
        if (text) data.resize(padded, 0);
        Put32(out, pipl::kVendor);
        Put32(out, p.key);
        Put32(out, 0);  // property id
        Put32(out, static_cast<uint32_t>(data.size()));
        data.resize(padded, 0);
        out.insert(out.end(), data.begin(), data.end());
    }
    return true;
}

std::string RcQuoted(const std::string& path) {
    std::string q = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"') q += '\\';
        q += c;
    }
    return q + "\"";
}

// Writes through a temporary so a failed run never leaves a half-written file.
bool WriteFile(const std::string& path, const void* bytes, size_t size) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        if (!f) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pipl-gen <out.bin> <out.rc>\n");
        return 2;
    }
    Bytes bytes;
    if (!BuildPiPL(bytes)) {
        std::fprintf(stderr, "pipl-gen: a property cannot be encoded\n");
        return 1;
    }
    // Type "PIPL", id 16000, English (United States), 1033.
    const std::string rc = "LANGUAGE 9, 1\n" + std::to_string(corvane::info::kPiPLResourceId) +
                           " PIPL " + RcQuoted(argv[1]) + "\n";
    if (!WriteFile(argv[1], bytes.data(), bytes.size()) ||
        !WriteFile(argv[2], rc.data(), rc.size())) {
        std::fprintf(stderr, "pipl-gen: cannot write %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
