#pragma once
// Camera colour record and shooting record carried by every image, layer and
// processing context. Both are plain bytes: they are compared with memcmp and
// archived as raw data, so their layout is fixed.
#include <cstdint>
#include <cstring>
#include <type_traits>

// Camera colour data. The default record marks an image that did not come
// from the raw decoder; any other content marks a raw image.
struct CamData {
    float default_temperature;  // as-shot colour temperature, kelvin
    float default_green;        // as-shot green ratio (tint)
    int32_t rgbMax;             // white level scaled to the 16-bit range
    int32_t colors;             // number of sensor colours
    float pre_mul[4];           // daylight channel multipliers
    double cam_rgb[4][3];       // camera from RGB (rows 0..2 used)
    double rgb_cam[4][3];       // RGB from camera (rows 0..2 used)
    double cam_xyz[4][3];       // camera from XYZ (rows 0..2 used)
};
static_assert(sizeof(CamData) == 320, "CamData is archived as exactly 320 bytes");
static_assert(std::is_trivially_copyable_v<CamData> && std::is_standard_layout_v<CamData>);

// Shooting data read from the EXIF properties; 0 means not recorded.
struct ExifData {
    float iso_speed;  // ISO
    float shutter;    // exposure time, seconds
    float FNumber;    // f-number
    float focal_len;  // millimetres
};
static_assert(sizeof(ExifData) == 16, "ExifData is archived as exactly 16 bytes");
static_assert(std::is_trivially_copyable_v<ExifData> && std::is_standard_layout_v<ExifData>);

// The record of a non-raw image: 6500 K, green 1, white 65535, 3 colours,
// unit multipliers, identity cam_rgb and rgb_cam, zero cam_xyz.
inline CamData CamDataDefault() {
    CamData c;
    std::memset(&c, 0, sizeof c);
    c.default_temperature = 6500.0f;
    c.default_green = 1.0f;
    c.rgbMax = 65535;
    c.colors = 3;
    for (float& m : c.pre_mul) m = 1.0f;
    for (int i = 0; i < 3; ++i) {
        c.cam_rgb[i][i] = 1.0;
        c.rgb_cam[i][i] = 1.0;
    }
    return c;
}

// The raw test used throughout the system: raw when the record differs in
// any byte from the default record.
inline bool CamDataIsRaw(const CamData& c) {
    static const CamData def = CamDataDefault();
    return std::memcmp(&c, &def, sizeof(CamData)) != 0;
}

inline ExifData ExifDataEmpty() {
    ExifData e;
    std::memset(&e, 0, sizeof e);
    return e;
}
