// Rasters of IMAGE entities: found by their stored path or by their file
// name beside the drawing, decoded with libpng or libjpeg.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

#include <filesystem>
#include <fstream>

#include "engine/budget.h"
#include "engine/io/files.h"
#include "engine/plot/scene.h"

namespace velloran::engine::plot {

namespace {

// An image file larger than this is no raster a drawing places; the
// pixels decoded from one are bounded too (300 MB of RGB), checked from the
// header before any buffer is allocated, and charged to the budget.
constexpr std::uintmax_t kMaxFileBytes = 256u << 20;
constexpr std::size_t kMaxPixels = 100'000'000;

enum class Decode { ok, bad, too_large };

// Whether a raster of width × height fits the bound and the budget.
Decode fits(std::size_t width, std::size_t height) {
  if (width == 0 || height == 0) return Decode::bad;
  if (width > kMaxPixels / height) return Decode::too_large;
  if (!budget::affords(static_cast<std::uint64_t>(width) * height * 3)) return Decode::too_large;
  return Decode::ok;
}

bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::string data;
  if (io::read_file(path, data, kMaxFileBytes) != io::ReadStatus::Ok || data.empty()) return false;
  bytes.assign(data.begin(), data.end());
  return true;
}

std::shared_ptr<Image> decode_png(const std::vector<std::uint8_t>& bytes, Decode& why) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  why = Decode::bad;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return nullptr;
  why = fits(png.width, png.height);
  if (why != Decode::ok) {
    png_image_free(&png);
    return nullptr;
  }
  why = Decode::bad;
  png.format = PNG_FORMAT_RGB;
  auto image = std::make_shared<Image>();
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  // Transparent pixels are composed over the paper's white.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&png, &white, image->rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  why = Decode::ok;
  return image;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(err->jump, 1);
}
void jpeg_quiet(j_common_ptr, int) {}

std::shared_ptr<Image> decode_jpeg(const std::vector<std::uint8_t>& bytes, Decode& why) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  auto image = std::make_shared<Image>();
  why = Decode::bad;
  // Nothing with a destructor is created between setjmp and the decoder's
  // last call, so the jump leaks nothing.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  info.out_color_space = JCS_RGB;
  // The size is known from the header: checked before the decoder sets up.
  const Decode size = fits(info.image_width, info.image_height);
  if (size != Decode::ok) {
    why = size;
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  jpeg_start_decompress(&info);
  if (fits(info.output_width, info.output_height) != Decode::ok || info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  image->width = static_cast<int>(info.output_width);
  image->height = static_cast<int>(info.output_height);
  image->rgb.resize(static_cast<std::size_t>(image->width) * image->height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->rgb.data() + static_cast<std::size_t>(info.output_scanline) * image->width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  bool plain = info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // The encoded file passes through as is when a device can embed it.
  if (plain) {
    image->encoded_format = "jpeg";
    image->encoded = bytes;
  }
  why = Decode::ok;
  return image;
}

}  // namespace

LoadedImage load_image(const std::string& stored_path, const io::ReadRule& rule) {
  namespace fs = std::filesystem;
  const std::string& folder = rule.drawing_folder;
  LoadedImage loaded;
  std::vector<std::uint8_t> bytes;
  std::vector<fs::path> candidates;
  fs::path stored = io::path_of(stored_path);
  if (stored.is_absolute() || folder.empty() || io::remote_host(stored_path, true)) candidates.push_back(stored);
  if (!folder.empty()) {
    if (stored.is_relative() && !io::remote_host(stored_path, true)) candidates.push_back(io::path_of(folder) / stored);
    // Paths saved on Windows keep backslashes: the last name after either
    // separator is the file's name.
    std::size_t cut = stored_path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? stored_path : stored_path.substr(cut + 1);
    if (!name.empty() && name != "." && name != "..") candidates.push_back(io::path_of(folder) / io::path_of(name));
  }
  for (const auto& c : candidates) {
    if (io::may_read(c, rule) != io::ReadVerdict::allowed) {
      // Said only when nothing allowed is found after it.
      std::error_code ec;
      if (loaded.refused.empty() && (io::remote_host(io::utf8_of(c), true) || fs::exists(c, ec))) {
        loaded.refused = io::utf8_of(c);
      }
      continue;
    }
    if (read_file(c, bytes)) break;
    bytes.clear();
  }
  if (bytes.size() < 8) {
    loaded.status = loaded.refused.empty() ? LoadedImage::Status::missing : LoadedImage::Status::refused;
    return loaded;
  }
  loaded.refused.clear();
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Decode why = Decode::bad;
  if (std::equal(kPng, kPng + 8, bytes.begin())) {
    loaded.image = decode_png(bytes, why);
  } else if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
    loaded.image = decode_jpeg(bytes, why);
  }
  // The pixels are held until the plot ends.
  if (loaded.image) budget::charge(loaded.image->rgb.size() + loaded.image->encoded.size());
  loaded.status = loaded.image           ? LoadedImage::Status::ok
                  : why == Decode::too_large ? LoadedImage::Status::too_large
                                             : LoadedImage::Status::missing;
  return loaded;
}

}  // namespace velloran::engine::plot
