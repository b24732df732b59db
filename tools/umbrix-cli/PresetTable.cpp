/*
 * Turns each line of a tab-separated table into a preset in memory and stops at the first line
 * refused. readPresetTable splits a line and checks its group and name; makePreset then parses the
 * option words, checks the values, applies them to a default layer and collects the parameters the
 * preset will hold. The checks share one convention: -1 means go on, zero or more is an exit code
 * that the callers hand up unchanged.
 */
#include "PresetTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "CliRegistry.h"
#include "RenderSettingOptions.h"
#include "document/QBLayer.h"
#include "document/QBPresetForm.h"
#include "imaging/QBImage.h"
#include "presets/QBPresetManager.h"

namespace umbrix::cli {
namespace {

// The option words a table line may use: those of the render command that
// change what a preset holds.
const std::vector<std::string>& presetOptionWords() {
    static const std::vector<std::string> words = {"--set", "--curve", "--texture", "--frame", "--centre"};
    return words;
}

// The last two names count as not found, so the list must hold at least two names for end() - 2 to
// be valid.
bool isBuiltInGroup(const std::string& group) {
    const auto& order = QBPresetManager::orderedPresetGroupsNames();
    // The fixed order ends with the favourites and the user's presets, which
    // are no built-in folders.
    return std::find(order.begin(), order.end() - 2, group) != order.end() - 2;
}

// Empty columns are kept: n tabs give n + 1 columns, so "a\t\tb" gives "a", "" and "b". The
// caller's test for exactly three columns depends on this.
std::vector<std::string> splitColumns(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        columns.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return columns;
        start = tab + 1;
    }
}

// Words separated by spaces; double quotes keep spaces in a word. False for
// an unclosed quote.
bool splitWords(const std::string& text, std::vector<std::string>& words) {
    std::string word;
    // inWord is kept apart from word because a pair of quotes with nothing between them is still a
    // word, an empty one. Quotes may also open inside a word: A="1 2" gives the single word A=1 2.
    bool inWord = false, quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // In a run of spaces only the first one ends a word; the others find inWord false and
            // add nothing.
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return false;
    // The last word has no space after it to push it, so it is added here.
    if (inWord) words.push_back(word);
    return true;
}

class LineError {
public:
    LineError(const std::string& path, std::size_t number) : _where(path + ":" + std::to_string(number)) {}
    int operator()(const std::string& message) const { return usageError("preset build: " + _where + ": " + message); }

private:
    std::string _where;
};

// The values of --set are checked here, strictly: the render command clamps
// them with a warning instead.
int checkSettings(const SettingOptions& options, const QBLayer& layer, const LineError& refuse) {
    for (const SettingOptions::Setting& s : options.settings) {
        // A match anywhere in the identifier is enough, and it comes before the lookup, so such a
        // name gets this message even when the layer does not know it.
        if (s.identifier.find("QBFinalEffect") != std::string::npos ||
            s.identifier.find("ColorFilterPreset") != std::string::npos)
            return refuse("'" + s.identifier + "' cannot go into presets");
        const QBParameterRef p = layer.parameterWithIdentifier(s.identifier);
        if (!p) return refuse("unknown parameter identifier '" + s.identifier + "'");
        if (!isSliderParameter(*p)) return refuse("'" + s.identifier + "' is not a value parameter");
        char* end = nullptr;
        const double v = std::strtod(s.text.c_str(), &end);
        // The whole text must be consumed: "1.5x" stops at the x and is refused. Empty text needs
        // its own test, since there end already equals the end of the text. The finite test
        // refuses "inf", "nan" and overflow such as "1e999".
        if (s.text.empty() || end != s.text.c_str() + s.text.size() || !std::isfinite(v))
            return refuse("value of '" + s.identifier + "' is not a number: '" + s.text + "'");
        // Both limits are themselves allowed. NaN would pass these two comparisons, so the finite
        // test has to come first.
        if (v < p->minValue() || v > p->maxValue()) {
            std::ostringstream range;
            range << p->minValue() << " .. " << p->maxValue();
            return refuse("value of '" + s.identifier + "' is outside " + range.str() + ": '" + s.text + "'");
        }
    }
    return -1;
}

int makePreset(PresetTableLine& line, const std::filesystem::path& root, const LineError& refuse) {
    SettingOptions options;
    // The loop relies on takeSettingOption leaving i on the option's last word, so that ++i
    // reaches the next option and not a value.
    for (std::size_t i = 0; i < line.words.size(); ++i) {
        const std::string& word = line.words[i];
        const auto& allowed = presetOptionWords();
        // The list is asked before the parser, so a word the parser would take but a preset may
        // not use ends here. A lone "-" is reported as no option.
        if (std::find(allowed.begin(), allowed.end(), word) == allowed.end())
            return refuse(word.size() > 1 && word[0] == '-' ? "unknown option '" + word + "'"
                                                             : "'" + word + "' is no option");
        if (const int taken = takeSettingOption(line.words, i, options); taken != 1)
            return refuse("option '" + word + "' refused");
    }
    // Asked for on each line, because the preset must hold this line's changes to the default
    // values and nothing from earlier lines.
    auto layer = QBLayer::velmoraLayer();
    if (int code = checkSettings(options, *layer, refuse); code >= 0) return code;
    // Applying options takes a picture, but nothing is rendered here, so one pixel will do.
    const auto blank = QBImage::createWithSize(1, 1);
    if (applySettingOptions(*layer, options, *blank) >= 0) return refuse("options refused");
    QBPresetParameters parameters = presetParametersOfGroups(layer->groups());
    if (parameters.empty()) return refuse("the line changes nothing");
    // The caller has already checked group and name, which become parts of the path here.
    line.preset = QBPreset::initWithPath(root / line.group / (line.name + ".qbp"));
    if (!line.preset) return refuse("'" + line.name + ".qbp' is in the way");
    line.preset->setParameters(std::move(parameters));
    return -1;
}

}  // namespace

// lines is added to, not cleared: entries already in it take part in the duplicate tests, and
// after a refusal the lines accepted so far remain.
int readPresetTable(const std::string& path, const std::string& presetsRoot, std::vector<PresetTableLine>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return usageError("preset build: cannot read the table '" + path + "'");
    std::string text;
    std::size_t number = 0;
    while (std::getline(in, text)) {
        ++number;
        // Binary mode keeps the '\r' of a CRLF ending, which would otherwise become part of the
        // last column.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // Only a '#' in the very first place makes a comment; one after a space is read as a table
        // line.
        if (text.find_first_not_of(" \t") == std::string::npos || text[0] == '#') continue;
        const LineError refuse(path, number);
        const std::vector<std::string> columns = splitColumns(text);
        if (columns.size() != 3) return refuse("expected GROUP, NAME and OPTIONS separated by tabs");
        PresetTableLine line;
        line.number = number;
        line.group = columns[0];
        line.name = columns[1];
        if (!isBuiltInGroup(line.group)) return refuse("'" + line.group + "' is not a built-in preset group");
        QBPresetError nameError;
        if (!QBPreset::isUsableName(line.name, &nameError)) return refuse(nameError.message + ": '" + line.name + "'");
        // All earlier lines are compared, whatever their group, so two groups cannot share a name.
        for (const PresetTableLine& earlier : lines)
            if (QBPresetManager::namesEqualIgnoringCase(earlier.name, line.name))
                return refuse("the name '" + line.name + "' repeats line " + std::to_string(earlier.number));
        if (!splitWords(columns[2], line.words)) return refuse("unclosed quote");
        if (int code = makePreset(line, presetsRoot, refuse); code >= 0) return code;
        // This test has to follow makePreset, which creates the preset whose ID is compared.
        for (const PresetTableLine& earlier : lines)
            if (earlier.preset->presetID() == line.preset->presetID())
                return refuse("the same values as line " + std::to_string(earlier.number) + " (equal presetIDs)");
        lines.push_back(std::move(line));
    }
    if (lines.empty()) return usageError("preset build: the table '" + path + "' holds no preset");
    return -1;
}

}  // namespace umbrix::cli
