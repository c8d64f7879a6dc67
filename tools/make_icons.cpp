// Writes the packaging icons (config/icons/*.png) from the same art as the window icon.
// Run by hand through the `tovali_icons` build target after the art changes; the PNG files
// are kept in the repository.
//
//   tovali_make_icons <icons dir>
#include <png.h>

#include <iostream>
#include <string>

#include "appconfig/window_icon.h"

namespace {

struct IconFile {
    const char* name;
    int size;  // pixels per side
};

const IconFile kIconFiles[] = {
    {"32x32.png", 32},
    {"128x128.png", 128},
    {"128x128@2x.png", 256},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tovali_make_icons <icons dir>\n";
        return 2;
    }
    for (const IconFile& icon_file : kIconFiles) {
        const tovali::appconfig::WindowIcon icon = tovali::appconfig::draw_app_icon(icon_file.size);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = icon.width;
        image.height = icon.height;
        image.format = PNG_FORMAT_RGBA;
        const std::string path = std::string(argv[1]) + "/" + icon_file.name;
        if (!png_image_write_to_file(&image, path.c_str(), 0, icon.rgba.data(), 0, nullptr)) {
            std::cerr << path << ": " << image.message << "\n";
            return 1;
        }
    }
    return 0;
}
