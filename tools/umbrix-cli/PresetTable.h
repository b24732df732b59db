#pragma once
// The table of built-in presets (resources/presets/builtin-presets.tsv): one
// preset a line, three tab-separated columns
//
//   GROUP <tab> NAME <tab> OPTIONS
//
// GROUP one of the ten built-in group folders, NAME the preset's name (its
// file name), OPTIONS the render command's own option words that may go into
// a preset: --set IDENTIFIER=VALUE, --curve CURVE, --texture ID[:MODE],
// --frame N and --centre vignette|lens X,Y, separated by spaces; a word with
// spaces (a texture identifier such as "Paper 2") goes in double quotes.
// Blank lines and lines starting with '#' are skipped.
//
// A line is refused, with its number, for: a group outside the ten, an
// unusable name, an unknown option or identifier, a value that is no number
// or lies outside its range, an identifier that presets cannot hold (the
// layer properties and the colour-filter strip), options that change
// nothing. Names repeated without regard to case and lines that give equal
// values (equal presetIDs) are refused by the table as a whole.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "presets/QBPreset.h"

namespace umbrix::cli {

struct PresetTableLine {
    std::size_t number = 0;  // 1-based line of the file
    std::string group, name;
    std::vector<std::string> words;  // the option words
    QBPresetRef preset;              // made by makePresets
};

// Reads and checks every line and makes its preset (in memory, at
// <presetsRoot>/<group>/<name>.qbp). Answers an exit code (2) after naming
// the first line refused, or -1.
int readPresetTable(const std::string& path, const std::string& presetsRoot, std::vector<PresetTableLine>& lines);

}  // namespace umbrix::cli
