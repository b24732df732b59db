/*
 * Keeps typed settings in a map in memory and mirrors them in a text file. After a header line,
 * the file holds one entry a line as tab-separated key, type and value, which encodeLine writes
 * and decodeLine parses. Loading replaces the map with what the file holds; set and remove change
 * the map and then write the whole file again. loadLocked and writeLocked expect the mutex to be
 * held by their caller. The typed getters go through value, which returns a copy, and convert it
 * after the lock is released.
 */
#include "platform/foundation/Settings.h"

#include "platform/files/AtomicFile.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace umbrix {

namespace fs = std::filesystem;

namespace {

// Starts with '#', so loadLocked skips it like a comment; the number in it is not checked.
constexpr std::string_view kHeader = "# umbrix-rw settings 1";

// Text fields are escaped so that tabs separate fields and newlines lines.
std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Reverses escape. A backslash at the end or before an unknown letter makes the whole field
// invalid, and decodeLine then rejects the line.
std::optional<std::string> unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) return std::nullopt;
        switch (s[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// Empty fields are kept, so a line with n tabs gives n + 1 fields and an empty string value still
// has its place. The views point into the text behind line, which must outlive them.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::string formatDouble(double d) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);  // shortest exact form, locale-independent
    return std::string(buf, res.ptr);
}

std::string encodeLine(const std::string& key, const Settings::Value& value) {
    std::string line = escape(key);
    line += '\t';
    if (const bool* b = std::get_if<bool>(&value)) {
        line += "bool\t";
        line += *b ? "true" : "false";
    } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
        line += "int\t" + std::to_string(*i);
    } else if (const double* d = std::get_if<double>(&value)) {
        line += "real\t" + formatDouble(*d);
    } else if (const std::string* s = std::get_if<std::string>(&value)) {
        line += "string\t" + escape(*s);
    } else {
        const auto& list = std::get<Settings::List>(value);
        // Each item brings its own tab, so an empty list ends right after "list" while a list of
        // one empty string ends with a tab; decodeLine tells the two apart by the field count.
        line += "list";
        for (const auto& item : list) line += '\t' + escape(item);
    }
    return line;
}

std::optional<std::pair<std::string, Settings::Value>> decodeLine(std::string_view line) {
    auto fields = splitTabs(line);
    if (fields.size() < 2) return std::nullopt;
    auto key = unescape(fields[0]);
    if (!key || key->empty()) return std::nullopt;
    std::string_view type = fields[1];
    if (type == "list") {
        Settings::List list;
        for (std::size_t i = 2; i < fields.size(); ++i) {
            auto item = unescape(fields[i]);
            if (!item) return std::nullopt;
            list.push_back(std::move(*item));
        }
        return std::make_pair(std::move(*key), Settings::Value(std::move(list)));
    }
    // The scalar types need exactly three fields. A raw tab inside a text would make a fourth,
    // which is why escape turns it into a backslash and a t.
    if (fields.size() != 3) return std::nullopt;
    std::string_view text = fields[2];
    if (type == "bool") {
        if (text == "true") return std::make_pair(std::move(*key), Settings::Value(true));
        if (text == "false") return std::make_pair(std::move(*key), Settings::Value(false));
        return std::nullopt;
    }
    if (type == "int") {
        std::int64_t v = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), v);
        // The number must fill the field: "12px" parses as 12 but stops before the p, so the line
        // is rejected, as is a value beyond 64 bits.
        if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
        return std::make_pair(std::move(*key), Settings::Value(v));
    }
    if (type == "real") {
        double v = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), v);
        if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
        return std::make_pair(std::move(*key), Settings::Value(v));
    }
    if (type == "string") {
        auto s = unescape(text);
        if (!s) return std::nullopt;
        return std::make_pair(std::move(*key), Settings::Value(std::move(*s)));
    }
    return std::nullopt;
}

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::current_path();
}

}  // namespace

Settings::Settings(fs::path file) : file_(std::move(file)) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
}

Settings& Settings::standard() {
    static Settings* const settings = new Settings(defaultFile());  // lives until the process ends
    return *settings;
}

fs::path Settings::defaultFile() {
    fs::path base;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks;
    // otherwise the file would depend on the current directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        base = fs::path(xdg);
    else
        base = homeFolder() / ".config";
    return base / "umbrix-rw" / "settings.conf";
}

// Entries of the old file are dropped from memory, not carried over to the new one.
void Settings::setFile(fs::path file) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = std::move(file);
    loadLocked();
}

bool Settings::contains(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.find(key) != values_.end();
}

std::optional<Settings::Value> Settings::value(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool Settings::boolValue(std::string_view key, bool fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (const bool* b = std::get_if<bool>(&*v)) return *b;
    // Numbers count as true when they are not zero; strings and lists give the fallback.
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return *i != 0;
    if (const double* d = std::get_if<double>(&*v)) return *d != 0;
    return fallback;
}

std::int64_t Settings::intValue(std::string_view key, std::int64_t fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return *i;
    if (const bool* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
    // The cast drops the fraction, 2.9 to 2 and -2.9 to -2. The bound of 9.2e18 sits just inside
    // the 64-bit limit of about 9.223e18, because casting a real outside that range is undefined.
    if (const double* d = std::get_if<double>(&*v)) {
        // Out-of-range or NaN reals have no integer answer.
        if (std::isfinite(*d) && *d >= -9.2e18 && *d <= 9.2e18) return static_cast<std::int64_t>(*d);
    }
    return fallback;
}

double Settings::doubleValue(std::string_view key, double fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (const double* d = std::get_if<double>(&*v)) return *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    if (const bool* b = std::get_if<bool>(&*v)) return *b ? 1.0 : 0.0;
    return fallback;
}

std::string Settings::stringValue(std::string_view key, std::string fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (const std::string* s = std::get_if<std::string>(&*v)) return *s;
    return fallback;
}

Settings::List Settings::listValue(std::string_view key) const {
    auto v = value(key);
    if (!v) return {};
    if (const List* l = std::get_if<List>(&*v)) return *l;
    return {};
}

bool Settings::set(std::string_view key, Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The map changes before the write, so false means the new value holds in memory but did not
    // reach the file.
    values_.insert_or_assign(std::string(key), std::move(value));
    return writeLocked();
}

bool Settings::remove(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return true;
    values_.erase(it);
    return writeLocked();
}

bool Settings::reload() {
    std::lock_guard<std::mutex> lock(mutex_);
    return loadLocked();
}

bool Settings::loadLocked() {
    // Cleared before the file is opened, so a load that fails leaves no settings rather than the
    // old ones.
    values_.clear();
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        std::error_code ec;
        return !fs::exists(file_, ec) && !ec;  // a missing file is an empty one
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // A line that does not decode is skipped and the rest still load; of two lines with the
        // same key the later one wins.
        if (auto entry = decodeLine(line)) values_.insert_or_assign(std::move(entry->first), std::move(entry->second));
    }
    return true;
}

bool Settings::writeLocked() const {
    std::error_code ec;
    const fs::path dir = file_.parent_path();
    if (!dir.empty() && !fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return false;
        // Only a folder made here is set to owner access (0700); parents created along the way
        // keep their default mode. A failure to set it does not stop the write.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    std::string data(kHeader);
    data += '\n';
    for (const auto& [key, value] : values_) {
        data += encodeLine(key, value);
        data += '\n';
    }
    return writeFileAtomically(file_, data);
}

}  // namespace umbrix
