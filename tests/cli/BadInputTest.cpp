// Bad input: one clear line on stderr, exit code 2 (1 for a module that will
// not load), and nothing already in the output folder touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CliRun.h"
#include "Image.h"
#include "ImageIO.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliResult;
using testing::ReadFile;
using testing::RunCli;
using testing::TempFolder;
using testing::WriteFile;

// A valid scene; each case breaks one thing in it.
constexpr const char* kGoodScene = R"({
  "layer": "layer.png",
  "frames": {"first": 0, "last": 3},
  "masks": {"Mask 1": {"vertices": [[2, 2], [10, 2], [10, 8], [2, 8]]}},
  "controls": {
    "Composite Mode": "Over Original",
    "Region 1 Mask": "Mask 1",
    "Region 1 Position": [3, 1],
    "Region 1 Opacity": 80
  }
})";

// Swaps the first occurrence only and returns the changed copy. When `from` is absent the test is
// marked failed and the text comes back as it was, so a case can't quietly run on an unbroken
// scene after kGoodScene is edited.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    // EXPECT and not ASSERT: a fatal assertion needs a function that returns void. The check below
    // then keeps replace from throwing on npos.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// One row of the table. The cases are brace-initialised by position, so the order of these members
// matters, and trailing ones left out keep their defaults. A case that needs `setup` must
// therefore also spell out the exit code and the output name.
struct BadCase {
    const char* name;
    // A function rather than a text, so that a scene of several megabytes is built when its case
    // runs and not with the table. It also puts a failed Replace inside the test of the case it
    // belongs to.
    std::function<std::string()> scene;  // scene.json's text
    std::vector<std::string> extraArgs;  // after scene and -o; %DIR% is the test's folder
    // Each is searched for on its own, so their order here doesn't have to follow the message.
    std::vector<std::string> keywords;   // all must be in the message
    int exitCode = 2;
    std::string output = "out/frame_####.png";                    // relative to the test folder
    std::function<void(const fs::path& folder)> setup = nullptr;  // more files for the case
};

// PNG chunks end in a CRC-32 of their type and data.
std::uint32_t Crc32(const std::string& bytes) {
    // The register starts as all ones and is inverted at the end, as PNG's CRC requires. For an
    // empty text the two cancel out and the result is 0.
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // One bit per turn, lowest first. 0u - (crc & 1u) is a mask without a branch: a low bit of
        // 1 gives 0xffffffff and lets the polynomial through, a low bit of 0 gives 0 and leaves
        // only the shift.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four bytes in place, highest first; the string must already reach at + 4, as the
// index is not checked. 40000 is 0x00009C40 and becomes 00 00 9C 40.
void PutBigEndian(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

// A real small PNG whose header then claims another size (CRC kept valid).
void WritePngClaiming(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    // The picture is written by the real encoder, so everything but the claimed size is what a
    // reader expects.
    Image small(4, 4, Depth::k8);
    WriteImageAtomically(path, small);
    std::string bytes = ReadFile(path);
    // Signature (8), then the IHDR chunk: length (4), "IHDR", width, height, ...
    ASSERT_EQ(bytes.substr(12, 4), "IHDR");
    // The width sits at 8 + 4 + 4 = 16 and the height four bytes on. Both must be in place before
    // the checksum below is taken, since it covers them.
    PutBigEndian(bytes, 16, width);
    PutBigEndian(bytes, 20, height);
    // The CRC covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from offset
    // 12, which puts the stored CRC at 12 + 17 = 29. With a stale CRC a reader could refuse the
    // file for damage before it looked at the size.
    PutBigEndian(bytes, 29, Crc32(bytes.substr(12, 17)));
    WriteFile(path, bytes);
}

// A real small OpenEXR file whose data window then claims another size.
void WriteExrClaiming(const fs::path& path, std::int32_t width, std::int32_t height) {
    Image small(4, 4, Depth::kFloat);
    WriteImageAtomically(path, small);
    std::string bytes = ReadFile(path);
    // An attribute is stored as its name, a NUL, its type, a NUL, a four-byte size and then the
    // value. The NULs are added as characters because a plain literal turned into a string would
    // end at the first one.
    const std::string field = std::string("dataWindow") + '\0' + "box2i" + '\0';
    const auto at = bytes.find(field);
    // A failed assertion leaves this helper only. The caller carries on, with the small valid file
    // still on disk.
    ASSERT_NE(at, std::string::npos);
    const std::size_t box = at + field.size() + 4;  // after the attribute's size
    // The window's corners are both inside it, so the maximum is one less than the size: a width
    // of 30000 is stored as max.x = 29999. The minimum stays 0, 0.
    for (int k = 0; k < 4; ++k) {                   // little-endian min.x, min.y, max.x, max.y
        const std::int32_t v = k == 2 ? width - 1 : k == 3 ? height - 1 : 0;
        for (int b = 0; b < 4; ++b) {
            // Lowest byte first, the reverse of PutBigEndian: 29999 is 0x752F and is stored as 2F
            // 75 00 00.
            bytes[box + 4 * k + b] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * b));
        }
    }
    // Room for the table of offsets of the claimed rows (16 to a zip block),
    // so the file opens and only its size gives it away.
    bytes.append(static_cast<std::size_t>(height) / 16 * 8 + 8, '\0');
    // For 30000 rows the padding comes to 30000 / 16 * 8 + 8 = 15008 bytes, tiny beside the pixels
    // such a window would need.
    WriteFile(path, bytes);
}

// A PNG whose second chunk claims 2^31 - 1 bytes and holds three (44 bytes).
void WriteForgedPng(const fs::path& path) {
    // The lengths are passed by hand because the literals hold NULs, at which a string made from a
    // bare pointer would end. A changed literal needs its count changed too. These 16 bytes are
    // the signature, the IHDR length of 13 and the chunk's type.
    std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8);
    // The 13 bytes of IHDR: 4 wide, 4 high, 8 bits per channel, colour type 6 (RGBA), then three
    // zeros for compression, filter and interlace.
    bytes += std::string("\0\0\0\x04\0\0\0\x04\x08\x06\0\0\0", 13);
    // Holds the place of the CRC at 8 + 8 + 13 = 29. PutBigEndian only overwrites, so the bytes
    // must exist before it is called.
    bytes += std::string(4, '\0');
    PutBigEndian(bytes, 29, Crc32(bytes.substr(12, 17)));
    // The header before this is valid, so a reader gets as far as this chunk: length 0x7fffffff,
    // type tEXt, three bytes of data, and the file ends there without a CRC.
    bytes += std::string("\x7f\xff\xff\xfftEXtabc", 11);
    WriteFile(path, bytes);
}

// An OpenEXR file whose first header attribute claims 2^31 - 1 bytes (25 bytes).
void WriteForgedExr(const fs::path& path) {
    // Four bytes of magic number, four of version, then an attribute "a" of type "string" whose
    // little-endian size is 0x7fffffff. The literal is split before 1234 because a hex escape
    // swallows every hex digit that follows, which would make \x7f1234 a single escape.
    WriteFile(path, std::string("\x76\x2f\x31\x01\x02\0\0\0a\0string\0\xff\xff\xff\x7f"
                                "1234",
                                25));
}

// A sequence seq_0.png to seq_3.png of the test's layer, then `change` to one.
std::function<void(const fs::path&)> Sequence(std::function<void(const fs::path&)> change) {
    // Builds a case's `setup`. The lambda holds `change` by value, as it lives on in the table of
    // cases long after this call has returned.
    return [change](const fs::path& d) {
        // Four files, to match frames 0 to 3 of kGoodScene. They are copies of layer.png, which
        // the test has to write before it runs the setup.
        for (int i = 0; i < 4; ++i) {
            fs::copy_file(d / "layer.png", d / ("seq_" + std::to_string(i) + ".png"));
        }
        // Runs last, so that it alters a finished sequence and the other three pictures stay
        // valid.
        change(d);
    };
}

std::string WithLayer(const std::string& name) {
    return Replace(kGoodScene, "\"layer.png\"", "\"" + name + "\"");
}

// Test names show the case, not its bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

// Built on the first call and kept for the whole process. Each case is meant to be wrong in one
// way only; with a second fault in it, the message could be about the other one.
const std::vector<BadCase>& Cases() {
    static const std::vector<BadCase> cases = {
        {"MalformedJson",
         [] {
             return Replace(kGoodScene, "\"Region 1 Opacity\": 80", "\"Region 1 Opacity\": 80,");
         },
         {},
         {"malformed JSON", "line 10, column 3"}},
        {"UnknownResolution",
         [] { return std::string(kGoodScene); },
         {"--resolution", "double"},
         {"--resolution", "\"double\"", "full, half, third or quarter"}},
        {"RequestOfThreeNumbers",
         [] { return std::string(kGoodScene); },
         {"--request", "1,2,3"},
         {"--request", "\"1,2,3\"", "x,y,w,h"}},
        {"RequestWithNegativeCorner",
         [] { return std::string(kGoodScene); },
         {"--request=-1,0,4,4"},
         {"--request", "x,y,w,h"}},
        {"RequestOfNoWidth",
         [] { return std::string(kGoodScene); },
         {"--request", "0,0,0,5"},
         {"--request", "at least 1"}},
        {"RequestBeyondTheLayer",
         [] { return std::string(kGoodScene); },
         {"--request", "4,4,10,2"},
         {"--request 4,4,10,2", "beyond the layer", "12x10"}},
        {"RequestWithNoPixelAtQuarter",
         [] { return std::string(kGoodScene); },
         {"--request", "1,1,2,2", "--resolution", "quarter"},
         {"holds no pixel", "quarter resolution", "every fourth pixel"}},
        {"UnknownControl",
         [] { return Replace(kGoodScene, "Region 1 Position", "Region 1 Postion"); },
         {},
         {"unknown control", "\"Region 1 Postion\"", "\"Region 1 Position\""}},
        {"AmbiguousControl",
         [] { return Replace(kGoodScene, "\"Region 1 Opacity\"", "\"Link Scale X/Y\""); },
         {},
         {"several controls", "Region 1/Link Scale X/Y"}},
        {"WrongKindInPoint",
         [] { return Replace(kGoodScene, "[3, 1]", "[3, \"one\"]"); },
         {},
         {"controls.\"Region 1 Position\"[1]", "expected a number"}},
        {"WrongKindInKeyframe",
         [] {
             // The first keyframe is valid, so the message has to name index 1 and not merely the
             // control.
             return Replace(kGoodScene, "\"Region 1 Opacity\": 80",
                            R"("Region 1 Opacity": {"keyframes": [{"frame": 0, "value": 80},
                                                   {"frame": 3, "value": true}]})");
         },
         {},
         {"controls.\"Region 1 Opacity\".keyframes[1].value", "expected a number"}},
        {"SliderOutOfRange",
         [] {
             return Replace(kGoodScene, "\"Region 1 Opacity\": 80", "\"Region 1 Opacity\": 150");
         },
         {},
         {"controls.\"Region 1 Opacity\"", "between 0 and 100, both included"}},
        {"PointBeyondFixedPoint",  // 32767 itself is a point the host holds
         [] { return Replace(kGoodScene, "[3, 1]", "[3, -32767.5]"); },
         {},
         {"controls.\"Region 1 Position\"[1]", "between -32767 and 32767 pixels, both included"}},
        {"UnknownPopupEntry",
         [] { return Replace(kGoodScene, "\"Over Original\"", "\"Over\""); },
         {},
         {"controls.\"Composite Mode\"", "\"Over Original\"", "\"Regions Only\""}},
        {"UnknownMask",
         [] {
             return Replace(kGoodScene, "\"Region 1 Mask\": \"Mask 1\"",
                            "\"Region 1 Mask\": \"Mask 9\"");
         },
         {},
         {"no mask named \"Mask 9\"", "\"Mask 1\""}},
        {"FrameRateTooLow",  // would give the host a time scale of 0
         [] {
             return Replace(kGoodScene, R"("layer": "layer.png",)",
                            R"("layer": "layer.png", "fps": 0.0004,)");
         },
         {},
         {"fps", "from 0.01 to 1000"}},
        {"BadMaskVertex",
         [] { return Replace(kGoodScene, "[10, 8]", "[10]"); },
         {},
         {"masks.\"Mask 1\".vertices[2]", "[x, y]"}},
        {"MissingImage",
         [] { return Replace(kGoodScene, "layer.png", "missing.png"); },
         {},
         {"missing.png", "no such file"}},
        {"UnreadableImage",
         [] { return Replace(kGoodScene, "layer.png", "scene.json"); },
         {},
         {"scene.json", "neither a PNG nor an OpenEXR"}},
        {"FramesOutsideScene",
         [] { return std::string(kGoodScene); },
         {"--frames", "2-6"},
         {"frame 4", "outside the scene's frames 0-3"}},
        {"BadFrameList",
         [] { return std::string(kGoodScene); },
         {"--frames", "3-1"},
         {"--frames", "backwards"}},
        {"FloatAsPng",
         [] { return std::string(kGoodScene); },
         {"--depth", "32"},
         {"OpenEXR", ".exr"}},
        {"UnknownOption", [] { return std::string(kGoodScene); }, {"--bogus"}, {"--bogus"}},
        {"JobsNotANumber",
         [] { return std::string(kGoodScene); },
         {"--jobs", "abc"},
         {"--jobs", "\"abc\" is not a whole number"}},
        {"NoFrameNumberForSeveralFrames",
         [] { return std::string(kGoodScene); },
         {},
         {"needs #"},
         2,
         "out/frame.png"},
        {"UnwritableOutputFolder",
         [] { return std::string(kGoodScene); },
         {},
         {"output folder", "layer.png"},
         2,
         "layer.png/sub/frame_####.png"},
        // Numbers no double holds, and keys given twice, are bad values like any other.
        {"NumberBeyondDouble",
         [] {
             // Well-formed JSON, but the largest double is about 1.8e308. The message must quote
             // the number as written, since no converted value exists.
             return Replace(kGoodScene, "\"Region 1 Opacity\": 80", "\"Region 1 Opacity\": 1e400");
         },
         {},
         {"scene.json: controls.\"Region 1 Opacity\": the number 1e400", "too large"}},
        {"IntegerBeyondDouble",
         [] { return Replace(kGoodScene, "[3, 1]", "[3, " + std::string(400, '9') + "]"); },
         {},
         {"controls.\"Region 1 Position\"[1]", "too large", "(cut from 400 bytes)"}},
        {"KeyGivenTwice",
         [] {
             // Both values are entries of the popup, which leaves the repeated key as the only
             // thing wrong.
             return Replace(
                 kGoodScene, "\"Composite Mode\": \"Over Original\",",
                 R"("Composite Mode": "Over Original", "Composite Mode": "Regions Only",)");
         },
         {},
         {"controls.\"Composite Mode\"", "given twice"}},
        {"MaskGivenTwice",
         [] {
             // The extra mask goes in ahead of the scene's own "Mask 1" and is well formed, so
             // only the shared name can be refused.
             return Replace(kGoodScene, "\"masks\": {",
                            R"("masks": {"Mask 1": {"vertices": [[0, 0], [1, 0], [1, 1]]},)");
         },
         {},
         {"masks.\"Mask 1\"", "given twice"}},
        {"HugeUnknownKeyIsCutShort",
         [] { return Replace(kGoodScene, "Region 1 Position", std::string(5000, 'x')); },
         {},
         {"unknown control", "(cut from 5000 bytes)"}},
        // Hostile scenes, refused at a cost in proportion to their size.
        {"DeepNesting",  // 40 KB; each level used to cost a copy of the place before it
         [] { return std::string(40000, '['); },
         {},
         {"nested deeper than 32 levels at line 1, column 33"}},
        {"TextAfterANul",  // the library would stop reading at the NUL
         [] { return std::string(kGoodScene) + '\0' + "{\"more\": 1}"; },
         {},
         {"a NUL byte at line 11, column 2"}},
        {"NulInAKey",  // quoted escaped, not cutting the message short
         [] { return Replace(kGoodScene, "\"Region 1 Opacity\"", R"("Region\u0000 1 Opacity")"); },
         {},
         {R"(unknown control "Region\u0000 1 Opacity"; did you mean)"}},
        {"ManyMasksAndKeys",  // quadratic work would take hours at this size
         [] {
             // The scene grows to about 7 MB: 100000 masks placed before the original "Mask 1",
             // and 100001 keyframes that refer to masks by name. Of the 100001 masks the message
             // names a few and counts the remaining 99993.
             std::string masks = "\"masks\": {";
             std::string keys;
             constexpr int kCount = 100000;
             for (int i = 0; i < kCount; ++i) {
                 masks += "\"m" + std::to_string(i) + "\": {\"vertices\": [[0, 0]]}, ";
                 // The keyframes name the masks in reverse, the first one asking for m99999. A
                 // lookup that walked the masks from the start for every keyframe would make
                 // 100000 + 99999 + ... + 1, about 5 billion, comparisons.
                 keys += R"({"frame": )" + std::to_string(i) + R"(, "value": "m)" +
                         std::to_string(kCount - 1 - i) + "\"}, ";
             }
             // The one name that no mask has comes last, at index 100000, so every reference
             // before it resolves and a check that goes in order must get through them all.
             keys += R"({"frame": )" + std::to_string(kCount) + R"(, "value": "nope"})";
             std::string scene = Replace(kGoodScene, "\"masks\": {", masks);
             return Replace(scene, "\"Region 1 Mask\": \"Mask 1\"",
                            "\"Region 1 Mask\": {\"keyframes\": [" + keys + "]}");
         },
         {},
         {"keyframes[100000].value: no mask named \"nope\"", "\"m0\"", "and 99993 more"}},
        {"LongUnknownControlName",
         [] { return Replace(kGoodScene, "Region 1 Position", std::string(1000000, 'x')); },
         {},
         {"unknown control", "(cut from 1000000 bytes)"}},
        {"HugePopupValue",
         [] {
             return Replace(kGoodScene, "\"Over Original\"", '"' + std::string(1000000, 'o') + '"');
         },
         {},
         {"controls.\"Composite Mode\"", "(cut from 1000000 bytes)"}},
        {"HugeMaskReference",
         [] {
             return Replace(kGoodScene, "\"Region 1 Mask\": \"Mask 1\"",
                            "\"Region 1 Mask\": \"" + std::string(1000000, 'm') + '"');
         },
         {},
         {"no mask named", "(cut from 1000000 bytes)"}},
        {"NulInTheLayerName",  // would open layer.png
         [] { return WithLayer(R"(layer.png\u0000.exr)"); },
         {},
         {"layer: the file name", R"("layer.png\u0000.exr" holds a NUL character)"}},
        // Options spelled loosely, and frame lists that repeat themselves.
        {"DepthInHex",
         [] { return std::string(kGoodScene); },
         {"--depth", "0x10"},
         {"--depth", "expected 8, 16 or 32, found \"0x10\""}},
        {"DepthEmpty",
         [] { return std::string(kGoodScene); },
         {"--depth", ""},
         {"--depth", "expected 8, 16 or 32, found \"\""}},
        {"DepthWithAFraction",
         [] { return std::string(kGoodScene); },
         {"--depth", "8.0"},
         {"--depth", "expected 8, 16 or 32, found \"8.0\""}},
        {"RepeatedFrameRanges",  // 300 copies of a million frames used to be listed first
         [] { return std::string(kGoodScene); },
         {"--frames",
          [] {
              // Extra arguments are plain strings, so this list is built together with the table.
              // The first range is already here, hence the loop from 1 for 300 in all. Frame 4 is
              // the first one past the scene's 0 to 3 and the one to be named.
              std::string list = "0-1000000";
              for (int i = 1; i < 300; ++i) list += ",0-1000000";
              return list;
          }()},
         {"--frames: frame 4 is outside the scene's frames 0-3"}},
        {"FrameBeyondAnyScene",
         [] { return std::string(kGoodScene); },
         {"--frames", "1000001"},
         {"--frames: frame 1000001 is beyond 1000000"}},
        // Pictures whose lengths are forged: refused before anything is taken.
        {"PngChunkClaimingTwoGigabytes",
         [] { return WithLayer("forged.png"); },
         {},
         {"forged.png", "\"tEXt\" chunk claims 2147483647 bytes, more than the file holds"},
         2,
         "out/frame_####.png",
         [](const fs::path& d) { WriteForgedPng(d / "forged.png"); }},
        {"ExrAttributeClaimingTwoGigabytes",
         [] { return WithLayer("forged.exr"); },
         {},
         {"forged.exr", "attribute \"a\" claims 2147483647 bytes, more than the file holds"},
         2,
         "out/frame_####.png",
         [](const fs::path& d) { WriteForgedExr(d / "forged.exr"); }},
        // A sequence is checked whole before its first frame is written.
        {"SequenceWithALaterFrameDamaged",
         [] { return WithLayer("seq_#.png"); },
         {},
         {"seq_3.png", "neither a PNG nor an OpenEXR"},
         2,
         "out/frame_####.png",
         Sequence([](const fs::path& d) { WriteFile(d / "seq_3.png", "not a picture"); })},
        {"SequenceOfTwoSizes",
         [] { return WithLayer("seq_#.png"); },
         {},
         {"frame 2", "seq_2.png\" is 6x4, but frame 0", "is 12x10", "one size"},
         2,
         "out/frame_####.png",
         Sequence([](const fs::path& d) {
             // Frame 2 becomes a valid picture of its own, 6x4 among copies of 12x10. Nothing is
             // wrong with it until it is compared with frame 0.
             fs::remove(d / "seq_2.png");
             WriteImageAtomically(d / "seq_2.png", Image(6, 4, Depth::k8));
         })},
        // The memory a run would take, held against the budget before it is taken.
        {"BeyondTheMemoryBudget",
         [] { return std::string(kGoodScene); },
         {"--max-memory", "1K"},
         {"the run needs about 2 KiB", "12x10 layer at 8 bits", "memory budget of 1 KiB"}},
        {"MemoryBudgetWithoutAUnit",
         [] { return std::string(kGoodScene); },
         {"--max-memory", "4096"},
         {"--max-memory \"4096\"", "a size such as 512M"}},
        // Modules that are not plain files, or whose tables are damaged.
        {"ModuleIsAFifo",  // used to wait for a writer forever
         [] { return std::string(kGoodScene); },
         {"--module", "%DIR%/pipe.so"},
         {"pipe.so", "not a regular file"},
         1,
         "out/frame_####.png",
         [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "pipe.so").c_str(), 0600), 0); }},
        {"ModuleIsAFolder",
         [] { return std::string(kGoodScene); },
         {"--module", "%DIR%/out"},
         {"it is a folder, not a file"},
         1},
        // Output folders that cannot be used, found without making anything.
        {"OutputFolderUnderSys",  // root passes the permission bits there
         [] { return std::string(kGoodScene); },
         {"--check"},
         {"cannot use output folder", "cannot make files in \"/sys\""},
         2,
         "/sys/corvane-render-test/f_####.png"},
        {"OutputFolderIsALinkToNothing",
         [] { return std::string(kGoodScene); },
         {},
         {"is a link to \"nowhere\", which does not exist"},
         2,
         "gone/f_####.png",
         [](const fs::path& d) { fs::create_directory_symlink("nowhere", d / "gone"); }},
        {"OutputIsALinkToNothing",
         [] { return std::string(kGoodScene); },
         {"--frames", "0"},
         {"output", "is a link to \"missing.png\", which cannot be written"},
         2,
         "link.png",
         [](const fs::path& d) { fs::create_symlink("missing.png", d / "link.png"); }},
        // Output names, all checked before the first frame.
        {"OutputIsAFolder",
         [] { return std::string(kGoodScene); },
         {},
         {"other/frame_0002.png", "existing folder"},
         2,
         "other/frame_####.png",
         [](const fs::path& d) { fs::create_directories(d / "other" / "frame_0002.png"); }},
        {"OutputNameTooLong",
         [] { return std::string(kGoodScene); },
         {},
         {"too long", "at most 255"},
         2,
         "other/" + std::string(300, 'x') + "_####.png"},
        {"OutputIsTheLayer",  // named another way, still the same file
         [] { return std::string(kGoodScene); },
         {"--frames", "0"},
         {"would replace the layer", "layer.png"},
         2,
         "out/../layer.png"},
        {"OutputIsTheSceneThroughALink",
         [] { return std::string(kGoodScene); },
         {"--frames", "0"},
         {"would replace the scene file", "scene.json"},
         2,
         "link.png",
         [](const fs::path& d) { fs::create_symlink(d / "scene.json", d / "link.png"); }},
        {"OutputsAreTheLayerSequence",
         [] { return WithLayer("f_0000.png"); },
         {},
         {"f_0000.png", "would replace the layer"},
         2,
         "f_####.png",
         [](const fs::path& d) { fs::copy_file(d / "layer.png", d / "f_0000.png"); }},
        // Layers that are not plain pictures, or that claim more than they hold.
        {"LayerIsAFifo",
         [] { return WithLayer("pipe.png"); },
         {},
         {"pipe.png", "not a regular file"},
         2,
         "out/frame_####.png",
         [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "pipe.png").c_str(), 0600), 0); }},
        {"LayerIsAFolder", [] { return WithLayer("out"); }, {}, {"\"", "out\"", "is a folder"}},
        {"PngClaimsMoreThanItHolds",
         [] { return WithLayer("huge.png"); },
         {},
         {"huge.png", "30000x30000", "can hold"},
         2,
         "out/frame_####.png",
         [](const fs::path& d) { WritePngClaiming(d / "huge.png", 30000, 30000); }},
        {"PngBeyondTheSizeLimit",
         [] { return WithLayer("wide.png"); },
         {},
         {"wide.png", "40000x2", "at most 30000 pixels a side"},
         2,
         "out/frame_####.png",
         [](const fs::path& d) { WritePngClaiming(d / "wide.png", 40000, 2); }},
        {"ExrClaimsMoreThanItHolds",
         [] { return WithLayer("huge.exr"); },
         {},
         {"huge.exr", "30000x30000", "can hold"},
         2,
         "out/frame_####.png",
         [](const fs::path& d) { WriteExrClaiming(d / "huge.exr", 30000, 30000); }},
        {"ModuleDoesNotLoad",
         [] { return std::string(kGoodScene); },
         {"--module", "/nonexistent/Corvane.so"},
         {"cannot load", "/nonexistent/Corvane.so"},
         1},
    };
    return cases;
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

// Runs the tool once on a folder that is valid except for what the case breaks, then checks the
// exit code, the message, the memory used and that the folder is as it was. The checks are
// EXPECTs, so one run reports everything that is off.
TEST_P(BadInput, SaysWhatIsWrongAndLeavesTheOutputAlone) {
    const BadCase& c = GetParam();
    TempFolder dir;
    Image layer(12, 10, Depth::k8);
    std::fill(layer.rgba.begin(), layer.rgba.end(), 200.0f);
    WriteImageAtomically(dir / "layer.png", layer);
    WriteFile(dir / "scene.json", c.scene());
    // After the layer and the scene, which several setups copy or link to, but before "out"
    // exists: a setup can't count on that folder.
    if (c.setup) c.setup(dir.path());
    // Frames of an earlier run, which a failed run must not damage.
    fs::create_directories(dir / "out");
    // Plain words, not pictures, so a frame written over them would show. The names are the first
    // two that the default output pattern yields.
    WriteFile(dir / "out" / "frame_0000.png", "earlier frame 0");
    WriteFile(dir / "out" / "frame_0001.png", "earlier frame 1");

    // The case's own arguments follow these. JobsNotANumber thereby gives --jobs a second time and
    // depends on the later value being read.
    std::vector<std::string> args = {(dir / "scene.json").string(), "-o", (dir / c.output).string(),
                                     "--jobs", "1"};
    for (std::string arg : c.extraArgs) {
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the argument begins with %DIR%. "%DIR%/pipe.so" becomes the test's folder followed by
        // "/pipe.so"; further along in an argument the mark is left alone. `arg` is a copy, so the
        // shared case stays unchanged.
        if (arg.rfind("%DIR%", 0) == 0) arg = dir.path().string() + arg.substr(5);
        args.push_back(arg);
    }
    // Lists the names of everything below the test's folder. They are sorted because directory
    // order is unspecified and two listings could otherwise differ with nothing changed. Links to
    // folders are listed but not entered, which also suits the links that lead nowhere.
    const auto everything = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            names.push_back(fs::relative(entry.path(), dir.path()).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    // Taken after the last file of the test's own making and right before the run, so any
    // difference afterwards comes from the tool.
    const std::vector<std::string> before = everything();
    const CliResult run = RunCli(args, dir.path());

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err.rfind("corvane-render: error: ", 0), 0u) << run.err;
    // A line break quoted from a scene or a file name would count here too, so quoted text has to
    // reach the message escaped.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    // Some cases put a million bytes in a key or a value, so the limit holds only when the message
    // cuts what it quotes.
    EXPECT_LT(run.err.size(), 1500u) << "a readable line";
    // A refusal holds memory in proportion to the input, whatever the input
    // claims or repeats (under AddressSanitizer, which takes its share).
    const long sceneMiB = static_cast<long>(fs::file_size(dir / "scene.json") >> 20);
    // The shift rounds down to whole MiB, so a scene of a million bytes still counts as 0 and gets
    // the flat 256. The 7 MB scene of ManyMasksAndKeys counts as 6 and gets 256 + 64 * 6 = 640.
    EXPECT_LT(run.peakMiB, 256 + 64 * sceneMiB) << "MiB held to refuse it";
    for (const auto& word : c.keywords) {
        EXPECT_NE(run.err.find(word), std::string::npos)
            << "missing \"" << word << "\" in " << run.err;
    }
    // Nothing made anywhere, no folder, no temporary file.
    EXPECT_EQ(everything(), before);
    // The listing compares names only; a frame rewritten in place would pass it, so the contents
    // are compared as well.
    EXPECT_EQ(ReadFile(dir / "out" / "frame_0000.png"), "earlier frame 0");
    EXPECT_EQ(ReadFile(dir / "out" / "frame_0001.png"), "earlier frame 1");
}

// The case's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Stands apart from the table because the parameterised test writes a scene.json for every case.
// Here the folder itself is passed as the scene.
TEST(BadInputScene, AFolderIsSaidToBeOne) {
    TempFolder dir;
    const CliResult run = RunCli({dir.path().string(), "-o", (dir / "f.png").string()}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is a folder"), std::string::npos) << run.err;
}

TEST(BadInputScene, MissingSceneFileIsNamed) {
    TempFolder dir;
    const CliResult run =
        RunCli({(dir / "nope.json").string(), "-o", (dir / "f.png").string()}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("nope.json"), std::string::npos) << run.err;
    // The scene fails before there is anything to draw, so not even an empty output file may be
    // left behind.
    EXPECT_FALSE(fs::exists(dir / "f.png"));
}

}  // namespace
}  // namespace corvane::cli
