/*
 * Gathers the encoder options, sorts the paths and refuses an unusable output before time is spent
 * on rendering. The scan fills the options, the paths are then split according to --chart, and the
 * output is checked against the file system and the depth its format holds. The depth to write is
 * settled separately, since it can depend on the picture. Scanning answers 0, 1 or an error code,
 * while the path and output checks answer -1 to go on.
 */
#include "RenderOutputOptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "CliRegistry.h"

namespace umbrix::cli {
namespace {

bool parseInt(const std::string& text, long low, long high, long* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number look bad.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // "90%" stops at the percent sign and is refused, as are empty text and overflow. *out is
    // written only on success.
    if (text.empty() || *end != '\0' || errno != 0 || n < low || n > high) return false;
    *out = n;
    return true;
}

}  // namespace

int takeOutputOption(const std::vector<std::string>& args, std::size_t& i, OutputOptions& options) {
    const std::string& a = args[i];
    if (a == "--chart") {
        options.chart = true;
        return 1;
    }
    if (a != "--depth" && a != "--quality" && a != "--compression" && a != "--png-level") return 0;
    if (i + 1 >= args.size()) return usageError("render: " + a + " needs a value");
    const std::string& v = args[++i];
    long n = 0;
    if (a == "--depth") {
        // The text is compared and not the number, so "08" is refused too.
        if (v != "8" && v != "16") return usageError("render: --depth must be 8 or 16, got '" + v + "'");
        options.depth = v == "8" ? 8 : 16;
    } else if (a == "--quality") {
        if (!parseInt(v, 1, 100, &n)) return usageError("render: --quality expects 1 ... 100, got '" + v + "'");
        options.write.jpegQuality = int(n);
    } else if (a == "--compression") {
        if (!umbrix::parseTiffCompression(v, &options.write.tiffCompression))
            return usageError("render: --compression expects none, zip or lzw, got '" + v + "'");
    } else {
        if (!parseInt(v, 0, 9, &n)) return usageError("render: --png-level expects 0 ... 9, got '" + v + "'");
        options.write.pngLevel = int(n);
    }
    return 1;
}

int resolvePaths(const std::vector<std::string>& positional, const OutputOptions& options, std::string& input,
                 std::string& output) {
    if (options.chart) {
        // The input stays empty for the chart, and checkOutput relies on that to skip the
        // comparison of input and output.
        if (positional.size() != 1) return usageError("render: --chart expects just OUT (render --chart OUT)");
        input.clear();
        output = positional[0];
        return -1;
    }
    if (positional.size() == 1)
        return usageError("render: expected IN OUT; a lone path is never written over (use --chart OUT for the "
                          "built-in test chart)");
    if (positional.size() != 2) return usageError("render: expected IN OUT (or --chart OUT)");
    input = positional[0];
    output = positional[1];
    return -1;
}

int checkOutput(const std::string& input, const std::string& output, const OutputOptions& options) {
    namespace fs = std::filesystem;
    const int holds = umbrix::maximumExportDepth(output);
    if (holds == 0)
        return usageError("render: no encoder writes '" + output + "' (use .tif, .png, .jpg or .webp)");
    // An explicit depth the format cannot hold is an error, whereas a depth taken from the picture
    // is lowered without a message in outputDepth.
    if (options.depth && *options.depth > holds)
        return usageError("render: '" + output + "' holds " + std::to_string(holds) +
                          " bits a channel; --depth " + std::to_string(*options.depth) +
                          " needs TIFF or PNG");
    struct stat st {};
    // A path that does not exist yet fails stat and skips this block. stat follows links, so a
    // link to a folder is refused like the folder itself.
    if (::stat(output.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return usageError("render: '" + output + "' is not a regular file");
        // With an error code, equivalent answers false instead of throwing. It compares the files
        // themselves, so a second spelling or a link to the input is recognised.
        std::error_code ec;
        if (!input.empty() && fs::equivalent(input, output, ec))
            return usageError("render: the output '" + output + "' is the input picture; choose another name");
    }
    // A bare name such as "out.tif" has an empty parent path, which stands for the current folder.
    const fs::path folder = fs::path(output).parent_path().empty() ? fs::path(".") : fs::path(output).parent_path();
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return failure("render: the folder '" + folder.string() + "' of the output does not exist");
    // Creating a file in a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return failure("render: cannot write into '" + folder.string() + "': " + std::strerror(errno));
    return -1;
}

int outputDepth(const OutputOptions& options, int pictureExportDepth, const std::string& output) {
    if (options.depth) return *options.depth;
    // An export depth of 12 asks for 16; a format that holds 8 brings it back to 8. When no
    // encoder is known (holds is 0), the wanted depth is returned unchanged.
    const int wanted = pictureExportDepth > 8 ? 16 : 8;
    const int holds = umbrix::maximumExportDepth(output);
    return holds > 0 && wanted > holds ? holds : wanted;
}

}  // namespace umbrix::cli
