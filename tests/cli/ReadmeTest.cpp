// Every corvane-render command the README gives runs as written, from the
// source folder (here a copy of its examples), with corvane-render the
// program just built.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliProcess;
using testing::CliResult;
using testing::ReadFile;
using testing::TempFolder;

struct Example {
    std::string text;              // as the README writes it
    std::vector<std::string> env;  // NAME=value before the program
    std::vector<std::string> args;
};

// Words as the shell splits them, with double quotes holding spaces.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// A command if the text is one: NAME=value words, corvane-render, arguments.
void AddIfCommand(const std::string& text, std::vector<Example>* examples) {
    Example example{text, {}, {}};
    std::vector<std::string> words = Words(text);
    std::size_t i = 0;
    while (i < words.size() && words[i].find('=') != std::string::npos &&
           words[i].rfind("--", 0) != 0) {
        example.env.push_back(words[i++]);
    }
    if (i + 1 >= words.size() || words[i] != "corvane-render") return;
    example.args.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
    examples->push_back(example);
}

// The commands in code blocks, one a line, and in `inline code`, which may
// run over a line break.
std::vector<Example> ReadmeExamples(const std::string& readme) {
    std::vector<Example> examples;
    std::istringstream lines(readme);
    std::string prose;
    bool inBlock = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (inBlock) {
            AddIfCommand(line, &examples);
        } else {
            prose += line + "\n";
        }
    }
    for (std::size_t open = prose.find('`'); open != std::string::npos;) {
        const std::size_t close = prose.find('`', open + 1);
        if (close == std::string::npos) break;
        std::string span = prose.substr(open + 1, close - open - 1);
        for (char& c : span) c = c == '\n' ? ' ' : c;
        AddIfCommand(span, &examples);
        open = prose.find('`', close + 1);
    }
    return examples;
}

TEST(Readme, EveryCorvaneRenderExampleRunsAsWritten) {
    const std::vector<Example> examples =
        ReadmeExamples(ReadFile(fs::path(CORVANE_SOURCE_DIR) / "README.md"));
    ASSERT_GE(examples.size(), 7u) << "the README's examples were not found";
    TempFolder dir;
    fs::copy(fs::path(CORVANE_SOURCE_DIR) / "examples", dir / "examples",
             fs::copy_options::recursive);
    for (const Example& example : examples) {
        SCOPED_TRACE(example.text);
        std::string shell;
        for (const auto& assignment : example.env) shell += "export " + assignment + "; ";
        if (!shell.empty()) shell.resize(shell.size() - 2);
        const CliResult run = CliProcess(example.args, dir.path(), dir.path(), shell).Finish();
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    // What the examples say they write.
    for (const char* file :
         {"out/frame_0023.png", "out/f_0012.exr", "out/still.png", "out/preview.png",
          "out/modes.png", "out/pr_0003.png", "out/demo/contact-sheet.png"}) {
        EXPECT_TRUE(fs::exists(dir / file)) << file;
    }
}

}  // namespace
}  // namespace corvane::cli
