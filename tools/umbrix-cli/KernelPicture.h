#pragma once
// Image files for the `kernel` commands: read as float samples with the
// file's channels, converted to and from A,R,G,B float pixels, and written
// back with the same channels (float for .exr/.hdr/.pfm, else the input's 8
// or 16 bits where the format holds them, 8 bits for 8-bit-only formats).
#include <OpenImageIO/typedesc.h>

#include <string>
#include <vector>

namespace umbrix::cli {

struct KernelPicture {
    int width = 0;
    int height = 0;
    int channels = 0;
    OIIO::TypeDesc format = OIIO::TypeDesc::UINT8;
    std::vector<float> samples;  // interleaved as in the file

    // A,R,G,B floats (gray fills R, G and B; alpha 1 unless the file has one).
    std::vector<float> toARGB() const;
    // Takes the A,R,G,B pixels back into the file's channels.
    void fromARGB(const std::vector<float>& argb);
    // The picture as one gray plane written to every colour channel.
    void setGray(const std::vector<float>& plane);
};

bool readKernelPicture(const std::string& path, KernelPicture& picture, std::string& error);
bool writeKernelPicture(const std::string& path, const KernelPicture& picture, std::string& error);

}  // namespace umbrix::cli
