#pragma once
// What umbrix-cli render writes and where: the output checks made before any
// rendering, and the encoder options.
//
//   --chart             render the built-in test chart (then the only path is OUT)
//   --depth 8|16        bits a channel (default: the picture's export depth,
//                       8 for 8-bit sources, 16 for deeper ones and raws)
//   --quality 1..100    JPEG and WebP quality (default 92)
//   --compression none|zip|lzw   TIFF compression (default zip)
//   --png-level 0..9    PNG compression level (default 6)
//
// A lone path is never taken as the output of the chart: `render photo.jpg`
// is refused, and an output that is the input (the same file, through links
// or not) is refused too.
#include <optional>
#include <string>
#include <vector>

#include "imaging/ImageWriteOptions.h"

namespace umbrix::cli {

struct OutputOptions {
    bool chart = false;
    std::optional<int> depth;
    umbrix::ImageWriteOptions write;
};

// Takes the output option at args[i] (advancing i past its value). Answers 1
// when it took one, 0 when args[i] is not one, 2 after a usage error.
int takeOutputOption(const std::vector<std::string>& args, std::size_t& i, OutputOptions& options);

// Sorts the positional paths into input (empty for the chart) and output;
// answers an exit code (2) with a message, or -1.
int resolvePaths(const std::vector<std::string>& positional, const OutputOptions& options, std::string& input,
                 std::string& output);

// Checks before rendering that `output` can be written: its format has an
// encoder and holds the depth asked for, its folder exists and can be
// written, it is not a folder, device or FIFO, and it is not the input.
// Answers an exit code with a message, or -1.
int checkOutput(const std::string& input, const std::string& output, const OutputOptions& options);

// The depth to write: the one asked for, else the picture's export depth
// (within what the format holds).
int outputDepth(const OutputOptions& options, int pictureExportDepth, const std::string& output);

}  // namespace umbrix::cli
