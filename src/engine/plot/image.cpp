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

#include "engine/io/files.h"
#include "engine/plot/scene.h"

namespace velloran::engine::plot {

namespace {

constexpr std::uintmax_t kMaxFileBytes = 256u << 20;
constexpr std::size_t kMaxPixels = 100'000'000;

bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::string data;
  if (io::read_file(path, data, kMaxFileBytes) != io::ReadStatus::Ok || data.empty()) return false;
  bytes.assign(data.begin(), data.end());
  return true;
}

std::shared_ptr<Image> decode_png(const std::vector<std::uint8_t>& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return nullptr;
  if (png.width == 0 || png.height == 0 || static_cast<std::size_t>(png.width) * png.height > kMaxPixels) {
    png_image_free(&png);
    return nullptr;
  }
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

std::shared_ptr<Image> decode_jpeg(const std::vector<std::uint8_t>& bytes) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  auto image = std::make_shared<Image>();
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
  jpeg_start_decompress(&info);
  if (info.output_width == 0 || info.output_height == 0 ||
      static_cast<std::size_t>(info.output_width) * info.output_height > kMaxPixels || info.output_components != 3) {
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
  return image;
}

}  // namespace

std::shared_ptr<const Image> load_image(const std::string& stored_path, const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::uint8_t> bytes;
  std::vector<fs::path> candidates;
  fs::path stored = fs::u8path(stored_path);
  if (stored.is_absolute() || folder.empty()) candidates.push_back(stored);
  if (!folder.empty()) {
    if (stored.is_relative()) candidates.push_back(fs::u8path(folder) / stored);
    // Paths saved on Windows keep backslashes: the last name after either
    // separator is the file's name.
    std::size_t cut = stored_path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? stored_path : stored_path.substr(cut + 1);
    if (!name.empty() && name != "." && name != "..") candidates.push_back(fs::u8path(folder) / fs::u8path(name));
  }
  for (const auto& c : candidates) {
    if (read_file(c, bytes)) break;
    bytes.clear();
  }
  if (bytes.size() < 8) return nullptr;
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::equal(kPng, kPng + 8, bytes.begin())) return decode_png(bytes);
  if (bytes[0] == 0xFF && bytes[1] == 0xD8) return decode_jpeg(bytes);
  return nullptr;
}

}  // namespace velloran::engine::plot
